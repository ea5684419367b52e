// lvs and lvs_ok: the LVS run from Python.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/formats.hpp"
#include "app/lvs_run.hpp"
#include "app/schematics.hpp"
#include "config/lvs_options.hpp"
#include "netlist/recursive_netlist.hpp"
#include "python/functions.hpp"
#include "python/text_output.hpp"

namespace zarvo::python {

namespace {

// The order of the names fixes the slots (*args)[0] to (*args)[8] that lvs reads. The 2 in lvs's
// Signature matches the two parameters that have no default in kLvsDoc.
constexpr const char* kLvsParameters[] = {"layout_path",    "schematic_json",   "format",
                                          "tolerance_nm",   "short_layers",     "connected_layers",
                                          "equivalent_ports", "use_pins",       "top_cell"};
constexpr const char* kLvsOkParameters[] = {"layout_path", "schematic_json", "tolerance_nm"};

// The text in double quotes with quotes, backslashes and control characters
// escaped, as the equivalent_ports error shows it.
std::string quoted_text(std::string_view text) {
    // Worked case: a"b followed by a newline becomes "a\"b\n", with the quotes around it. Bytes
    // 0x80 and up are copied unchanged, so UTF-8 text keeps its characters.
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Whether a text that is not JSON looks like the name of a file: a line
// that does not open a JSON value and ends like a netlist file or names one
// that exists.
bool looks_like_a_file_name(std::string_view text) {
    // Text that is empty, over 4096 bytes, or holds a newline or the { or [ that opens a JSON
    // object or array is ruled out. The file system is therefore only asked about short
    // single-line text.
    if (text.empty() || text.size() > 4096 || text.find_first_of("\n{[") != std::string_view::npos) return false;
    std::string lower(text);
    // Lowercases ASCII only, independent of the locale: "NET.JSON" becomes "net.json" and matches
    // the .json suffix.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view suffix : {".json", ".yml", ".yaml"})
        if (lower.ends_with(suffix)) return true;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(std::string(text)), ec);
}

// Returns the parsed schematics, or raises the app error with the parse prefix. The file-name hint
// is added only after parsing failed, so valid JSON text is never questioned.
PyResult<netlist::LvsSchematics> parse_schematics(std::string_view json) {
    // Of the schematic, only what the comparison reads is kept.
    auto schematics = app::read_lvs_schematics_json(json);
    if (!schematics) {
        app::Error error = std::move(schematics.error());
        if (looks_like_a_file_name(json)) {
            error.message += "; schematic_json is the netlists' JSON text, and '" + std::string(json) +
                             "' looks like a file name: pass json.dumps(component.get_netlist(recursive=True)), "
                             "or the text of _zarvo.load_schematics([path]), which reads schematic files";
        }
        return raise_app_error(error, "Failed to parse schematic JSON: ");
    }
    return std::move(*schematics);
}

// The layers of `argument` that no GDS file can hold are refused: none of
// their shapes could ever be found, and the run would pass unchecked.
template <class Layers, class Each>
PyResult<void> check_layers(const char* argument, const std::optional<Layers>& layers, Each each) {
    if (!layers) return {};
    for (const auto& item : *layers) {
        for (const shorts::LayerSpec* layer : each(item)) {
            if (auto problem = app::layer_problem(*layer)) {
                return raise_value_error(std::string(argument) + ": " + *problem);
            }
        }
    }
    return {};
}

// The run shared by lvs and lvs_ok after their own argument handling: the
// settings resolved (the configuration's warnings given as Python
// warnings), the path's text checked, the run.
// `port_places`: whether the report reads where the ports lie (lyrdb does).
PyResult<lvs::LvsRun> run(const PathArg& path, netlist::LvsSchematics&& schematics, app::LvsRequest request,
                          bool port_places) {
    // Settings resolution can fail on its own, before any file is touched. Its warnings are issued
    // before the path is checked.
    auto settings = app::lvs_settings(std::move(request));
    if (!settings) return raise_app_error(settings.error());
    for (const std::string& warning : settings->warnings) {
        // If warn fails, its Python error ends the call at once, so later warnings and the run
        // itself are skipped.
        if (!warn(warning)) return error_set();
    }
    PyResult<std::string_view> text = path_text(path);
    if (!text) return error_set();
    auto result = app::check_layout_schematics(std::move(schematics), std::filesystem::path(std::string(*text)),
                                               settings->options, port_places, settings->top_cell_file);
    if (!result) return raise_app_error(result.error());
    // The run's warnings are issued only after it succeeded; a failed run raises without them.
    for (const std::string& warning : result->warnings) {
        if (!warn(warning)) return error_set();
    }
    return std::move(*result);
}

// tolerance_nm: not given, or 0 or more.
PyResult<std::optional<int64_t>> tolerance_argument(PyObject* value) {
    // The outer PyResult reports conversion failure, and the inner optional tells whether the
    // argument was given. checked_tolerance runs only on a given value.
    auto tolerance = convert_optional_argument("tolerance_nm", value, to_int64);
    if (!tolerance) return error_set();
    if (*tolerance && !checked_tolerance(**tolerance)) return error_set();
    return *tolerance;
}

}  // namespace

PyResult<Ref> lvs(const Call& call) {
    // Every argument is converted and checked before the schematic JSON is parsed, so a bad
    // argument is reported before a bad schematic.
    PyResult<BoundArguments> args = bind_arguments(Signature{"lvs", kLvsParameters, 2}, call);
    if (!args) return error_set();
    PyResult<PathArg> path = convert_argument("layout_path", (*args)[0], to_path);
    if (!path) return error_set();
    PyResult<std::string_view> json = convert_argument("schematic_json", (*args)[1], to_text);
    if (!json) return error_set();
    PyResult<std::string_view> format = convert_argument_or("format", (*args)[2], to_text, std::string_view("yaml"));
    if (!format) return error_set();
    auto tolerance = tolerance_argument((*args)[3]);
    if (!tolerance) return error_set();
    auto short_layers = convert_optional_argument("short_layers", (*args)[4], to_layer_list);
    if (!short_layers) return error_set();
    // A single layer becomes an array holding one pointer.
    if (!check_layers("short_layers", *short_layers, [](const auto& l) { return std::array{&l}; })) {
        return error_set();
    }
    auto connected_layers = convert_optional_argument("connected_layers", (*args)[5], to_layer_pair_list);
    if (!connected_layers) return error_set();
    // Each pair yields both of its layers, so a bad layer on either side is refused.
    if (!check_layers("connected_layers", *connected_layers,
                      [](const auto& p) { return std::array{&p.first, &p.second}; })) {
        return error_set();
    }
    auto equivalent = convert_optional_argument("equivalent_ports", (*args)[6], to_equivalent_ports);
    if (!equivalent) return error_set();
    auto use_pins = convert_optional_argument("use_pins", (*args)[7], to_bool);
    if (!use_pins) return error_set();
    auto top_cell = convert_optional_argument("top_cell", (*args)[8], to_text);
    if (!top_cell) return error_set();

    PyResult<netlist::LvsSchematics> schematics = parse_schematics(*json);
    if (!schematics) return error_set();

    std::optional<config::EquivalentPorts> equivalent_ports;
    if (*equivalent) {
        // A dict's groups are moved into PortGroups keyed by component name. Text must be exactly
        // "auto", so "Auto" raises ValueError ending in got "Auto".
        if (auto* dict = std::get_if<EquivalentPortsDict>(&**equivalent)) {
            std::vector<extract::PortGroup> groups;
            for (auto& [component, ports] : dict->groups) groups.push_back({std::move(component), std::move(ports)});
            equivalent_ports = std::move(groups);
        } else {
            const std::string& text = std::get<EquivalentPortsText>(**equivalent).text;
            if (text != "auto") {
                return raise_value_error("equivalent_ports must be a dict or the string \"auto\", got " +
                                         quoted_text(text));
            }
            equivalent_ports = config::AutoGroups{};
        }
    }

    // Options left unset here stay empty optionals for app::lvs_settings to resolve, such as
    // use_pins when it is None.
    app::LvsRequest request{.tolerance_nm = *tolerance,
                            .short_layers = std::move(*short_layers),
                            .connected_layers = std::move(*connected_layers),
                            .equivalent_ports = std::move(equivalent_ports),
                            .use_pins = *use_pins};
    // The view into the argument is copied into an owned string held by the request.
    if (*top_cell) request.top_cell = std::string(**top_cell);
    // An unknown format is reported after the run, as its errors come first.
    const std::optional<app::ReportFormat> as = app::parse_report_format(*format);
    // port_places is true for lyrdb and for an unknown format; a run with an unknown format ends
    // in the ValueError below.
    PyResult<lvs::LvsRun> result =
        run(*path, std::move(*schematics), std::move(request), !as || *as == app::ReportFormat::Lyrdb);
    if (!result) return error_set();

    if (!as) return raise_value_error(kReportFormatError);
    // The report names the layout by path->native, not by the text checked in run.
    return text_result(app::lvs_report(*result, std::filesystem::path(path->native), *as));
}

// Performs the same argument and schematic checks as lvs, but with only a tolerance. Port places
// are not read, because no report is built.
PyResult<Ref> lvs_ok(const Call& call) {
    PyResult<BoundArguments> args = bind_arguments(Signature{"lvs_ok", kLvsOkParameters, 2}, call);
    if (!args) return error_set();
    PyResult<PathArg> path = convert_argument("layout_path", (*args)[0], to_path);
    if (!path) return error_set();
    PyResult<std::string_view> json = convert_argument("schematic_json", (*args)[1], to_text);
    if (!json) return error_set();
    auto tolerance = tolerance_argument((*args)[2]);
    if (!tolerance) return error_set();

    PyResult<netlist::LvsSchematics> schematics = parse_schematics(*json);
    if (!schematics) return error_set();
    PyResult<lvs::LvsRun> result =
        run(*path, std::move(*schematics), app::LvsRequest{.tolerance_nm = *tolerance}, false);
    if (!result) return error_set();
    // Only result.ok decides the answer; the run's warnings were already issued in run.
    return Ref::borrowed(result->result.ok ? Py_True : Py_False);
}

}  // namespace zarvo::python
