#include "app/schematics.hpp"

#include "netlist/flatten.hpp"
#include "netlist/schematic_loading.hpp"

namespace zarvo::app {

netlist::SchematicSpec split_schematic_spec(std::string_view text) {
    size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < text.size() && text[colon + 1] != '\\' &&
        text[colon + 1] != '/') {
        return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
    }
    return {std::nullopt, std::string(text)};
}

Outcome<netlist::RecursiveNetlist> load_schematics(std::span<const netlist::SchematicSpec> specs) {
    auto loaded = netlist::load_schematic_specs(specs);
    if (!loaded) return failure(loaded.error());
    return std::move(*loaded);
}

Outcome<netlist::RecursiveNetlist> read_netlists_json(std::string_view json, netlist::SchematicDetail detail) {
    auto netlists = netlist::recursive_netlist_from_json(json, detail);
    if (!netlists) return failure(std::move(netlists.error()));
    return std::move(*netlists);
}

Outcome<netlist::LvsSchematics> read_lvs_schematics_json(std::string_view json) {
    auto netlists = netlist::lvs_schematics_from_json(json);
    if (!netlists) return failure(std::move(netlists.error()));
    return std::move(*netlists);
}

Outcome<netlist::ExtractedNetlist> convert_netlists(netlist::RecursiveNetlist netlists) {
    auto flat = netlist::flat_view(std::move(netlists));
    if (!flat) return failure(flat.error());
    return std::move(*flat);
}

}  // namespace zarvo::app
