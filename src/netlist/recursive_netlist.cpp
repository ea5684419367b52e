/*
 * Writes a map of named netlists as YAML, pretty JSON or compact JSON through one TextWriter path,
 * and reads such a map back. Writing emits one key per component, followed by that netlist's own
 * serialization. Reading from a tree needs a mapping whose keys are texts, and hands each value
 * with its name to read_gf_netlist. JSON text first goes to read_recursive_netlist_direct; only
 * when that gives nothing is it parsed into a tree and read here, so the tree reader decides the
 * exact error.
 */
#include "netlist/recursive_netlist.hpp"

#include "netlist/interrupt.hpp"

#include "netlist/json_netlist_reader.hpp"

namespace zarvo::netlist {

using namespace doc;

void serialize_recursive_netlist(TextWriter& w, const RecursiveNetlist& netlists) {
    w.begin_mapping(netlists.size());
    for (const auto& [name, netlist] : netlists) {
        w.key(name);
        netlist.serialize(w);
    }
    w.end_mapping();
}

namespace {

Result<std::string> write_as(const RecursiveNetlist& netlists, OutputStyle style) {
    // The second argument grows with the count, 256 for each netlist plus one more: three netlists
    // give 1024.
    TextWriter w(style, 256 * (netlists.size() + 1));
    serialize_recursive_netlist(w, netlists);
    return std::move(w).finish();
}

}  // namespace

Result<std::string> recursive_netlist_to_yaml(const RecursiveNetlist& n) { return write_as(n, OutputStyle::Yaml); }
Result<std::string> recursive_netlist_to_json(const RecursiveNetlist& n) {
    return write_as(n, OutputStyle::JsonPretty);
}
Result<std::string> recursive_netlist_to_json_compact(const RecursiveNetlist& n) {
    return write_as(n, OutputStyle::JsonCompact);
}

ReadResult<RecursiveNetlist> read_recursive_netlist(const Document& d, NodeId id) {
    id = d.resolve(id);
    RecursiveNetlist out;
    // An empty YAML document, or a bare plain scalar with no text, reads as the empty map rather
    // than a type error.
    if (d.syntax == Syntax::Yaml && d.is_empty_plain(id)) return out;
    if (d.kind(id) != Kind::Mapping) return std::unexpected(invalid_type(d, id, "a map"));
    // Half the mapping node's count is reserved, one slot for each key and value pair.
    out.reserve(d[id].count / 2);
    for (auto [key, value] : d.entries(id)) {
        auto name = read_text(d, key);
        if (!name) return std::unexpected(std::move(name.error()));
        auto netlist = read_gf_netlist(d, value, *name);
        if (!netlist) return std::unexpected(std::move(netlist.error()));
        // insert_or_assign keeps a repeated name at its first position and gives it the last
        // netlist read.
        out.insert_or_assign(std::string(*name), std::move(*netlist));
    }
    return out;
}

ReadResult<RecursiveNetlist> recursive_netlist_from_yaml(std::string_view text) {
    auto d = parse_yaml(text);
    if (!d) return std::unexpected(std::move(d.error()));
    if (d->no_document) return std::unexpected(std::string("EOF while parsing a value"));
    return read_recursive_netlist(*d, d->root());
}

ReadResult<RecursiveNetlist> recursive_netlist_from_json(std::string_view text) {
    return recursive_netlist_from_json(text, SchematicDetail::Full);
}

ReadResult<RecursiveNetlist> recursive_netlist_from_json(std::string_view text, SchematicDetail detail) {
    // Most texts read straight into the records; the tree reader takes the
    // rest and gives their exact records or errors.
    if (auto direct = read_recursive_netlist_direct(text, detail)) return std::move(*direct);
    // When the direct read stopped for an interrupt, that is reported at once instead of the text
    // being parsed a second time.
    if (interrupt_seen()) return std::unexpected(interrupted_error().to_string());
    auto d = parse_json(text);
    if (!d) return std::unexpected(std::move(d.error()));
    return read_recursive_netlist(*d, d->root());
}

}  // namespace zarvo::netlist
