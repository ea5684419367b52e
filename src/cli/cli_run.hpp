// Running a parsed command line: the handler of each subcommand, its
// messages on standard error and the status the process ends with.
#pragma once

#include <span>
#include <string>

#include "cli/cli_definition.hpp"
#include "cli/cli_output.hpp"
#include "cli/console.hpp"

namespace zarvo::cli {

// The status of a command the user stopped (Ctrl-C): 128 + SIGINT, as a
// shell reports a process that SIGINT ended.
inline constexpr int kInterruptedStatus = 130;

// Runs one command without ending the process: the status the process is to
// end with, 0, 1 or kInterruptedStatus. For 1, "Error: ..." is already
// printed: a failed step's message, or why a standard stream could not be
// written; for kInterruptedStatus, "Interrupted" alone, nothing having been
// written to an --output file.
int execute_command(CliCommand command, const Console& console = {});

// Runs the command; a failure, a failed LVS verdict or an interruption ends
// the process at once with its status. Returns normally otherwise.
void run_cli(CliCommand command);

// The whole command line: parse (help, version and parse errors print and
// end the process), then run_cli. `args[0]` names the program. Running out
// of memory prints "Error: out of memory" and ends the process with status 1.
void cli(std::span<const std::string> args);

}  // namespace zarvo::cli
