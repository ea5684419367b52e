// Running a parsed command line: the arm of each subcommand, its messages on
// standard error and the status the process ends with.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_definition.hpp"
#include "cli/cli_output.hpp"
#include "cli/console.hpp"
#include "config/lvs_options.hpp"
#include "core/netlist/port_group.hpp"
#include "core/shorts/layer_spec.hpp"

namespace zarvo::cli {

// The explicit LVS settings that the repeatable lvs options give. An option
// whose values were all skipped is still given, with an empty list.
struct LvsOptionValues {
    std::optional<config::EquivalentPorts> equivalent_ports;
    std::optional<std::vector<shorts::LayerSpec>> short_layers;
    std::optional<std::vector<shorts::LayerPair>> connected_layers;
    bool operator==(const LvsOptionValues&) const = default;
};

// Parses --equivalent-ports, then --short-layer, then --connected-layers,
// writing each warning on standard error as it arises. "auto" beside any
// other value fails before anything is parsed or printed.
RunResult<LvsOptionValues> lvs_option_values(const Lvs& command, const Console& console);

// Runs one command without ending the process: the status the process is to
// end with, 0 or 1. For 1, "Error: ..." is already printed: a failed step's
// message, or why a standard stream could not be written.
int execute_command(CliCommand command, const Console& console = {});

// Runs the command; a failure or a failed LVS verdict ends the process at
// once with status 1. Returns normally otherwise.
void run_cli(CliCommand command);

// The whole command line: parse (help, version and parse errors print and
// end the process), then run_cli. `args[0]` names the program.
void cli(std::span<const std::string> args);

}  // namespace zarvo::cli
