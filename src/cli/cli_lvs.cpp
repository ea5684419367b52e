/*
 * Turns the lvs subcommand's parsed arguments into one LVS run. First the repeatable option texts
 * become typed settings. Those settings are resolved against the configuration, whose file is then
 * vetted as an input. Next the configuration's warnings are printed, the schematics loaded, the
 * layout compared, the report written and the verdict printed. Each step returns a RunResult, and
 * the first failure returns at once with its error, so later steps never see a half-built state.
 */
#include "cli/cli_lvs.hpp"

#include <algorithm>

#include "app/lvs_run.hpp"
#include "app/schematics.hpp"
#include "cli/text_values.hpp"

namespace zarvo::cli {

namespace {

// Every value through `parse`; a value the parser let through cannot fail it.
template <class T, class Parse>
RunResult<std::optional<std::vector<T>>> parse_all(const std::vector<std::string>& values, std::string_view option,
                                                   Parse parse) {
    // An option not given yields nullopt rather than an empty vector, so the caller can leave the
    // configuration's setting in place; a given option yields its values in command-line order.
    if (values.empty()) return std::optional<std::vector<T>>();
    std::vector<T> parsed;
    for (const std::string& value : values) {
        auto v = parse(value);
        // For example, a bad value "x" of --short-layer gives "--short-layer: invalid value 'x': "
        // followed by the parser's own text.
        if (!v) return fail(app::Error{std::string(option) + ": invalid value '" + value + "': " + v.error()});
        parsed.push_back(std::move(*v));
    }
    return std::optional(std::move(parsed));
}

// Each warning goes to standard error on its own line after "Warning: "; the first write that
// fails ends the loop and its stream error is returned.
RunResult<void> write_warnings(const std::vector<std::string>& warnings, const Console& console) {
    for (const std::string& warning : warnings) {
        if (auto w = write_err(console, "Warning: " + warning + "\n"); !w) return std::unexpected(w.error());
    }
    return {};
}

}  // namespace

RunResult<LvsOptionValues> lvs_option_values(const Lvs& c) {
    LvsOptionValues values;
    // any_of finds "auto" in any position, so ["auto"] gives AutoGroups, while ["pad:e1,e2",
    // "auto"] and ["auto", "pad:e1,e2"] both fail.
    if (std::ranges::any_of(c.equivalent_ports, is_auto_value)) {
        if (c.equivalent_ports.size() > 1) {
            return fail(app::Error{"--equivalent-ports auto cannot be combined with explicit groups"});
        }
        values.equivalent_ports = config::AutoGroups{};
    } else {
        auto groups = parse_all<extract::PortGroup>(c.equivalent_ports, "--equivalent-ports", parse_port_group);
        if (!groups) return std::unexpected(groups.error());
        // Only a given option sets the field; with no --equivalent-ports it stays nullopt.
        if (*groups) values.equivalent_ports = std::move(**groups);
    }
    auto shorts = parse_all<shorts::LayerSpec>(c.short_layers, "--short-layer", parse_short_layer);
    if (!shorts) return std::unexpected(shorts.error());
    // Assigned as the optional itself, so a missing --short-layer stays nullopt here too.
    values.short_layers = std::move(*shorts);
    auto connected =
        parse_all<shorts::LayerPair>(c.connected_layers, "--connected-layers", parse_connected_layers);
    if (!connected) return std::unexpected(connected.error());
    values.connected_layers = std::move(*connected);
    return values;
}

RunResult<bool> run_lvs_command(const Lvs& c, const Console& console) {
    auto values = lvs_option_values(c);
    if (!values) return std::unexpected(values.error());

    app::LvsRequest request{.tolerance_nm = c.tolerance,
                            .short_layers = std::move(values->short_layers),
                            .connected_layers = std::move(values->connected_layers),
                            .equivalent_ports = std::move(values->equivalent_ports),
                            .top_cell = c.top_cell};
    // The flag can only turn pins off; without it the request keeps its own default for use_pins.
    if (c.no_use_pins) request.use_pins = false;
    auto settings = app::lvs_settings(std::move(request));
    if (!settings) return fail(settings.error());
    // The configuration is an input too.
    if (c.output && settings->file) {
        // settle_output has already checked the layout and schematic paths; the configuration file
        // is known only once the settings are resolved, so it is checked here as a one-element
        // span built from its address.
        if (auto problem = output_problem(*c.output, std::span(&*settings->file, 1))) {
            return fail(CommandError{std::move(*problem)});
        }
    }
    // Printed before any schematic is loaded, so they appear even when a later step fails.
    if (auto w = write_warnings(settings->warnings, console); !w) return std::unexpected(w.error());

    std::vector<netlist::SchematicSpec> specs;
    specs.reserve(c.schematics.size());
    // Each text is split by app::split_schematic_spec, the same split input_files uses for the
    // output check.
    for (const std::string& text : c.schematics) specs.push_back(app::split_schematic_spec(text));
    auto schematics = app::load_lvs_schematics(specs);
    if (!schematics) return fail(schematics.error());

    // Only the lyrdb report reads where the ports lie.
    auto run = app::check_layout_schematics(std::move(*schematics), c.layout, settings->options,
                                            c.format == ReportFormat::Lyrdb, settings->top_cell_file);
    if (!run) return fail(run.error());
    if (auto w = write_warnings(run->warnings, console); !w) return std::unexpected(w.error());

    auto text = app::lvs_report(*run, c.layout, c.format);
    if (!text) return fail(text.error());
    // With --output the file gets the report and standard error gets "Wrote LVS report to PATH".
    if (auto w = write_output(c.output, *text, "LVS report", console); !w) {
        return std::unexpected(w.error());
    }
    const lvs::LvsResult& r = run->result;
    // The braces fill LvsCounts in field order: instance, net, port, open, shorts.
    LvsCounts counts{r.instance_errors.size(), r.net_errors.size(), r.port_errors.size(),
                     r.open_errors.size(), r.shorts.size()};
    if (auto w = write_err(console, lvs_verdict(r.ok, counts)); !w) return std::unexpected(w.error());
    // A failing comparison is not an error: it returns false, which finish turns into status 1
    // with no "Error: " line.
    return r.ok;
}

}  // namespace zarvo::cli
