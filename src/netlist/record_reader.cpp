/*
 * Words a document node for read errors and reads the text-shaped values the record readers share.
 * describe resolves aliases first, then names a typed node by its kind and value; an untyped
 * scalar is typed here by the plain-scalar rules, and a scalar in any non-plain style or with a
 * tag stays a string. invalid_type, invalid_length and duplicate_field build their messages and
 * pass them through error_at, which appends the node's position. read_text and read_instance_port
 * also resolve first, so an alias reads as its target.
 */
#include "netlist/record_reader.hpp"

#include <cmath>

#include "netlist/number_format.hpp"
#include "netlist/yaml_scalar.hpp"

namespace zarvo::netlist::doc {

namespace {

// Only double quotes and backslashes are escaped and a newline becomes \n; other bytes go through
// unchanged, so a"b gives "a\"b".
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '"';
    return out;
}

// NaN and the infinities are named here because format_f64 takes only finite values.
std::string float_text(double f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    return format_f64(f);
}

}  // namespace

std::string describe(const Document& d, NodeId id) {
    id = d.resolve(id);
    const Node& n = d[id];
    switch (n.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return n.value.b ? "boolean `true`" : "boolean `false`";
        case Kind::UInt: return "integer `" + std::to_string(n.value.u) + "`";
        case Kind::Int: return "integer `" + std::to_string(n.value.i) + "`";
        case Kind::Float: return "floating point `" + float_text(n.value.f) + "`";
        case Kind::String: return "string " + quoted(d.text(id));
        case Kind::Sequence: return "sequence";
        case Kind::Mapping: return "map";
        case Kind::Alias: return "alias";
        // A Scalar node leaves the switch: its type comes from its text below, not from the
        // parser.
        case Kind::Scalar: break;
    }
    std::string_view text = d.text(id);
    if (n.style != ScalarStyle::Plain || n.tag) return "string " + quoted(text);
    PlainScalar s = resolve_plain_scalar(text);
    switch (s.type) {
        // An untyped plain null is worded "unit value", while a typed Null node reads "null".
        case PlainScalar::Type::Null: return "unit value";
        case PlainScalar::Type::Bool: return s.b ? "boolean `true`" : "boolean `false`";
        case PlainScalar::Type::UInt: return "integer `" + std::to_string(s.u) + "`";
        case PlainScalar::Type::Int: return "integer `" + std::to_string(s.i) + "`";
        case PlainScalar::Type::Float: return "floating point `" + float_text(s.f) + "`";
        case PlainScalar::Type::String: break;
    }
    return "string " + quoted(text);
}

std::string error_at(const Document& d, NodeId id, std::string_view message) {
    return std::string(message) + d.position(id);
}

std::string invalid_type(const Document& d, NodeId id, std::string_view expected) {
    return error_at(d, id, "invalid type: " + describe(d, id) + ", expected " + std::string(expected));
}

std::string invalid_length(const Document& d, NodeId id, size_t length, std::string_view expected) {
    return error_at(d, id,
                    "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

std::string duplicate_field(const Document& d, NodeId key, std::string_view name) {
    return error_at(d, key, "duplicate field `" + std::string(name) + "`");
}

ReadResult<std::string_view> read_text(const Document& d, NodeId id, std::string_view expected) {
    id = d.resolve(id);
    // Which nodes count as text is up to is_text; a non-text node fails naming `expected`, by
    // default "a string".
    if (!d.is_text(id)) return std::unexpected(invalid_type(d, id, expected));
    return d.text(id);
}

ReadResult<InstancePort> read_instance_port(const Document& d, NodeId id) {
    id = d.resolve(id);
    auto text = read_text(d, id);
    if (!text) return std::unexpected(text.error());
    auto port = InstancePort::parse(*text);
    // The parse message of InstancePort has no position of its own, so error_at gives it the
    // node's.
    if (!port) return std::unexpected(error_at(d, id, port.error()));
    return std::move(*port);
}

}  // namespace zarvo::netlist::doc
