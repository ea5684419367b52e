/*
 * Writes and reads the flat netlist records. ExtractedNetlist and NumberedNetlist both serialize
 * through write_netlist, which writes only the sections that are not empty and takes the nets
 * section as a callback, so each type writes its nets its own way. write_as sizes a TextWriter,
 * runs serialize and returns the finished text. Reading goes from text through parse_yaml or
 * parse_json to a Document, then read_extracted_netlist takes either a mapping of named fields or,
 * for JSON only, a sequence of up to three fields in order; read_field sends each field by index
 * to the section readers.
 */
#include "netlist/extracted_netlist.hpp"

namespace zarvo::netlist {

using namespace doc;

namespace {

// "instances", "nets", "ports", each only when not empty; `write_nets`
// writes the nets' list.
template <class WriteNets>
void write_netlist(TextWriter& w, const OrderedMap<std::string, std::string>& instances, size_t net_count,
                   const WriteNets& write_nets, const OrderedMap<std::string, InstancePort>& ports) {
    // Each bool adds 0 or 1, so the count is the number of sections written, e.g. instances and
    // ports without nets gives 2; write_nets must add its key only when net_count is not zero, or
    // the count no longer matches.
    w.begin_mapping(!instances.empty() + (net_count != 0) + !ports.empty());
    if (!instances.empty()) {
        w.key("instances");
        w.begin_mapping(instances.size());
        for (const auto& [name, component] : instances) {
            w.key(name);
            w.string(component);
        }
        w.end_mapping();
    }
    write_nets();
    if (!ports.empty()) {
        w.key("ports");
        w.begin_mapping(ports.size());
        for (const auto& [name, port] : ports) {
            w.key(name);
            w.string(port.to_string());
        }
        w.end_mapping();
    }
    w.end_mapping();
}

template <class Netlist>
Result<std::string> write_as(const Netlist& n, size_t net_count, OutputStyle style) {
    // About 40 bytes per net and 30 per map entry; growth handles the rest.
    TextWriter w(style, 128 + 40 * net_count + 30 * (n.instances.size() + n.ports.size()));
    n.serialize(w);
    return std::move(w).finish();
}

// A YAML key with nothing after it leaves the field at its default.
bool absent_in_yaml(const Document& d, NodeId id) {
    // Only an empty plain YAML scalar counts; a JSON null still goes on to the type check and
    // fails there.
    return d.syntax == Syntax::Yaml && d.is_empty_plain(id);
}

ReadResult<void> read_instances(const Document& d, NodeId id, ExtractedNetlist& out) {
    if (absent_in_yaml(d, id)) return {};
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "a map"));
    // A mapping's count holds keys and values both, so half of it is the number of entries.
    out.instances.reserve(d[id].count / 2);
    for (auto [key, value] : d.entries(id)) {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(name.error());
        auto component = read_text(d, value);
        if (!component) return std::unexpected(component.error());
        // A repeated instance name is not an error; the later entry is assigned over the earlier
        // one.
        out.instances.insert_or_assign(std::string(*name), std::string(*component));
    }
    return {};
}

ReadResult<void> read_nets(const Document& d, NodeId id, ExtractedNetlist& out) {
    if (absent_in_yaml(d, id)) return {};
    if (d.kind(id) != Kind::Sequence) return std::unexpected(invalid_type(d, id, "a sequence"));
    out.nets.reserve(d[id].count);
    for (NodeId item : d.children(id)) {
        auto net = read_net(d, item);
        if (!net) return std::unexpected(net.error());
        out.nets.push_back(std::move(*net));
    }
    return {};
}

ReadResult<void> read_ports(const Document& d, NodeId id, ExtractedNetlist& out) {
    if (absent_in_yaml(d, id)) return {};
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "a map"));
    out.ports.reserve(d[id].count / 2);
    for (auto [key, value] : d.entries(id)) {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(name.error());
        auto port = read_instance_port(d, value);
        if (!port) return std::unexpected(port.error());
        out.ports.insert_or_assign(std::string(*name), std::move(*port));
    }
    return {};
}

// The indices match the order of the names in read_extracted_netlist and the positions of a JSON
// sequence: 0 instances, 1 nets, anything else ports. Each value is resolved first, so an aliased
// section is read as its anchored node.
ReadResult<void> read_field(const Document& d, size_t field, NodeId value, ExtractedNetlist& out) {
    switch (field) {
        case 0: return read_instances(d, d.resolve(value), out);
        case 1: return read_nets(d, d.resolve(value), out);
        default: return read_ports(d, d.resolve(value), out);
    }
}

}  // namespace

void ExtractedNetlist::serialize(TextWriter& w) const {
    write_netlist(w, instances, nets.size(), [&] { write_nets_field(w, nets); }, ports);
}

Result<std::string> ExtractedNetlist::to_json() const { return write_as(*this, nets.size(), OutputStyle::JsonPretty); }
Result<std::string> ExtractedNetlist::to_json_compact() const {
    return write_as(*this, nets.size(), OutputStyle::JsonCompact);
}
Result<std::string> ExtractedNetlist::to_yaml() const { return write_as(*this, nets.size(), OutputStyle::Yaml); }

InstancePort NumberedNetlist::end_text(size_t k) const {
    const End& e = net_ends[k];
    // e.instance is a position, not a key, so it is reached by stepping from begin; both numbers
    // must be in range.
    return InstancePort{(instances.begin() + e.instance)->first, port_names[e.port]};
}

ExtractedNetlist NumberedNetlist::expanded() const {
    ExtractedNetlist out{instances, {}, ports};
    out.nets.reserve(net_count());
    // Ends are taken in pairs and a lone trailing end is dropped: 5 ends give nets from k = 0 and
    // k = 2 only.
    for (size_t k = 0; k + 1 < net_ends.size(); k += 2) out.nets.push_back(Net{end_text(k), end_text(k + 1)});
    return out;
}

void NumberedNetlist::serialize(TextWriter& w) const {
    // As write_nets_field writes them, each end's text made in one buffer.
    auto write_nets = [&] {
        // Returning here writes no key, which keeps write_netlist's count right when there are no
        // nets.
        if (net_ends.empty()) return;
        w.key("nets");
        w.begin_sequence(net_count());
        // One buffer is reused for every end; instance "u1" with port "a" is written as "u1,a".
        std::string text;
        auto end = [&](const End& e) {
            const std::string& instance = (instances.begin() + e.instance)->first;
            const std::string& port = port_names[e.port];
            text.assign(instance).append(1, ',').append(port);
            w.string(text);
        };
        for (size_t k = 0; k + 1 < net_ends.size(); k += 2) {
            w.begin_mapping(2);
            w.key("p1");
            end(net_ends[k]);
            w.key("p2");
            end(net_ends[k + 1]);
            w.end_mapping();
        }
        w.end_sequence();
    };
    write_netlist(w, instances, net_count(), write_nets, ports);
}

Result<std::string> NumberedNetlist::to_json() const { return write_as(*this, net_count(), OutputStyle::JsonPretty); }
Result<std::string> NumberedNetlist::to_json_compact() const {
    return write_as(*this, net_count(), OutputStyle::JsonCompact);
}
Result<std::string> NumberedNetlist::to_yaml() const { return write_as(*this, net_count(), OutputStyle::Yaml); }

ReadResult<ExtractedNetlist> read_extracted_netlist(const Document& d, NodeId id) {
    id = d.resolve(id);
    ExtractedNetlist out;
    // An empty YAML document, or a key with nothing after it, gives an empty netlist.
    if (absent_in_yaml(d, id)) return out;
    if (d.kind(id) == Kind::Mapping) {
        static constexpr std::array<std::string_view, 3> names{"instances", "nets", "ports"};
        auto r = read_fields(d, id, names, "field identifier",
                             [&](size_t field, NodeId value) { return read_field(d, field, value, out); });
        if (!r) return std::unexpected(r.error());
        return out;
    }
    if (d.syntax == Syntax::Json && d.kind(id) == Kind::Sequence) {
        // A shorter array leaves the later sections empty: two items fill instances and nets only.
        if (d[id].count > 3) {
            return std::unexpected(
                invalid_length(d, id, d[id].count, "struct ExtractedNetlist with 3 elements"));
        }
        size_t field = 0;
        for (NodeId item : d.children(id)) {
            auto r = read_field(d, field++, item, out);
            if (!r) return std::unexpected(r.error());
        }
        return out;
    }
    // Anything else, a YAML sequence included, is a type error.
    return std::unexpected(invalid_type(d, id, "struct ExtractedNetlist"));
}

ReadResult<ExtractedNetlist> extracted_netlist_from_yaml(std::string_view text) {
    auto d = parse_yaml(text);
    if (!d) return std::unexpected(d.error());
    return read_extracted_netlist(*d, d->root());
}

ReadResult<ExtractedNetlist> extracted_netlist_from_json(std::string_view text) {
    auto d = parse_json(text);
    if (!d) return std::unexpected(d.error());
    return read_extracted_netlist(*d, d->root());
}

}  // namespace zarvo::netlist
