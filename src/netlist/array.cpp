/*
 * Reads an instance array from a parsed JSON value and writes it back out. from_json_value accepts
 * either an object keyed by field name or a positional sequence, and sends each value to
 * set_field. set_field picks a count or pitch converter by the field's index in kFieldNames. Any
 * converter's error is returned unchanged to the caller.
 */
#include "netlist/array.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "netlist/number_format.hpp"

namespace zarvo::netlist {

namespace {

// Builds the shared wrong-shape message, for example "invalid type: <described value>, expected
// u64".
ArrayReadError expected_error(const JsonValue& v, const char* expected) {
    return {"invalid type: " + describe_json_value(v) + ", expected " + expected};
}

// Accepts an unsigned integer, or a signed one that is not negative; -1 or 2.5 fails with
// "expected u64".
std::expected<uint64_t, ArrayReadError> to_count(const JsonValue& v) {
    if (auto* u = std::get_if<uint64_t>(&v.value)) return *u;
    if (auto* i = std::get_if<int64_t>(&v.value); i && *i >= 0) return static_cast<uint64_t>(*i);
    return std::unexpected(expected_error(v, "u64"));
}

// Integers are converted straight to float, so large ones round. Doubles go through nearest_f32,
// and only a result that comes out infinite is refused, with out_of_range set.
std::expected<float, ArrayReadError> to_pitch(const JsonValue& v, std::string_view name) {
    if (auto* u = std::get_if<uint64_t>(&v.value)) return static_cast<float>(*u);
    if (auto* i = std::get_if<int64_t>(&v.value)) return static_cast<float>(*i);
    if (auto* f = std::get_if<double>(&v.value)) {
        float pitch = nearest_f32(*f);
        if (std::isinf(pitch)) {
            return std::unexpected(ArrayReadError{
                std::string(name) + " " + format_f64(*f) + " is beyond the range of a 32-bit float", true});
        }
        return pitch;
    }
    return std::unexpected(expected_error(v, "f32"));
}

// The index of a name here is its field number: 0 and 1 are counts and 2 and 3 are pitches. Both
// set_field and the positional read depend on this order.
constexpr std::string_view kFieldNames[] = {"columns", "rows", "column_pitch", "row_pitch"};

std::expected<void, ArrayReadError> set_field(Array& a, size_t field, const JsonValue& v) {
    if (field < 2) {
        auto count = to_count(v);
        if (!count) return std::unexpected(std::move(count.error()));
        (field == 0 ? a.columns : a.rows) = *count;
    } else {
        auto pitch = to_pitch(v, kFieldNames[field]);
        if (!pitch) return std::unexpected(std::move(pitch.error()));
        (field == 2 ? a.column_pitch : a.row_pitch) = *pitch;
    }
    return {};
}

}  // namespace

// In an object every member is checked against the four names, so when a key repeats, the last
// value wins. Members matching no name are passed over.
std::expected<Array, ArrayReadError> Array::from_json_value(JsonValue value) {
    Array a;
    if (const JsonObject* object = value.as_object()) {
        for (const JsonMember& m : *object) {
            for (size_t field = 0; field < 4; ++field) {
                if (m.key != kFieldNames[field]) continue;
                if (auto r = set_field(a, field, m.value); !r) return std::unexpected(std::move(r.error()));
                break;
            }
        }
        return a;
    }
    // Positional values fill fields in order. For example, [3, 2] sets columns to 3 and rows to 2,
    // and both pitches stay 0.
    if (const JsonArray* items = value.as_array()) {
        if (items->size() > 4) {
            return std::unexpected(ArrayReadError{"invalid length " + std::to_string(items->size()) +
                                                  ", expected struct Array with 4 elements"});
        }
        for (size_t field = 0; field < items->size(); ++field) {
            if (auto r = set_field(a, field, (*items)[field]); !r) return std::unexpected(std::move(r.error()));
        }
        return a;
    }
    return std::unexpected(expected_error(value, "struct Array"));
}

void Array::serialize(TextWriter& w) const {
    // The mapping is declared with four entries, matching the four key/value pairs written below.
    w.begin_mapping(4);
    w.key("columns");
    w.u64(columns);
    w.key("rows");
    w.u64(rows);
    w.key("column_pitch");
    w.f32(column_pitch);
    w.key("row_pitch");
    w.f32(row_pitch);
    w.end_mapping();
}

}  // namespace zarvo::netlist
