// Choosing the schematic to compare and building its flat view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/extract/flatten_instances.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/lvs/lvs_result.hpp"
#include "netlist/core_error.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/lvs_schematics.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::lvs {

// Schematic instance name -> placement point (x, y), in the placements'
// unit (micrometres). Looked up only; a flat table, as a schematic may
// place a million instances.
using Positions = netlist::OrderedMap<std::string, std::pair<double, double>>;

// "~" path of every flattened schematic instance (one whose component is a
// netlist of the map) -> that component, in walk order.
using SchematicContainers = netlist::OrderedMap<std::string, std::string>;

// A placement point, or nothing for an instance without one.
using PositionAt = std::optional<std::pair<double, double>>;

// How a placement is turned: its rotation (degrees, counter-clockwise) and
// whether it is mirrored about the x axis first. Instances of one component
// at one point are told apart by it.
struct Turn {
    double rotation = 0.0;
    bool mirror = false;

    bool operator==(const Turn&) const = default;
};
using TurnAt = std::optional<Turn>;

struct SchematicSelection {
    netlist::ExtractedNetlist view;   // the schematic side of the comparison
    // The chosen netlist's own placements, and below them every instance at
    // every depth under its "~" path, its placement composed down the
    // hierarchy into the chosen netlist's coordinates. Made only when asked
    // for, or when the names below do not allow the tables by position.
    Positions positions;
    extract::HierarchySet hierarchy;  // components the layout flattens as well
    SchematicContainers containers;   // empty without hierarchy

    // What `positions` would give for a name, kept by position so that the
    // matching looks up no name in a table of a million: `leaf_positions` by
    // instance of `view`, `container_positions` by entry of `containers`,
    // `array_positions` by the path of an expanded array. Without
    // `by_position` they are empty and the matching looks names up: in
    // `top_points` (the only netlist's placements) when `positions` is not
    // made, else in `positions`.
    bool by_position = false;
    std::vector<PositionAt> leaf_positions;
    std::vector<PositionAt> container_positions;
    Positions array_positions;
    netlist::PlacementPoints top_points;
    // With `by_position`, the turn of each instance beside its point (an
    // array element's is unknown); else the only netlist's `top_points` hold
    // them (kept also when `positions` is made), and names give none.
    std::vector<TurnAt> leaf_turns;
    std::vector<TurnAt> container_turns;
    // The leaves' settings (netlist::LvsSchematics::settings_of, taken down
    // to the leaves of `view`, by position; empty when unknown) and the
    // texts they index.
    std::vector<uint32_t> leaf_settings;
    netlist::SettingsTexts settings;
};

// One netlist is compared whatever its key, without hierarchy. Of several,
// the one named `top` (else the first) is flattened through the others,
// and every key is in the hierarchy set; but a netlist whose instances the
// netlists around them join or export through ports it does not export
// keeps those ports as a leaf does: it is neither flattened nor in the set,
// so the layout compares its cell as a leaf too. Fails only when the hierarchy
// contains itself. An instance below one that has no placement has no
// position.
netlist::Result<SchematicSelection> select_schematic(const netlist::RecursiveNetlist& schematics,
                                                     std::optional<std::string_view> top);
// The same, moving what it can out of the schematics (they are left valid
// but unspecified).
netlist::Result<SchematicSelection> select_schematic(netlist::RecursiveNetlist&& schematics,
                                                     std::optional<std::string_view> top);
// The same for schematics as the run keeps them. Without `named_positions`
// the selection's `positions` may be left empty (the matching does not need
// them; a report that names instances' places does).
netlist::Result<SchematicSelection> select_lvs_schematic(netlist::LvsSchematics&& schematics,
                                                         std::optional<std::string_view> top,
                                                         bool named_positions = true);

// "x" and "y" of every placement as floats; absent or non-numeric ones are 0.
Positions placement_positions(const netlist::OrderedMap<std::string, netlist::Placement>& placements);
Positions placement_positions(const netlist::PlacementPoints& points);

// The component names under which the layout's cells are compared with this
// schematic (gds::GdsLayout::component_names), where they are not the cells'
// base names:
// - a cell whose full name is a netlist of the map (gdsfactory 8 keys its
//   netlists by full cell name, settings included) goes by that name;
// - a cell that records no function name, of the 64 characters the GDS
//   writer cuts names to, goes by the one longer schematic name it is the
//   cut of (or, cut shorter and made unique with "$1", that begins with what
//   precedes the "$"): a copy ("NAME$1") or a cell named by hand;
// - a cell whose base name the schematic does not use, but whose whole name
//   it does (gdsfactory names a cell imported from GDS, or built without a
//   function, by its whole name), goes by its whole name;
// - a cell whose base name the schematic does not use, but whose recorded
//   function name it does (gdsfactory 8 cuts long cell names short and adds a
//   hash), goes by the function name.
std::unordered_map<std::string, std::string> schematic_component_names(const gds::GdsLayout& layout,
                                                                       const SchematicSelection& selection);

}  // namespace zarvo::lvs
