// Schematic netlists as the LVS run keeps them: the records, and beside them
// each netlist's placements as the few numbers the run reads. A placement
// kept as a map of generic values costs a few hundred bytes and three
// allocations; a schematic of a million instances holds a million of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "netlist/document.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/json_value.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::netlist {

// What the run reads of a placement: "x", "y" and "rotation" as floats
// (absent or non-numeric ones are 0) and whether "mirror" is true.
struct PlacementPoint {
    double x = 0.0;
    double y = 0.0;
    double rotation = 0.0;
    bool mirror = false;

    bool operator==(const PlacementPoint&) const = default;
};

PlacementPoint placement_point(const Placement& placement);

using PlacementPoints = OrderedMap<std::string, PlacementPoint>;  // instance name -> point

// Of the placements, in their order.
PlacementPoints placement_points(const OrderedMap<std::string, Placement>& placements);

inline constexpr uint32_t kNoSettings = UINT32_MAX;

struct LvsSchematics {
    RecursiveNetlist netlists;                 // their placements and instance settings are empty
    std::vector<PlacementPoints> placements;   // each netlist's, in the map's order
    // The instances' settings, each distinct value kept once (a schematic of
    // a million instances holds a handful): `settings_of[netlist][instance]`,
    // by position in the map and in the netlist's instances, indexes
    // `settings` in the order of first use, or is kNoSettings for none (or
    // an empty map). Instance matching tells instances of one component at
    // one point apart by them.
    std::vector<std::vector<uint32_t>> settings_of;
    std::vector<JsonValue> settings;           // objects

    bool operator==(const LvsSchematics&) const = default;
};

// The netlists with their placements turned into points and their
// instances' settings into the table.
LvsSchematics lvs_schematics(RecursiveNetlist netlists);

// A JSON text read as recursive_netlist_from_json does with
// SchematicDetail::Full, placements as points and settings in the table:
// the same as lvs_schematics of that, or the same error.
doc::ReadResult<LvsSchematics> lvs_schematics_from_json(std::string_view text);

// Fills the settings table from each instance's value, `value_of(netlist,
// instance)` (by position; nullptr for none), whose equal texts get one entry.
void intern_settings(LvsSchematics& s, const std::function<const JsonValue*(size_t, size_t)>& value_of);

}  // namespace zarvo::netlist
