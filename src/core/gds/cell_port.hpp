// A port of a cell, as kfactory records it in the layout's metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netlist/ordered_map.hpp"

namespace zarvo::gds {

struct CellPort {
    std::string name;
    int64_t x = 0;                      // database units, in the cell's own frame
    int64_t y = 0;
    int32_t rotation = 0;               // degrees
    std::optional<int64_t> width;       // database units, from the port's cross section
    std::optional<std::string> port_type;
    std::optional<std::string> cross_section;  // only serves the width lookup

    bool operator==(const CellPort&) const = default;
};

// Exact structure name -> the cell's ports in metadata order; lists are
// never empty. Iteration follows first insertion, i.e. file order.
using CellPortMap = netlist::OrderedMap<std::string, std::vector<CellPort>>;

}  // namespace zarvo::gds
