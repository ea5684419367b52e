// convert and simplify: the netlist tools over JSON netlist text.
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "netlist/extracted_netlist.hpp"
#include "netlist/flatten.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/json_netlist_reader.hpp"
#include "netlist/netlist_conversion.hpp"
#include "netlist/recursive_netlist.hpp"
#include "netlist/two_port_simplification.hpp"
#include "python/functions.hpp"
#include "python/text_output.hpp"

namespace zarvo::python {

namespace {

using netlist::ExtractedNetlist;
using netlist::GfNetlist;
using netlist::RecursiveNetlist;

PyResult<Ref> gf_to_text(const GfNetlist& netlist, std::string_view format) {
    if (format == "yaml") return written(netlist.to_yaml());
    if (format == "json") return written(netlist.to_json());
    return raise_value_error(kFormatError);
}

PyResult<RecursiveNetlist> read_netlist_map(std::string_view json,
                                           netlist::SchematicDetail detail = netlist::SchematicDetail::Full) {
    netlist::doc::ReadResult<RecursiveNetlist> map = netlist::recursive_netlist_from_json(json, detail);
    if (!map) return raise_value_error("Failed to parse netlist JSON: " + map.error());
    return std::move(*map);
}

// Two or more netlists: the first is the top and is flattened; one netlist
// is taken as it stands; none gives the empty netlist.
PyResult<ExtractedNetlist> flat_view(RecursiveNetlist& map) {
    if (map.size() >= 2) {
        netlist::Result<ExtractedNetlist> flat = netlist::flatten_netlist(map, map.begin()->first);
        if (!flat) return raise_core_error(flat.error());
        return std::move(*flat);
    }
    if (map.size() == 1) return netlist::gf_to_extracted(std::move(map.begin().value()));
    return ExtractedNetlist{};
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {
constexpr const char* kConvertParameters[] = {"netlist_json", "format"};
constexpr const char* kSimplifyParameters[] = {"netlist_json", "remove_twoports", "format",
                                               "output_format", "flatten"};

// ["all"] in any letter case removes every two-port instance; any other list
// names the components whose two-port instances go.
netlist::ComponentFilter component_filter(const std::vector<std::string>& names) {
    if (names.size() == 1 && names[0].size() == 3) {
        const std::string& n = names[0];
        auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        if (lower(n[0]) == 'a' && lower(n[1]) == 'l' && lower(n[2]) == 'l') return std::nullopt;
    }
    return std::unordered_set<std::string>(names.begin(), names.end());
}

enum class Schema { Zarvo, Gdsfactory };

}  // namespace

PyResult<Ref> convert(const Call& call) {
    PyResult<BoundArguments> args = bind_arguments(Signature{"convert", kConvertParameters, 1}, call);
    if (!args) return error_set();
    PyResult<std::string_view> json = convert_argument("netlist_json", (*args)[0], to_text);
    if (!json) return error_set();
    PyResult<std::string_view> format =
        convert_argument_or("format", (*args)[1], to_text, std::string_view("json"));
    if (!format) return error_set();

    // A flat netlist has no settings or placements to write.
    PyResult<RecursiveNetlist> map = read_netlist_map(*json, netlist::SchematicDetail::Connectivity);
    if (!map) return error_set();
    PyResult<ExtractedNetlist> flat = flat_view(*map);
    if (!flat) return error_set();
    return extracted_to_text(*flat, *format);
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

    const netlist::ComponentFilter filter = component_filter(*remove);

    Schema schema;
    if (*output_format == "zarvo") {
        schema = Schema::Zarvo;
    } else if (*output_format == "gdsfactory" || *output_format == "gf") {
        schema = Schema::Gdsfactory;
    } else if (*output_format == "keep") {
        // A text that reads as a flat netlist stays flat; anything else is
        // taken for GDSFactory netlists (the reading error is of no interest).
        schema = netlist::extracted_netlist_from_json(*json) ? Schema::Zarvo : Schema::Gdsfactory;
    } else {
        return raise_value_error("output_format must be 'keep', 'zarvo', 'gdsfactory', or 'gf'");
    }

    PyResult<RecursiveNetlist> map = read_netlist_map(*json);
    if (!map) return error_set();

    if (schema == Schema::Zarvo) {
        PyResult<ExtractedNetlist> flat = flat_view(*map);
        if (!flat) return error_set();
        return extracted_to_text(netlist::remove_two_ports(*flat, filter), *format);
    }

    if (map->size() >= 2 && *flatten) {
        const std::string top = map->begin()->first;
        netlist::Result<ExtractedNetlist> flat = netlist::flatten_netlist(*map, top);
        if (!flat) return raise_core_error(flat.error());
        GfNetlist gf = netlist::extracted_to_gf(std::move(*flat));
        // The flattened instances take the settings of their schematic leaves.
        netlist::restore_instance_settings(gf, *map, top);
        return gf_to_text(netlist::simplify_gf_netlist(gf, filter), *format);
    }
    if (map->size() >= 2) {
        const RecursiveNetlist simplified = netlist::simplify_recursive(*map, filter);
        if (*format == "yaml") return written(netlist::recursive_netlist_to_yaml(simplified));
        if (*format == "json") return written(netlist::recursive_netlist_to_json(simplified));
        return raise_value_error(kFormatError);
    }
    const GfNetlist one = map->empty() ? GfNetlist{} : std::move(map->begin().value());
    return gf_to_text(netlist::simplify_gf_netlist(one, filter), *format);
}

}  // namespace zarvo::python
