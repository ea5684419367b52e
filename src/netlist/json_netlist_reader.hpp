// Reading a map of named netlists from JSON text straight into the records,
// without building the document tree first: a schematic of a million
// instances is read in one pass over its text and in a fraction of the tree's
// memory.
//
// The direct reader takes the shape gdsfactory writes. Whatever it does not
// take (connections, routes, a value of the wrong kind, a
// malformed text, ...) it leaves to the tree reader, which gives the record
// or the exact error; so both ways give the same result for every text.
#pragma once

#include <optional>
#include <string_view>

#include "netlist/lvs_schematics.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::netlist {

// What of the records a reader keeps: everything, or what the LVS
// comparison reads, which saves most of their memory: no instance settings,
// and of the placements only "x", "y", a "rotation" other than 0 and a
// "mirror" that is true (the comparison reads the others as absent).
enum class SchematicDetail : bool { Connectivity, Full };

// The map, or nothing when the text is one the tree reader must take.
std::optional<RecursiveNetlist> read_recursive_netlist_direct(std::string_view json, SchematicDetail detail);

// The same as SchematicDetail::Connectivity reads, with each netlist's
// placements as points and its instances' settings in the table of
// LvsSchematics; nothing when the tree reader must take the text.
std::optional<LvsSchematics> read_lvs_schematics_direct(std::string_view json);

}  // namespace zarvo::netlist
