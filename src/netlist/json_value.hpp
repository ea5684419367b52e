// The generic JSON value: what instance settings, placements, unknown
// top-level netlist keys and route settings hold.
//
// Numbers keep their kind as read (unsigned, signed, float); objects hold each
// key once, in ascending order of the keys' UTF-8 bytes, so every stored
// object is written with sorted keys. A float is always finite: a non-finite
// one read from YAML (".inf", ".nan") becomes null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "netlist/document.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/record_reader.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
// Unique keys in ascending byte order; build one with make_json_object.
using JsonObject = std::vector<JsonMember>;

struct JsonValue {
    // Null by default (the first alternative). No initialiser: it would need
    // JsonMember complete, which it is not yet here.
    std::variant<std::nullptr_t, bool, uint64_t, int64_t, double, std::string, JsonArray, JsonObject> value;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
    const bool* as_bool() const { return std::get_if<bool>(&value); }
    const std::string* as_string() const { return std::get_if<std::string>(&value); }
    const JsonArray* as_array() const { return std::get_if<JsonArray>(&value); }
    const JsonObject* as_object() const { return std::get_if<JsonObject>(&value); }
    // Any number as a 64-bit float; nothing for every other kind.
    std::optional<double> as_number() const;

    bool operator==(const JsonValue&) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;

    bool operator==(const JsonMember&) const = default;
};

inline bool JsonValue::operator==(const JsonValue& other) const { return value == other.value; }

// Sorts the members by key (byte order) and keeps the last of repeated keys.
JsonObject make_json_object(std::vector<JsonMember> members);
// The member's value, or nullptr.
const JsonValue* find_member(const JsonObject& object, std::string_view key);

// What the value is, as error messages name it: "null", "integer `3`",
// "string \"x\"", "sequence", "map".
std::string describe_json_value(const JsonValue& value);

// Reads any node as a generic value. YAML plain scalars resolve by the
// YAML 1.2 core schema; quoted, block and tagged scalars are strings; a
// mapping key may be any scalar, taken as written. Nesting reached through
// aliases is bounded like the document's own.
doc::ReadResult<JsonValue> read_json_value(const doc::Document& d, doc::NodeId id);

// Objects come out in their (sorted) order.
void write_json_value(TextWriter& w, const JsonValue& value);

// A map of named values (instance or route settings, a placement), in map order.
void write_json_map(TextWriter& w, const OrderedMap<std::string, JsonValue>& values);

}  // namespace zarvo::netlist
