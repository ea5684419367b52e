// Choosing the schematic to compare and building its flat view; reading
// "name:path" schematic arguments.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/lvs/lvs_result.hpp"
#include "netlist/schematic_spec.hpp"

namespace zarvo::lvs {

// Schematic instance name -> placement point (x, y), in the placements'
// unit (micrometres).
using Positions = std::unordered_map<std::string, std::pair<double, double>>;

// "name:path" gives both; a text whose first colon is its first or last
// character, or is followed by a slash or backslash (a drive letter), is a
// plain path.
netlist::SchematicSpec split_schematic_spec(std::string_view text);

}  // namespace zarvo::lvs
