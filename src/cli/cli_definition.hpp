// The zarvo command line as declared to CLI11: the top command, its five
// subcommands and their arguments, and the record a successful parse becomes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/value_enums.hpp"
#include "config/lvs_options.hpp"

namespace CLI {
class App;
}

namespace zarvo::cli {

// The default port-matching tolerance in nanometres (DEFAULT_TOLERANCE_NM).
using config::kDefaultToleranceNm;

// The decimal text of kDefaultToleranceNm, the default of both --tolerance
// options: formatted on first use, then kept for the life of the process.
const std::string& tolerance_default_text();

struct Extract {
    std::filesystem::path gds;
    OutputFormat format = OutputFormat::Yaml;
    std::optional<std::filesystem::path> output;
    int64_t tolerance = kDefaultToleranceNm;
    bool operator==(const Extract&) const = default;
};

struct Convert {
    std::filesystem::path input;
    OutputFormat format = OutputFormat::Yaml;
    std::optional<std::filesystem::path> output;
    bool operator==(const Convert&) const = default;
};

struct ExtractPorts {
    std::filesystem::path gds;
    OutputFormat format = OutputFormat::Yaml;
    std::optional<std::filesystem::path> output;
    bool operator==(const ExtractPorts&) const = default;
};

struct Simplify {
    std::filesystem::path input;
    std::string remove_twoports;
    OutputSchema output_format = OutputSchema::Keep;
    OutputFormat format = OutputFormat::Yaml;
    std::optional<std::filesystem::path> output;
    bool flatten = false;
    bool operator==(const Simplify&) const = default;
};

struct Lvs {
    std::filesystem::path layout;
    std::vector<std::string> schematics;
    ReportFormat format = ReportFormat::Lyrdb;
    std::optional<std::filesystem::path> output;
    // Absent unless given: any value given wins over the configuration's,
    // the default's own included.
    std::optional<int64_t> tolerance;
    std::vector<std::string> short_layers;
    std::vector<std::string> connected_layers;
    std::vector<std::string> equivalent_ports;
    bool no_use_pins = false;
    std::optional<std::string> top_cell;
    bool operator==(const Lvs&) const = default;
};

using CliCommand = std::variant<Extract, Convert, ExtractPorts, Simplify, Lvs>;

struct Cli {
    CliCommand command;
};

// The complete definition, built anew on every call.
std::unique_ptr<CLI::App> cli_command();

enum class CliErrorKind { MissingSubcommand, InvalidSubcommand, MissingRequiredArgument };

struct CliError {
    CliErrorKind kind;
    std::string message;
};

// Fills a Cli from a parsed definition (the App that cli_command built and
// parsed). The definition keeps every error here unreachable.
std::expected<Cli, CliError> cli_from_matches(const CLI::App& matches);

}  // namespace zarvo::cli
