/*
 * Reads and writes a route bundle. read_bundle resolves aliases and accepts a mapping, handled by
 * read_fields with one callback per known key. A JSON sequence is also accepted and read by
 * position. Both paths go through read_field, which uses the field index to choose between the
 * links reader, a text read for the strategy, and the settings reader.
 */
#include "netlist/bundle.hpp"

#include <array>

namespace zarvo::netlist {

using namespace doc;

std::string default_routing_strategy() { return "route_bundle"; }

// Each link is written as one mapping entry from the source port's text to the target port's text.
// Settings go out as a JSON map.
void Bundle::serialize(TextWriter& w) const {
    w.begin_mapping(3);
    w.key("links");
    w.begin_mapping(links.size());
    for (const auto& [source, target] : links) {
        w.key(source.to_string());
        w.string(target.to_string());
    }
    w.end_mapping();
    w.key("routing_strategy");
    w.string(routing_strategy);
    w.key("settings");
    write_json_map(w, settings);
    w.end_mapping();
}

namespace {

// Only YAML treats an empty plain scalar as absent. In JSON the same node fails the map check that
// follows.
bool empty_in_yaml(const Document& d, NodeId id) {
    return d.syntax == Syntax::Yaml && d.is_empty_plain(id);
}

ReadResult<void> read_links(const Document& d, NodeId id, Bundle& out) {
    if (empty_in_yaml(d, id)) return {};
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "a map"));
    // A mapping node counts its keys and values as separate children, so half of count is the
    // number of entries.
    out.links.reserve(d[id].count / 2);
    for (auto [key, value] : d.entries(id)) {
        auto source = read_instance_port(d, key);
        if (!source) return std::unexpected(std::move(source.error()));
        auto target = read_instance_port(d, value);
        if (!target) return std::unexpected(std::move(target.error()));
        // When a source appears twice, insert_or_assign lets the later target overwrite the
        // earlier one.
        out.links.insert_or_assign(std::move(*source), std::move(*target));
    }
    return {};
}

ReadResult<void> read_settings(const Document& d, NodeId id, Bundle& out) {
    if (empty_in_yaml(d, id)) return {};
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "a map"));
    out.settings.reserve(d[id].count / 2);
    for (auto [key, value] : d.entries(id)) {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(std::move(name.error()));
        auto setting = read_json_value(d, value);
        if (!setting) return std::unexpected(std::move(setting.error()));
        // A setting name that repeats keeps its last value, just as links do.
        out.settings.insert_or_assign(std::string(*name), std::move(*setting));
    }
    return {};
}

// Field numbers follow the names array in read_bundle and the JSON sequence order: 0 is links, 1
// is the strategy, anything else is settings.
ReadResult<void> read_field(const Document& d, size_t field, NodeId value, Bundle& out) {
    // Resolving first means an alias is type-checked as the node it refers to.
    value = d.resolve(value);
    switch (field) {
        case 0: return read_links(d, value, out);
        case 1: {
            auto text = read_text(d, value);
            if (!text) return std::unexpected(std::move(text.error()));
            out.routing_strategy.assign(*text);
            return {};
        }
        default: return read_settings(d, value, out);
    }
}

}  // namespace

ReadResult<Bundle> read_bundle(const Document& d, NodeId id) {
    id = d.resolve(id);
    Bundle out;
    if (empty_in_yaml(d, id)) return out;
    if (d.kind(id) == Kind::Mapping) {
        static constexpr std::array<std::string_view, 3> names{"links", "routing_strategy", "settings"};
        auto r = read_fields(d, id, names, "field identifier",
                             [&](size_t field, NodeId value) { return read_field(d, field, value, out); });
        if (!r) return std::unexpected(std::move(r.error()));
        return out;
    }
    // Only JSON accepts the positional form; a YAML sequence falls through to the invalid-type
    // error.
    if (d.syntax == Syntax::Json && d.kind(id) == Kind::Sequence) {
        if (d[id].count > 3) {
            return std::unexpected(invalid_length(d, id, d[id].count, "struct Bundle with 3 elements"));
        }
        size_t field = 0;
        for (NodeId item : d.children(id)) {
            // Items map to fields by position, so the second item always sets the routing
            // strategy.
            auto r = read_field(d, field++, item, out);
            if (!r) return std::unexpected(std::move(r.error()));
        }
        return out;
    }
    return std::unexpected(invalid_type(d, id, "struct Bundle"));
}

}  // namespace zarvo::netlist
