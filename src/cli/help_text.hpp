// Help and usage texts of the command line, rendered from the declaration
// table so that they show every declared name, value name, default and text.
#pragma once

#include <string>

#include "cli/cli_spec.hpp"

namespace zarvo::cli {

// The help of the top command.
std::string top_help_text();
// The help of one subcommand (one of the five, or help).
std::string command_help_text(const CommandSpec& spec);
// "Usage: zarvo ..." for the top command (nullptr) or a subcommand, no newline.
std::string usage_line(const CommandSpec* spec);

}  // namespace zarvo::cli
