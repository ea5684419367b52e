/*
 * Converts instances between document nodes and the Instance struct. Reading takes the node as a
 * generic JsonValue first, then moves strings and setting values out of that owned value.
 * read_instance adds the node's position to the bare messages that instance_from_json_value
 * returns, and serialize writes the mapping back through TextWriter.
 */
#include "netlist/instance.hpp"

namespace zarvo::netlist {

using namespace doc;

void Instance::serialize(TextWriter& w) const {
    // The declared count is 2 plus one for each optional key written below, since each bool adds 0
    // or 1: an instance with an array and virtual_ true declares 4 entries.
    w.begin_mapping(2 + array.has_value() + virtual_);
    w.key("component");
    w.string(component);
    w.key("settings");
    write_json_map(w, settings);
    if (array) {
        w.key("array");
        array->serialize(w);
    }
    if (virtual_) {
        w.key("virtual");
        w.boolean(true);
    }
    w.end_mapping();
}

std::expected<Instance, std::string> instance_from_json_value(JsonValue value) {
    Instance out;
    // The string shorthand gives only the component: settings stay empty, there is no array and
    // the instance is not virtual.
    if (std::string* component = std::get_if<std::string>(&value.value)) {
        out.component = std::move(*component);
        return out;
    }
    JsonObject* object = std::get_if<JsonObject>(&value.value);
    if (!object) return std::unexpected(std::string("Invalid data format for Instance"));
    JsonValue* component = nullptr;
    JsonValue* settings = nullptr;
    JsonValue* array = nullptr;
    JsonValue* is_virtual = nullptr;
    // A repeated key overwrites its pointer, so the last occurrence wins; any key other than these
    // four is dropped.
    for (JsonMember& m : *object) {
        if (m.key == "component") component = &m.value;
        else if (m.key == "settings") settings = &m.value;
        else if (m.key == "array") array = &m.value;
        else if (m.key == "virtual") is_virtual = &m.value;
    }
    // A missing "component" and a non-string "component" give the same message.
    std::string* name = component ? std::get_if<std::string>(&component->value) : nullptr;
    if (!name) return std::unexpected(std::string("missing field `component`"));
    out.component = std::move(*name);
    if (settings) {
        JsonObject* entries = std::get_if<JsonObject>(&settings->value);
        if (!entries) return std::unexpected(std::string("Invalid data format for settings"));
        out.settings.reserve(entries->size());
        // insert_or_assign keeps the last value when a settings key repeats.
        for (JsonMember& m : *entries) out.settings.insert_or_assign(std::move(m.key), std::move(m.value));
    }
    if (array) {
        // An array value that does not read leaves the instance without one,
        // except a pitch no array can keep: dropping the array for it would
        // silently turn the grid into a single instance.
        auto converted = Array::from_json_value(std::move(*array));
        if (converted) out.array = *converted;
        else if (converted.error().out_of_range) return std::unexpected(std::move(converted.error().message));
    }
    if (is_virtual) {
        // A "virtual" that is not a boolean is ignored, so virtual_ stays false.
        if (const bool* b = is_virtual->as_bool()) out.virtual_ = *b;
    }
    return out;
}

ReadResult<Instance> read_instance(const Document& d, NodeId id) {
    // The node is resolved once, so the value read and the position error_at reports come from the
    // same node.
    id = d.resolve(id);
    auto value = read_json_value(d, id);
    if (!value) return std::unexpected(std::move(value.error()));
    auto instance = instance_from_json_value(std::move(*value));
    if (!instance) return std::unexpected(error_at(d, id, instance.error()));
    return std::move(*instance);
}

}  // namespace zarvo::netlist
