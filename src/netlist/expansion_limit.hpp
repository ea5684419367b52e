// A bound on how many instances arrays and hierarchies may expand to. A few
// bytes of netlist can ask for billions of array elements or an exponential
// number of flattened instances; past this bound the work is refused with an
// error instead of exhausting memory. Layout loading uses the same figure.
#pragma once

#include <cstdint>

#include "netlist/array.hpp"

namespace zarvo::netlist {

inline constexpr uint64_t kMaxExpandedInstances = 20'000'000;

// Sums and products of counts and sizes that saturate instead of
// overflowing: past 64 bits they exceed every bound anyway.
inline uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// columns x rows, saturating instead of overflowing.
inline uint64_t array_elements(const Array& a) {
    if (a.columns != 0 && a.rows > UINT64_MAX / a.columns) return UINT64_MAX;
    return a.columns * a.rows;
}

}  // namespace zarvo::netlist
