// GDSII's excess-64 base-16 floating-point numbers.
#pragma once

namespace zarvo::gds {

// Decodes the 8-byte real at `bytes`: a sign bit, a 7-bit exponent of 16
// biased by 64 and a 56-bit fraction. Every bit pattern gives a finite value.
double decode_gds_real8(const unsigned char* bytes);

}  // namespace zarvo::gds
