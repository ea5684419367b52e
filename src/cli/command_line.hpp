// One parse of a whole argument list against the definition: a command to
// run, or what the parser prints and the status the process ends with.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/cli_definition.hpp"

namespace zarvo::cli {

enum class Stream { Out, Err };

// Help and version (status 0, standard output), parse errors and the help
// shown when nothing follows the program name (status 2, standard error).
struct ParseExit {
    int status;
    Stream stream;
    std::string text;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// `args[0]` names the program and is not matched.
ParseOutcome parse_command_line(std::span<const std::string> args);

}  // namespace zarvo::cli
