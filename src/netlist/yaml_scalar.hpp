// What a plain YAML scalar means under the YAML 1.2 core schema.
#pragma once

#include <cstdint>
#include <string_view>

namespace zarvo::netlist::doc {

struct PlainScalar {
    enum class Type : uint8_t { Null, Bool, UInt, Int, Float, String } type = Type::String;
    bool b = false;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;  // may be infinite or NaN (".inf", ".nan")
};

// Resolves a plain scalar's text. Integers that do not fit 64 bits are read
// as floats; non-negative integers are always UInt, negative ones Int.
PlainScalar resolve_plain_scalar(std::string_view text);

}  // namespace zarvo::netlist::doc
