#include "netlist/gf_netlist.hpp"

#include "netlist/expansion_limit.hpp"

#include <array>

namespace zarvo::netlist {

using namespace doc;

namespace {

void write_ports(TextWriter& w, const OrderedMap<std::string, InstancePort>& ports) {
    w.begin_mapping(ports.size());
    for (const auto& [name, port] : ports) {
        w.key(name);
        w.string(port.to_string());
    }
    w.end_mapping();
}

}  // namespace

void GfNetlist::serialize(TextWriter& w) const {
    w.begin_mapping(2 + !connections.empty() + !routes.empty() + !nets.empty() + !placements.empty() +
                    _extra.size());
    w.key("instances");
    w.begin_mapping(instances.size());
    for (const auto& [name, instance] : instances) {
        w.key(name);
        instance.serialize(w);
    }
    w.end_mapping();
    if (!connections.empty()) {
        w.key("connections");
        w.begin_mapping(connections.size());
        for (const auto& [from, to] : connections) {
            w.key(from.to_string());
            w.string(to.to_string());
        }
        w.end_mapping();
    }
    if (!routes.empty()) {
        w.key("routes");
        w.begin_mapping(routes.size());
        for (const auto& [name, bundle] : routes) {
            w.key(name);
            bundle.serialize(w);
        }
        w.end_mapping();
    }
    write_nets_field(w, nets);
    w.key("ports");
    write_ports(w, ports);
    if (!placements.empty()) {
        w.key("placements");
        w.begin_mapping(placements.size());
        for (const auto& [name, placement] : placements) {
            w.key(name);
            write_json_map(w, placement);
        }
        w.end_mapping();
    }
    for (const auto& [key, value] : _extra) {
        w.key(key);
        write_json_value(w, value);
    }
    w.end_mapping();
}

namespace {

Result<std::string> write_as(const GfNetlist& n, OutputStyle style) {
    TextWriter w(style, 256 + 60 * (n.instances.size() + n.nets.size() + n.connections.size()));
    n.serialize(w);
    return std::move(w).finish();
}

// In YAML a key with nothing after it stands for an empty map or list.
bool empty_in_yaml(const Document& d, NodeId id) {
    return d.syntax == Syntax::Yaml && d.is_empty_plain(id);
}

// A mapping read entry by entry; a repeated key keeps its first position
// and takes its last value.
template <class F>
ReadResult<void> read_map(const Document& d, NodeId id, F&& on_entry) {
    if (empty_in_yaml(d, id)) return {};
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "a map"));
    for (auto [key, value] : d.entries(id)) {
        ReadResult<void> r = on_entry(d.resolve(key), d.resolve(value));
        if (!r) return r;
    }
    return {};
}

ReadResult<void> read_port_map(const Document& d, NodeId id, OrderedMap<std::string, InstancePort>& out) {
    out.reserve(d[id].count / 2);
    return read_map(d, id, [&](NodeId key, NodeId value) -> ReadResult<void> {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(std::move(name.error()));
        auto port = read_instance_port(d, value);
        if (!port) return std::unexpected(std::move(port.error()));
        out.insert_or_assign(std::string(*name), std::move(*port));
        return {};
    });
}

ReadResult<void> read_connections(const Document& d, NodeId id,
                                  OrderedMap<InstancePort, InstancePort>& out) {
    out.reserve(d[id].count / 2);
    return read_map(d, id, [&](NodeId key, NodeId value) -> ReadResult<void> {
        auto from = read_instance_port(d, key);
        if (!from) return std::unexpected(std::move(from.error()));
        auto to = read_instance_port(d, value);
        if (!to) return std::unexpected(std::move(to.error()));
        out.insert_or_assign(std::move(*from), std::move(*to));
        return {};
    });
}

ReadResult<void> read_settings_map(const Document& d, NodeId id, OrderedMap<std::string, JsonValue>& out) {
    out.reserve(d[id].count / 2);
    return read_map(d, id, [&](NodeId key, NodeId value) -> ReadResult<void> {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(std::move(name.error()));
        auto setting = read_json_value(d, value);
        if (!setting) return std::unexpected(std::move(setting.error()));
        out.insert_or_assign(std::string(*name), std::move(*setting));
        return {};
    });
}

ReadResult<void> read_field(const Document& d, std::string_view key, NodeId value, GfNetlist& out) {
    if (key == "instances") {
        OrderedMap<std::string, Instance> instances;
        instances.reserve(d[value].count / 2);
        uint64_t elements = 0;
        auto r = read_map(d, value, [&](NodeId k, NodeId v) -> ReadResult<void> {
            auto name = read_text(d, k);
            if (!name) return std::unexpected(std::move(name.error()));
            auto instance = read_instance(d, v);
            if (!instance) return std::unexpected(std::move(instance.error()));
            uint64_t n = instance->array && instance->array->expands() ? array_elements(*instance->array) : 1;
            elements = n > kMaxExpandedInstances - elements ? kMaxExpandedInstances + 1 : elements + n;
            if (elements > kMaxExpandedInstances) {
                return std::unexpected(error_at(d, v, "the instances expand to more than " +
                                                          std::to_string(kMaxExpandedInstances) +
                                                          " array elements"));
            }
            instances.insert_or_assign(std::string(*name), std::move(*instance));
            return {};
        });
        if (!r) return r;
        out.instances = std::move(instances);
    } else if (key == "connections") {
        OrderedMap<InstancePort, InstancePort> connections;
        if (auto r = read_connections(d, value, connections); !r) return r;
        out.connections = std::move(connections);
    } else if (key == "routes") {
        OrderedMap<std::string, Bundle> routes;
        routes.reserve(d[value].count / 2);
        auto r = read_map(d, value, [&](NodeId k, NodeId v) -> ReadResult<void> {
            auto name = read_text(d, k);
            if (!name) return std::unexpected(std::move(name.error()));
            auto bundle = read_bundle(d, v);
            if (!bundle) return std::unexpected(std::move(bundle.error()));
            routes.insert_or_assign(std::string(*name), std::move(*bundle));
            return {};
        });
        if (!r) return r;
        out.routes = std::move(routes);
    } else if (key == "nets") {
        std::vector<Net> nets;
        if (!empty_in_yaml(d, value)) {
            if (d.kind(value) != Kind::Sequence) return std::unexpected(invalid_type(d, value, "a sequence"));
            nets.reserve(d[value].count);
            for (NodeId item : d.children(value)) {
                auto net = read_net(d, item);
                if (!net) return std::unexpected(std::move(net.error()));
                nets.push_back(std::move(*net));
            }
        }
        out.nets = std::move(nets);
    } else if (key == "ports") {
        OrderedMap<std::string, InstancePort> ports;
        if (auto r = read_port_map(d, value, ports); !r) return r;
        out.ports = std::move(ports);
    } else if (key == "placements") {
        OrderedMap<std::string, Placement> placements;
        placements.reserve(d[value].count / 2);
        auto r = read_map(d, value, [&](NodeId k, NodeId v) -> ReadResult<void> {
            auto name = read_text(d, k);
            if (!name) return std::unexpected(std::move(name.error()));
            Placement placement;
            if (auto s = read_settings_map(d, v, placement); !s) return s;
            placements.insert_or_assign(std::string(*name), std::move(placement));
            return {};
        });
        if (!r) return r;
        out.placements = std::move(placements);
    } else if (key != "_extra") {
        auto extra = read_json_value(d, value);
        if (!extra) return std::unexpected(std::move(extra.error()));
        out._extra.insert_or_assign(std::string(key), std::move(*extra));
    }
    return {};
}

}  // namespace

Result<std::string> GfNetlist::to_yaml() const { return write_as(*this, OutputStyle::Yaml); }
Result<std::string> GfNetlist::to_json() const { return write_as(*this, OutputStyle::JsonPretty); }
Result<std::string> GfNetlist::to_json_compact() const { return write_as(*this, OutputStyle::JsonCompact); }

ReadResult<GfNetlist> read_gf_netlist(const Document& d, NodeId id) {
    id = d.resolve(id);
    GfNetlist out;
    if (empty_in_yaml(d, id)) return out;
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "Could not deserialize netlist"));
    for (auto [key, value] : d.entries(id)) {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(std::move(name.error()));
        if (auto r = read_field(d, *name, d.resolve(value), out); !r) return std::unexpected(std::move(r.error()));
    }
    return out;
}

ReadResult<GfNetlist> gf_netlist_from_yaml(std::string_view text) {
    auto d = parse_yaml(text);
    if (!d) return std::unexpected(std::move(d.error()));
    if (d->no_document) return std::unexpected(std::string("EOF while parsing a value"));
    return read_gf_netlist(*d, d->root());
}

ReadResult<GfNetlist> gf_netlist_from_json(std::string_view text) {
    auto d = parse_json(text);
    if (!d) return std::unexpected(std::move(d.error()));
    return read_gf_netlist(*d, d->root());
}

}  // namespace zarvo::netlist
