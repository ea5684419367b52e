#include "cli/cli_lvs.hpp"

#include "app/lvs_run.hpp"
#include "app/schematics.hpp"
#include "cli/text_values.hpp"
#include "netlist/utf8.hpp"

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
        if (netlist::trim_unicode_whitespace(value) == "auto") has_auto = true;
    }
    if (has_auto) {
        if (c.equivalent_ports.size() > 1) {
            return fail(app::Error{"--equivalent-ports auto cannot be combined with explicit groups"});
        }
        values.equivalent_ports = config::AutoGroups{};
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

RunResult<bool> run_lvs_command(const Lvs& c, const Console& console) {
    auto values = lvs_option_values(c, console);
    if (!values) return std::unexpected(values.error());

    app::LvsRequest request{.short_layers = std::move(values->short_layers),
                            .connected_layers = std::move(values->connected_layers),
                            .equivalent_ports = std::move(values->equivalent_ports),
                            .top_cell = c.top_cell};
    // A tolerance equal to the default counts as not given, so that a
    // configured one wins over it.
    if (c.tolerance != kDefaultToleranceNm) request.tolerance_nm = c.tolerance;
    if (c.no_use_pins) request.use_pins = false;

    std::vector<netlist::SchematicSpec> specs;
    specs.reserve(c.schematics.size());
    for (const std::string& text : c.schematics) specs.push_back(app::split_schematic_spec(text));
    auto schematics = app::load_schematics(specs);
    if (!schematics) return fail(schematics.error());

    auto run = app::check_layout(std::move(*schematics), c.layout, std::move(request));
    if (!run) return fail(run.error());

    auto text = app::lvs_report(*run, c.layout, c.format);
    if (!text) return fail(text.error());
    if (auto w = write_output(c.output, *text, "LVS report", console); !w) {
        return std::unexpected(w.error());
    }
    const lvs::LvsResult& r = run->result;
    LvsCounts counts{r.instance_errors.size(), r.net_errors.size(), r.port_errors.size(),
                     r.open_errors.size(), r.shorts.size()};
    if (auto w = write_err(console, lvs_verdict(r.ok, counts)); !w) return std::unexpected(w.error());
    return r.ok;
}

}  // namespace zarvo::cli
