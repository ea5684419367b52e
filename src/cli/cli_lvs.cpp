// The lvs arm of the command line.
#include "cli/cli_run.hpp"

#include "cli/lvs_arm.hpp"
#include "cli/text_values.hpp"
#include "config/lvs_options.hpp"
#include "app/lvs_run.hpp"
#include "app/schematics.hpp"
#include "config/zarvo_config.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "netlist/schematic_loading.hpp"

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

std::unexpected<RunFailure> fail(std::string message) {
    return std::unexpected(RunFailure(CommandError{std::move(message)}));
}

RunResult<std::string> report_text(const lvs::LvsRun& run, ReportFormat format,
                                   const std::filesystem::path& layout) {
    auto text = app::lvs_report_text(run, layout, format);
    if (!text) {
        // The writer's own message, without the error kind's prefix.
        const auto* s = std::get_if<netlist::SerializationError>(&text.error().value);
        return fail(s ? s->message : text.error().to_string());
    }
    return std::move(*text);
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
            return std::unexpected(RunFailure(
                CommandError{"--equivalent-ports auto cannot be combined with explicit groups"}));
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

RunResult<bool> run_lvs_arm(const Lvs& c, const Console& console) {
    auto values = lvs_option_values(c, console);
    if (!values) return std::unexpected(values.error());

    // A tolerance equal to the default counts as not given, so that a
    // configured one wins over it.
    std::optional<int64_t> tolerance;
    if (c.tolerance != kDefaultToleranceNm) tolerance = c.tolerance;
    std::optional<bool> use_pins;
    if (c.no_use_pins) use_pins = false;
    config::LvsOptions options = config::resolve_lvs_options(
        config::find_config(), tolerance, std::move(values->short_layers),
        std::move(values->connected_layers), std::move(values->equivalent_ports), use_pins,
        c.top_cell);

    std::vector<netlist::SchematicSpec> specs;
    specs.reserve(c.schematics.size());
    for (const std::string& text : c.schematics) specs.push_back(app::split_schematic_spec(text));
    auto schematics = netlist::load_schematic_specs(specs);
    if (!schematics) return fail(schematics.error().to_string());

    auto run = app::run_lvs(std::move(*schematics), c.layout, options);
    if (!run) return fail(run.error().to_string());

    auto text = report_text(*run, c.format, c.layout);
    if (!text) return std::unexpected(text.error());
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
