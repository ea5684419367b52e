// Hash mixing for the keys of our own hash tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvo::netlist {

// 2^64 divided by the golden ratio: as a multiplier it spreads neighbouring
// integers over all bits; as an addend it keeps a combined hash off zero.
inline constexpr uint64_t kGoldenRatio64 = 0x9e3779b97f4a7c15ULL;

// The hash of a key of several parts: the running `seed` with one more
// part's hash mixed in (the Boost formula).
constexpr size_t hash_combine(size_t seed, size_t value) noexcept {
    return seed ^ (value + kGoldenRatio64 + (seed << 6) + (seed >> 2));
}

}  // namespace zarvo::netlist
