// The settings kfactory records for a cell, read as a generic value so that
// they compare with a schematic instance's settings.
#pragma once

#include <optional>
#include <string_view>

#include "netlist/json_value.hpp"

namespace zarvo::gds {

// KLayout's variant text ("{'layer'=>'M1','size'=>(##11,##11)}"): 'quoted'
// texts with backslash escapes, #integers (#l, #u and such kinds too),
// ##floats, nil, true, false, (lists), {maps} with keys of any kind taken as
// texts; objects such as [layer:WG (1/0)] become their text. Nothing for a
// text that does not read whole, or nests deeper than 64 levels.
std::optional<netlist::JsonValue> parse_cell_settings(std::string_view text);

}  // namespace zarvo::gds
