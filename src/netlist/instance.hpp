// One entry of a GDSFactory netlist's `instances` map.
#pragma once

#include <optional>
#include <string>

#include "netlist/array.hpp"
#include "netlist/document.hpp"
#include "netlist/json_value.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/record_reader.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::netlist {

struct Instance {
    std::string component;
    // Read from a document, in ascending key order; built ones keep their order.
    OrderedMap<std::string, JsonValue> settings;
    std::optional<Array> array;
    bool virtual_ = false;  // the "virtual" key

    // "component", "settings" (also when empty), "array" when present,
    // "virtual" only when true.
    void serialize(TextWriter& w) const;

    bool operator==(const Instance& o) const {
        return component == o.component && settings == o.settings && array == o.array &&
               virtual_ == o.virtual_;
    }
};

// An instance from its generic value: a string is the component alone; an
// object needs a string "component" ("missing field `component`"), takes
// "settings" as an object ("Invalid data format for settings"), an "array"
// that converts (one that does not is dropped silently) and a boolean
// "virtual"; other keys are dropped. Anything else fails with
// "Invalid data format for Instance".
std::expected<Instance, std::string> instance_from_json_value(JsonValue value);

// Reads the node as a generic value, then as above; errors carry the position.
doc::ReadResult<Instance> read_instance(const doc::Document& d, doc::NodeId id);

}  // namespace zarvo::netlist
