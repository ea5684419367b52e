// The lvs arm of the command line.
#include "cli/cli_run.hpp"

#include "cli/lvs_arm.hpp"
#include "cli/text_values.hpp"

namespace zarvo::cli {

namespace {

// Runs each value through `parse`, printing its warnings as they arise.
template <class T, class Parse>
RunResult<std::optional<std::vector<T>>> parse_all(const std::vector<std::string>& values,
                                                   Parse parse, const Console& console) {
    if (values.empty()) return std::optional<std::vector<T>>();
    std::vector<T> parsed;
    for (const std::string& value : values) {
        std::string warnings;
        auto v = parse(value, warnings);
        if (!warnings.empty()) {
            if (auto w = write_err(console, warnings); !w) return std::unexpected(w.error());
        }
        if (v) parsed.push_back(std::move(*v));
    }
    return std::optional(std::move(parsed));
}

}  // namespace

RunResult<LvsOptionValues> lvs_option_values(const Lvs& c, const Console& console) {
    LvsOptionValues values;
    bool has_auto = false;
    for (const std::string& value : c.equivalent_ports) {
        if (trim_white_space(value) == "auto") has_auto = true;
    }
    if (has_auto) {
        if (c.equivalent_ports.size() > 1) {
            return std::unexpected(RunFailure(
                CommandError{"--equivalent-ports auto cannot be combined with explicit groups"}));
        }
        values.equivalent_ports = AutoEquivalentPorts{};
    } else {
        auto groups = parse_all<extract::PortGroup>(c.equivalent_ports, parse_port_group, console);
        if (!groups) return std::unexpected(groups.error());
        if (*groups) values.equivalent_ports = std::move(**groups);
    }
    auto shorts = parse_all<shorts::LayerSpec>(c.short_layers, parse_short_layer, console);
    if (!shorts) return std::unexpected(shorts.error());
    values.short_layers = std::move(*shorts);
    auto connected =
        parse_all<shorts::LayerPair>(c.connected_layers, parse_connected_layers, console);
    if (!connected) return std::unexpected(connected.error());
    values.connected_layers = std::move(*connected);
    return values;
}

}  // namespace zarvo::cli

namespace zarvo::cli {

RunResult<bool> run_lvs_arm(const Lvs& c, const Console& console) {
    auto values = lvs_option_values(c, console);
    if (!values) return std::unexpected(values.error());
    // The LVS run itself joins when the comparison and the run land.
    return std::unexpected(RunFailure(CommandError{"lvs is not available in this build yet"}));
}

}  // namespace zarvo::cli
