/*
 * Decodes GDSII 8-byte reals by reading the seven fraction bytes big-endian and scaling by sixteen
 * to the unbiased exponent.
 */
#include "core/gds/gds_real.hpp"

#include <cmath>
#include <cstdint>

namespace zarvo::gds {

double decode_gds_real8(const unsigned char* bytes) {
    uint64_t fraction = 0;
    for (int i = 1; i < 8; ++i) fraction = (fraction << 8) | bytes[i];
    int exponent = (bytes[0] & 0x7f) - 64;
    // fraction / 2^56 * 16^exponent
    double value = std::ldexp(static_cast<double>(fraction), 4 * exponent - 56);
    // The first byte's top bit is the sign.
    return (bytes[0] & 0x80) ? -value : value;
}

}  // namespace zarvo::gds
