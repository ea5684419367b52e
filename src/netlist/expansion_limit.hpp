// A bound on how many instances arrays and hierarchies may expand to. A few
// bytes of netlist can ask for billions of array elements or an exponential
// number of flattened instances; past this bound the work is refused with an
// error instead of exhausting memory.
#pragma once

#include <cstdint>

#include "netlist/array.hpp"

namespace zarvo::netlist {

inline constexpr uint64_t kMaxExpandedInstances = 50'000'000;

// columns x rows, saturating instead of overflowing.
inline uint64_t array_elements(const Array& a) {
    if (a.columns != 0 && a.rows > UINT64_MAX / a.columns) return UINT64_MAX;
    return a.columns * a.rows;
}

}  // namespace zarvo::netlist
