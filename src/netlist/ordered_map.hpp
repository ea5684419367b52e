// Insertion-ordered map used for every netlist map: iteration follows first
// insertion, and re-inserting a key replaces its value in place
// (use insert_or_assign for that rule).
//
// The entries live in a vector rather than tsl's default deque: a deque
// allocates a block of its own even when empty, and netlists hold millions
// of small maps (instance settings, placements). As with any vector,
// inserting may move the entries: hold positions, not references, across
// inserts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

namespace zarvo::netlist {

template <class K, class V, class Hash = std::hash<K>>
using OrderedMap = tsl::ordered_map<K, V, Hash, std::equal_to<K>, std::allocator<std::pair<K, V>>,
                                    std::vector<std::pair<K, V>>>;

}  // namespace zarvo::netlist
