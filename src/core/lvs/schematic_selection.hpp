// Choosing the schematic to compare and building its flat view; reading
// "name:path" schematic arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/lvs/lvs_result.hpp"
#include "core/netlist/flatten_instances.hpp"
#include "netlist/core_error.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/recursive_netlist.hpp"
#include "netlist/schematic_spec.hpp"

namespace zarvo::lvs {

// Schematic instance name -> placement point (x, y), in the placements'
// unit (micrometres).
using Positions = std::unordered_map<std::string, std::pair<double, double>>;

struct SchematicSelection {
    netlist::ExtractedNetlist view;   // the schematic side of the comparison
    Positions positions;              // of the chosen netlist's own placements
    extract::HierarchySet hierarchy;  // components the layout flattens as well
};

// One netlist is compared whatever its key, without hierarchy. Of several,
// the one named `top` (else the first) is flattened through the others,
// and every key is in the hierarchy set. Fails only when the hierarchy
// contains itself.
netlist::Result<SchematicSelection> select_schematic(const netlist::RecursiveNetlist& schematics,
                                                     std::optional<std::string_view> top);

// "x" and "y" of every placement as floats; absent or non-numeric ones are 0.
Positions placement_positions(const netlist::OrderedMap<std::string, netlist::Placement>& placements);

// "name:path" gives both; a text whose first colon is its first or last
// character, or is followed by a slash or backslash (a drive letter), is a
// plain path.
netlist::SchematicSpec split_schematic_spec(std::string_view text);

}  // namespace zarvo::lvs
