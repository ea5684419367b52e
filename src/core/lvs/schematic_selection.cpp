#include "core/lvs/schematic_selection.hpp"

#include "netlist/flatten.hpp"
#include "netlist/netlist_conversion.hpp"

namespace zarvo::lvs {

using netlist::Result;

Positions placement_positions(const netlist::OrderedMap<std::string, netlist::Placement>& placements) {
    Positions out;
    out.reserve(placements.size());
    auto coordinate = [](const netlist::Placement& p, const char* key) {
        auto it = p.find(key);
        if (it == p.end()) return 0.0;
        return it->second.as_number().value_or(0.0);
    };
    for (const auto& [name, placement] : placements) {
        out.insert_or_assign(name, std::pair{coordinate(placement, "x"), coordinate(placement, "y")});
    }
    return out;
}

Result<SchematicSelection> select_schematic(const netlist::RecursiveNetlist& schematics,
                                            std::optional<std::string_view> top) {
    SchematicSelection out;
    if (schematics.empty()) return out;
    if (schematics.size() == 1) {
        const netlist::GfNetlist& only = schematics.begin()->second;
        out.view = netlist::gf_to_extracted(only);
        out.positions = placement_positions(only.placements);
        return out;
    }
    auto chosen = top ? schematics.find(std::string(*top)) : schematics.end();
    if (chosen == schematics.end()) chosen = schematics.begin();
    for (const auto& [name, netlist] : schematics) out.hierarchy.insert(name);
    auto view = netlist::flatten_netlist(schematics, chosen->first);
    if (!view) return std::unexpected(std::move(view.error()));
    out.view = std::move(*view);
    out.positions = placement_positions(chosen->second.placements);
    return out;
}

netlist::SchematicSpec split_schematic_spec(std::string_view text) {
    size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 && colon + 1 < text.size() &&
        text[colon + 1] != '\\' && text[colon + 1] != '/') {
        return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
    }
    return {std::nullopt, std::string(text)};
}

}  // namespace zarvo::lvs
