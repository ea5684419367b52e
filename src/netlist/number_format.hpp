// Shortest decimal texts that read back as the same floating-point value.
#pragma once

#include <string>

namespace zarvo::netlist {

// "0.1", "10.0", "1e20", "1.5e-7", "-0.0": the shortest digits, laid out in
// positional form for moderate exponents and as d.ddde±x otherwise. The value
// must be finite.
std::string format_f64(double value);
// The same for a 32-bit float: 0.1f gives "0.1", not its 64-bit widening.
// Read back as a 64-bit float and rounded to 32 bits, it gives the value.
std::string format_f32(float value);

// The nearest 32-bit float, halves to even; beyond the range, an infinity.
float nearest_f32(double value);

}  // namespace zarvo::netlist
