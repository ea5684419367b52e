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
    // Degrees. A port at a non-right angle (kfactory's 'dcplx_trans') keeps
    // the nearest whole degree: matching allows just under a degree between
    // opposite directions, and two ports that face each other exactly still
    // do after rounding (each error lies in (-0.5, 0.5], so the two never
    // differ by a whole degree).
    int32_t rotation = 0;
    std::optional<int64_t> width;       // database units, from the port's cross section
    std::optional<std::string> port_type;
    std::optional<std::string> cross_section;  // only serves the width lookup
    // kfactory's port number, the N of "kfactory:ports:N"; absent when it
    // does not convert.
    std::optional<uint64_t> index;

    bool operator==(const CellPort&) const = default;
};

// Exact structure name -> the cell's ports in kfactory's order (by `index`,
// see read_context_info); lists are never empty. Iteration follows first
// insertion, i.e. file order.
using CellPortMap = netlist::OrderedMap<std::string, std::vector<CellPort>>;

}  // namespace zarvo::gds
