/*
 * Reads and writes the document form of a GfNetlist. serialize emits one mapping through a
 * TextWriter in a fixed key order, and the to_yaml and to_json forms differ only in the output
 * style they pick. Reading walks the top mapping of a parsed Document and hands each key to
 * read_field, which builds that field in a local and assigns it only once the whole field has been
 * read. Unknown keys are kept in _extra as JSON values, and a key named "_extra" is skipped.
 * Top-level ports that name another top-level port are bound by bind_port_aliases, but only after
 * the whole port map has been read.
 */
#include "netlist/gf_netlist.hpp"

#include "netlist/expansion_limit.hpp"

#include <array>
#include <unordered_map>

namespace zarvo::netlist {

using namespace doc;

namespace {

// Real ports are written first and aliases after them. The declared size counts both, and an alias
// is written as the plain name of the port it stands for.
void write_ports(TextWriter& w, const OrderedMap<std::string, InstancePort>& ports,
                 const OrderedMap<std::string, std::string>& aliases) {
    w.begin_mapping(ports.size() + aliases.size());
    for (const auto& [name, port] : ports) {
        w.key(name);
        w.string(port.to_string());
    }
    for (const auto& [name, other] : aliases) {
        w.key(name);
        w.string(other);
    }
    w.end_mapping();
}

}  // namespace

void GfNetlist::serialize(TextWriter& w) const {
    // "instances" and "ports" are always written, which gives the 2. Each optional section counts
    // only when it is non-empty, so write_nets_field must emit its key exactly when nets is
    // non-empty for the declared size to match the keys written.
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
    write_ports(w, ports, port_aliases);
    if (!placements.empty()) {
        w.key("placements");
        w.begin_mapping(placements.size());
        for (const auto& [name, placement] : placements) {
            w.key(name);
            write_json_map(w, placement);
        }
        w.end_mapping();
    }
    // Unknown keys kept from reading come last, in the order they were read.
    for (const auto& [key, value] : _extra) {
        w.key(key);
        write_json_value(w, value);
    }
    w.end_mapping();
}

namespace {

Result<std::string> write_as(const GfNetlist& n, OutputStyle style) {
    // This is only an initial capacity: 256 bytes plus 60 per instance, net and connection. For
    // example, 10 instances, 5 nets and no connections reserve 256 + 900 = 1156 bytes. Routes and
    // placements are not counted.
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
    // A YAML key with nothing after it reads as an empty map. In JSON the node must be a real
    // mapping.
    if (empty_in_yaml(d, id)) return {};
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "a map"));
    // The first failing entry stops the read and its error is returned. Entries already passed on
    // stay in the caller's output.
    for (auto [key, value] : d.entries(id)) {
        ReadResult<void> r = on_entry(d.resolve(key), d.resolve(value));
        if (!r) return r;
    }
    return {};
}

ReadResult<void> read_port_map(const Document& d, NodeId id, GfNetlist& out, std::optional<std::string_view> netlist) {
    // Half the node's count is reserved as the number of entries, as for every mapping here. The
    // nets sequence, by contrast, reserves its count whole.
    out.ports.reserve(d[id].count / 2);
    // The alias list is rebuilt from this map alone.
    out.port_aliases.clear();
    std::unordered_set<std::string> aliases;
    std::unordered_map<std::string, NodeId> alias_values;  // for the position of an error
    auto r = read_map(d, id, [&](NodeId key, NodeId value) -> ReadResult<void> {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(std::move(name.error()));
        auto text = read_text(d, value);
        if (!text) return std::unexpected(std::move(text.error()));
        // A value naming a top-level port is stored for now with an empty instance, and its name
        // is marked as an alias. Its value node is kept so a later binding error can point at it.
        if (auto other = top_port_name(*text)) {
            out.ports.insert_or_assign(std::string(*name), InstancePort{{}, std::string(*other)});
            aliases.emplace(*name);
            alias_values.insert_or_assign(std::string(*name), value);
            return {};
        }
        auto port = read_instance_port(d, value);
        if (!port) return std::unexpected(std::move(port.error()));
        out.ports.insert_or_assign(std::string(*name), std::move(*port));
        // A later plain entry with the same name replaces an earlier alias. It must leave the
        // alias set, so the last value wins, as read_map promises.
        aliases.erase(std::string(*name));
        return {};
    });
    if (!r) return r;
    // Binding waits for the whole map, so an alias may name a port that appears after it.
    if (auto error = bind_port_aliases(out, aliases, netlist))
        return std::unexpected(error_at(d, alias_values.at(error->port), error->message));
    return {};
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

ReadResult<void> read_field(const Document& d, std::string_view key, NodeId value, GfNetlist& out,
                            std::optional<std::string_view> netlist) {
    if (key == "instances") {
        // Each field is read into a local, so a failure leaves out's earlier value of that field
        // untouched.
        OrderedMap<std::string, Instance> instances;
        instances.reserve(d[value].count / 2);
        uint64_t elements = 0;
        auto r = read_map(d, value, [&](NodeId k, NodeId v) -> ReadResult<void> {
            auto name = read_text(d, k);
            if (!name) return std::unexpected(std::move(name.error()));
            auto instance = read_instance(d, v);
            if (!instance) return std::unexpected(std::move(instance.error()));
            // An array that does not expand counts as one instance. The running total saturates at
            // the limit plus one. For example, with `elements` two below the limit and n = 5, 5
            // exceeds the remaining 2, the total becomes limit + 1, and the read fails at this
            // instance.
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
        // An empty YAML value gives no nets. Otherwise the value must be a sequence, read item by
        // item until the first bad net.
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
        // The ports are read into a scratch netlist because bind_port_aliases works on a netlist's
        // ports and port_aliases together. Only those two fields are taken from it.
        GfNetlist ports;
        if (auto r = read_port_map(d, value, ports, netlist); !r) return r;
        out.ports = std::move(ports.ports);
        out.port_aliases = std::move(ports.port_aliases);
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

// Each alias follows the chain of port names it points through until it reaches a port that is not
// an alias, and takes that port's InstancePort. For example, with a -> b, b -> c and c = "x,p", a
// binds to x,p after two lookups.
std::optional<PortAliasError> bind_port_aliases(GfNetlist& netlist, const std::unordered_set<std::string>& aliases,
                                                std::optional<std::string_view> netlist_name) {
    if (aliases.empty()) return std::nullopt;
    auto port_of = [&](const std::string& port) {
        return "port '" + port + "' of " +
               (netlist_name ? "netlist '" + std::string(*netlist_name) + "'" : std::string("the netlist"));
    };
    auto& ports = netlist.ports;
    // Each is followed through the others as read, then all are bound;
    // nothing where the chain ends at a name that is not a port of the map.
    std::vector<std::pair<std::string, std::optional<InstancePort>>> bound;
    for (const auto& [name, value] : ports) {
        if (!aliases.contains(name)) continue;
        const std::string* other = &value.port;
        std::optional<InstancePort> found;
        for (size_t steps = 0;; ++steps) {
            if (other->empty()) {
                return PortAliasError{name, port_of(name) + " is bound to '" + value.port +
                                                "', which names neither an instance port ('instance,port') nor "
                                                "another top-level port"};
            }
            // A chain that never repeats passes at most as many aliases as there are. For example,
            // with the two aliases a -> b and b -> a, the walk reaches step 2 and reports a loop.
            if (steps == aliases.size()) {
                return PortAliasError{name, port_of(name) + " is bound to '" + value.port +
                                                "', and through the ports it names back to a port already passed: "
                                                "none of them is bound to an instance port ('instance,port')"};
            }
            auto next = ports.find(*other);
            // A chain that ends at a name that is not in the map leaves `found` empty, and the
            // alias is kept as an alias.
            if (next == ports.end()) break;
            if (!aliases.contains(*other)) {
                found = next->second;
                break;
            }
            other = &next->second.port;
        }
        bound.emplace_back(name, std::move(found));
    }
    for (auto& [name, found] : bound) {
        auto at = ports.find(name);
        if (found) {
            at.value() = std::move(*found);
        } else {
            // An unbound alias moves to port_aliases with the name it points at and leaves the
            // ports map, so the ports map then holds only instance ports.
            netlist.port_aliases.insert_or_assign(name, std::move(at.value().port));
            ports.erase(at);
        }
    }
    return std::nullopt;
}

// All three forms share write_as and differ only in the output style.
Result<std::string> GfNetlist::to_yaml() const { return write_as(*this, OutputStyle::Yaml); }
Result<std::string> GfNetlist::to_json() const { return write_as(*this, OutputStyle::JsonPretty); }
Result<std::string> GfNetlist::to_json_compact() const { return write_as(*this, OutputStyle::JsonCompact); }

ReadResult<GfNetlist> read_gf_netlist(const Document& d, NodeId id, std::optional<std::string_view> netlist) {
    id = d.resolve(id);
    GfNetlist out;
    // An empty YAML document reads as an empty netlist.
    if (empty_in_yaml(d, id)) return out;
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "Could not deserialize netlist"));
    for (auto [key, value] : d.entries(id)) {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(std::move(name.error()));
        // Fields are applied in document order. A repeated top-level key reads its field again and
        // replaces the earlier value.
        if (auto r = read_field(d, *name, d.resolve(value), out, netlist); !r)
            return std::unexpected(std::move(r.error()));
    }
    return out;
}

ReadResult<GfNetlist> gf_netlist_from_yaml(std::string_view text) {
    auto d = parse_yaml(text);
    if (!d) return std::unexpected(std::move(d.error()));
    // A YAML text holding no document at all is refused here. The JSON path has no such check.
    if (d->no_document) return std::unexpected(std::string("EOF while parsing a value"));
    return read_gf_netlist(*d, d->root());
}

ReadResult<GfNetlist> gf_netlist_from_json(std::string_view text) {
    auto d = parse_json(text);
    if (!d) return std::unexpected(std::move(d.error()));
    return read_gf_netlist(*d, d->root());
}

}  // namespace zarvo::netlist
