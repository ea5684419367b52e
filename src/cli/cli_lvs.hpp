// The lvs subcommand: its repeatable option texts parsed, the run, the
// report written and the verdict printed.
#pragma once

#include <optional>
#include <vector>

#include "cli/cli_definition.hpp"
#include "cli/cli_output.hpp"
#include "cli/console.hpp"
#include "config/lvs_options.hpp"
#include "core/extract/port_group.hpp"
#include "core/shorts/layer_spec.hpp"

namespace zarvo::cli {

// The explicit LVS settings that the repeatable lvs options give; an option
// not given is nullopt, and given, it replaces the configuration's setting.
struct LvsOptionValues {
    std::optional<config::EquivalentPorts> equivalent_ports;
    std::optional<std::vector<shorts::LayerSpec>> short_layers;
    std::optional<std::vector<shorts::LayerPair>> connected_layers;
    bool operator==(const LvsOptionValues&) const = default;
};

// Parses --equivalent-ports, then --short-layer, then --connected-layers
// (the parser has checked every value). "auto" beside any other value fails.
RunResult<LvsOptionValues> lvs_option_values(const Lvs& command);

// The handler of lvs: resolves the settings (printing the configuration's
// warnings), runs one LVS, writes the report and prints the verdict; true
// when the result is ok.
RunResult<bool> run_lvs_command(const Lvs& command, const Console& console);

}  // namespace zarvo::cli
