// What the subcommands hand to the user: the result text on standard output
// or in the --output file, and the LVS verdict line.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/app_error.hpp"
#include "cli/console.hpp"

namespace zarvo::cli {

// A failing step of a command: the use case's text, printed after "Error: ".
using CommandError = app::Error;

using RunFailure = std::variant<CommandError, StreamError>;

template <class T>
using RunResult = std::expected<T, RunFailure>;

inline std::unexpected<RunFailure> fail(CommandError error) { return std::unexpected(RunFailure(std::move(error))); }

// Without `output`: the content and one newline on standard output. With it:
// the file holds exactly the content (written whole or not at all), then
// "Wrote {label} to {output}" on standard error. A file that cannot be
// written fails naming it, with the system's text.
RunResult<void> write_output(const std::optional<std::filesystem::path>& output,
                             std::string_view content, std::string_view label,
                             const Console& console);

// Why `output` cannot be written without loss, or nothing: it is a
// directory, or it is (by any name or link) one of the files the command
// reads, which it would overwrite. Checked before anything is read.
std::optional<std::string> output_problem(const std::filesystem::path& output,
                                          std::span<const std::filesystem::path> inputs);

// The --output value that names standard output instead of a file.
inline constexpr std::string_view kStandardOutput = "-";

// The error counts of one LVS result, in report order.
struct LvsCounts {
    size_t instance = 0;
    size_t net = 0;
    size_t port = 0;
    size_t open = 0;
    size_t shorts = 0;
};

// "LVS PASSED\n", or "LVS FAILED: ..." with the total and the five counts.
std::string lvs_verdict(bool ok, const LvsCounts& counts);

}  // namespace zarvo::cli
