// An instance array: one instance standing for a grid of `columns` by `rows`
// copies of its component. The pitches are only kept and written back.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "netlist/json_value.hpp"
#include "netlist/number_format.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

// Why an array value did not read. `out_of_range`: the value is an array but
// holds a pitch beyond the 32-bit float range, which no array can keep (it
// would be infinite, and an infinite pitch reads back as no array at all).
struct ArrayReadError {
    std::string message;
    bool out_of_range = false;
};

struct Array {
    uint64_t columns = 1;
    uint64_t rows = 1;
    float column_pitch = 0.0f;
    float row_pitch = 0.0f;

    // Whether the array stands for more than one element (columns x rows > 1).
    bool expands() const { return columns >= 1 && rows >= 1 && (columns > 1 || rows > 1); }

    // From an object of the four fields (others skipped) or a sequence of up to
    // four values in field order; missing fields keep their defaults. A count
    // must be a non-negative integer, a pitch a number within the 32-bit float
    // range (rounded to the nearest 32-bit float). The first failing field
    // ends the read; a value of the wrong shape names "struct Array".
    static std::expected<Array, ArrayReadError> from_json_value(JsonValue value);

    // All four fields, always.
    void serialize(TextWriter& w) const;

    bool operator==(const Array&) const = default;
};

}  // namespace zarvo::netlist
