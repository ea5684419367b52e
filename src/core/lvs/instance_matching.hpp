// Pairing layout instances whose names the schematic does not know (a
// generated name, or array elements named after one) with the schematic
// instances the layout lacks: first by position, then array by array.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/extract/layout_extraction.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::lvs {

// Layout instance name -> schematic instance name. No name occurs twice and
// no value names a layout instance, so renaming never merges instances.
using RenameMap = std::unordered_map<std::string, std::string>;

// Layout instance name -> placement point in micrometres.
using LayoutPositions = extract::InstancePositionMap;

struct ArrayIndex {
    std::string_view base;   // text before the last "<"
    std::string_view index;  // "column.row", kept as written
};

// "base<column.row>" with two unsigned 64-bit decimals (a leading "+"
// allowed); nothing for any other name. Views into `name`.
std::optional<ArrayIndex> parse_array_index(std::string_view name);

// Pairs the instances whose names one side lacks: first by position, the
// nearest of the same component within 1 um, then array by array (same
// component, same element indexes, nearest element 0.0).
RenameMap match_instances(const netlist::OrderedMap<std::string, std::string>& schematic_instances,
                          const netlist::OrderedMap<std::string, std::string>& layout_instances,
                          const Positions& schematic_positions,
                          const LayoutPositions& layout_positions);

// The same through a hierarchy, level by level from the top: the children of
// a layout instance that was flattened are paired with those of the
// schematic instance it was paired with, by name under the schematic's path,
// then by position (top-cell coordinates) and component, then array by
// array. Flattened instances pair with flattened instances only, their
// components agreeing by name, by recorded function name, or as gdsfactory
// counts further settings of one component (mzi, mzi2). Layout instances
// below a paired level that find no partner take the schematic's path.
RenameMap match_instances(const SchematicSelection& selection, const extract::LayoutExtraction& extraction);

// Replaces every instance name that is a key of the map throughout the
// extraction (instances, nets, exported ports, open ports, port locations,
// instance positions), keeping every order. The loaded layout is left alone.
void rename_instances(extract::LayoutExtraction& extraction, const RenameMap& renames);

}  // namespace zarvo::lvs
