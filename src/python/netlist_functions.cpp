// convert and simplify: the netlist tools over JSON netlist text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/formats.hpp"
#include "app/netlist_text.hpp"
#include "app/schematics.hpp"
#include "app/simplify.hpp"
#include "python/functions.hpp"
#include "python/text_output.hpp"

namespace zarvo::python {

namespace {

// Parameter names in binding order: (*args)[0] is netlist_json and (*args)[1] is format in
// convert.
constexpr const char* kConvertParameters[] = {"netlist_json", "format"};
// The positions here are the indices simplify reads: 0 netlist_json, 1 remove_twoports, 2 format,
// 3 output_format, 4 flatten.
constexpr const char* kSimplifyParameters[] = {"netlist_json", "remove_twoports", "format",
                                               "output_format", "flatten"};

// Put in front of the reader's message, so a read failure surfaces as a ValueError starting
// "Failed to parse netlist JSON: ".
constexpr std::string_view kJsonError = "Failed to parse netlist JSON: ";

}  // namespace

PyResult<Ref> convert(const Call& call) {
    // Each step returns error_set() as soon as it fails, so no later argument is converted once an
    // earlier one is refused.
    PyResult<BoundArguments> args = bind_arguments(Signature{"convert", kConvertParameters, 1}, call);
    if (!args) return error_set();
    PyResult<std::string_view> json = convert_argument("netlist_json", (*args)[0], to_text);
    if (!json) return error_set();
    // "json" stands in for an absent format; the word itself is checked only after the netlist is
    // read and converted.
    PyResult<std::string_view> format =
        convert_argument_or("format", (*args)[1], to_text, std::string_view("json"));
    if (!format) return error_set();

    // A flat netlist has no settings or placements to write.
    auto netlists = app::read_netlists_json(*json, netlist::SchematicDetail::Connectivity);
    // Only read failures carry kJsonError; a conversion failure on the next lines is reported with
    // its message alone.
    if (!netlists) return raise_app_error(netlists.error(), kJsonError);
    auto flat = app::convert_netlists(std::move(*netlists));
    if (!flat) return raise_app_error(flat.error());
    // Because this check comes last, a malformed netlist is reported before a bad format word.
    PyResult<app::TextFormat> as = text_format(*format);
    if (!as) return error_set();
    return text_result(app::netlist_text(*flat, *as));
}

PyResult<Ref> simplify(const Call& call) {
    PyResult<BoundArguments> args = bind_arguments(Signature{"simplify", kSimplifyParameters, 2}, call);
    if (!args) return error_set();
    PyResult<std::string_view> json = convert_argument("netlist_json", (*args)[0], to_text);
    if (!json) return error_set();
    PyResult<std::vector<std::string>> remove = convert_argument("remove_twoports", (*args)[1], to_text_list);
    if (!remove) return error_set();
    PyResult<std::string_view> format =
        convert_argument_or("format", (*args)[2], to_text, std::string_view("json"));
    if (!format) return error_set();
    PyResult<std::string_view> output_format =
        convert_argument_or("output_format", (*args)[3], to_text, std::string_view("keep"));
    if (!output_format) return error_set();
    PyResult<bool> flatten = convert_argument_or("flatten", (*args)[4], to_bool, false);
    if (!flatten) return error_set();

    // Unlike format, output_format is checked before any JSON is read, so a bad word is refused
    // without parsing.
    std::optional<app::NetlistSchema> schema = app::parse_netlist_schema(*output_format);
    if (!schema) return raise_value_error("output_format must be 'keep', 'zarvo', 'gdsfactory', or 'gf'");
    // The schema choice is resolved against the raw JSON text as well as the word given.
    const app::NetlistSchema resolved = app::resolve_schema(*schema, *json, app::Syntax::Json);

    auto netlists = app::read_netlists_json(*json);
    if (!netlists) return raise_app_error(netlists.error(), kJsonError);
    // remove_twoports becomes a two-port filter; flatten is passed through as given, false when
    // absent.
    auto simplified = app::simplify_netlists(std::move(*netlists), resolved, app::two_port_filter(*remove), *flatten);
    if (!simplified) return raise_app_error(simplified.error());
    PyResult<app::TextFormat> as = text_format(*format);
    if (!as) return error_set();
    // simplified_text, not netlist_text, renders this result, in the format chosen above.
    return text_result(app::simplified_text(*simplified, *as));
}

}  // namespace zarvo::python
