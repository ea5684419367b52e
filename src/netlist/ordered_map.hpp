// Insertion-ordered map used for every netlist map: iteration follows first
// insertion, and re-inserting a key replaces its value in place
// (use insert_or_assign for that rule).
#pragma once

#include <string>

#include <tsl/ordered_map.h>

namespace zarvo::netlist {

template <class K, class V, class Hash = std::hash<K>>
using OrderedMap = tsl::ordered_map<K, V, Hash>;

}  // namespace zarvo::netlist
