// Schematic netlists as the LVS run keeps them: the records, and beside them
// each netlist's placements as the few numbers the run reads. A placement
// kept as a map of generic values costs a few hundred bytes and three
// allocations; a schematic of a million instances holds a million of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netlist/document.hpp"
#include "netlist/gf_netlist.hpp"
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

struct LvsSchematics {
    RecursiveNetlist netlists;                 // their placements are empty
    std::vector<PlacementPoints> placements;   // each netlist's, in the map's order

    bool operator==(const LvsSchematics&) const = default;
};

// The netlists with their placements turned into points.
LvsSchematics lvs_schematics(RecursiveNetlist netlists);

// A JSON text read as recursive_netlist_from_json does with
// SchematicDetail::Connectivity, its placements as points: the same
// netlists as lvs_schematics of that, or the same error.
doc::ReadResult<LvsSchematics> lvs_schematics_from_json(std::string_view text);

}  // namespace zarvo::netlist
