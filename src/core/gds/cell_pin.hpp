// A pin of a cell: a named set of the cell's ports that are electrically one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netlist/ordered_map.hpp"

namespace zarvo::gds {

struct CellPin {
    std::string name;
    std::vector<uint64_t> ports;        // 0-based positions in the same cell's port list, as written
    std::optional<std::string> pin_type;

    bool operator==(const CellPin&) const = default;
};

// Exact structure name -> the cell's pins in metadata order; lists are never
// empty. Iteration follows first insertion, i.e. file order.
using CellPinMap = netlist::OrderedMap<std::string, std::vector<CellPin>>;

}  // namespace zarvo::gds
