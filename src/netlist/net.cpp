/*
 * Reads and writes a Net, one connection between two instance ports. read_net takes a mapping with
 * p1 and p2 fields in either syntax, an empty plain YAML scalar that yields two empty ends, or a
 * JSON sequence whose elements fill p1 and then p2. Any other shape is a type error. Writing
 * always produces the mapping form with both ends as strings.
 */
#include "netlist/net.hpp"

namespace zarvo::netlist {

using namespace doc;

ReadResult<Net> read_net(const Document& d, NodeId id) {
    id = d.resolve(id);
    Net net;
    if (d.syntax == Syntax::Yaml && d.is_empty_plain(id)) return net;
    if (d.kind(id) == Kind::Mapping) {
        static constexpr std::array<std::string_view, 2> names{"p1", "p2"};
        auto r = read_fields(d, id, names, "field identifier",
                             [&](size_t field, NodeId value) -> ReadResult<void> {
                                 auto port = read_instance_port(d, value);
                                 if (!port) return std::unexpected(port.error());
                                 (field == 0 ? net.p1 : net.p2) = std::move(*port);
                                 return {};
                             });
        if (!r) return std::unexpected(r.error());
        return net;
    }
    if (d.syntax == Syntax::Json && d.kind(id) == Kind::Sequence) {
        // Sequences of zero or one element are accepted, leaving the missing ends empty.
        if (d[id].count > 2) {
            return std::unexpected(invalid_length(d, id, d[id].count, "struct Net with 2 elements"));
        }
        size_t i = 0;
        for (NodeId item : d.children(id)) {
            auto port = read_instance_port(d, item);
            if (!port) return std::unexpected(port.error());
            (i++ == 0 ? net.p1 : net.p2) = std::move(*port);
        }
        return net;
    }
    return std::unexpected(invalid_type(d, id, "struct Net"));
}

void write_net(TextWriter& w, const Net& net) {
    w.begin_mapping(2);
    w.key("p1");
    w.string(net.p1.to_string());
    w.key("p2");
    w.string(net.p2.to_string());
    w.end_mapping();
}

void write_nets_field(TextWriter& w, const std::vector<Net>& nets) {
    // The key itself is omitted for an empty list, not written as an empty sequence.
    if (nets.empty()) return;
    w.key("nets");
    w.begin_sequence(nets.size());
    for (const Net& net : nets) write_net(w, net);
    w.end_sequence();
}

}  // namespace zarvo::netlist
