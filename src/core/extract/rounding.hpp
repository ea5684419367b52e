// The integer conversions that placement and port matching share.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace zarvo::extract {

// Truncates toward zero, saturating at the 64-bit range; NaN gives 0.
inline int64_t to_int64_saturating(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Nearest integer, halves away from zero, saturating.
inline int64_t round_to_int64(double v) { return to_int64_saturating(std::round(v)); }

// Micrometres to the nearest integer nanometre.
inline int64_t to_nanometres(double micrometres) { return round_to_int64(micrometres * 1000.0); }

// |n| > tolerance with the magnitude taken exactly (|INT64_MIN| does not wrap);
// a negative tolerance is exceeded by everything.
inline bool exceeds_tolerance(int64_t n, int64_t tolerance) {
    if (tolerance < 0) return true;
    uint64_t magnitude = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    return magnitude > static_cast<uint64_t>(tolerance);
}

}  // namespace zarvo::extract
