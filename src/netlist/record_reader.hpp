// Building blocks of the typed record readers over a document tree: the
// errors they report (with the node's position) and the common field rules.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "netlist/document.hpp"
#include "netlist/instance_port.hpp"

namespace zarvo::netlist::doc {

template <class T>
using ReadResult = std::expected<T, std::string>;

// What a node holds, as error messages name it: "string \"x\"", "integer `3`",
// "sequence", "map", ...
std::string describe(const Document& d, NodeId id);

// "invalid type: {what the node is}, expected {expected}" at the node.
std::string invalid_type(const Document& d, NodeId id, std::string_view expected);
// "invalid length {n}, expected {expected}" at the node.
std::string invalid_length(const Document& d, NodeId id, size_t length, std::string_view expected);
// "duplicate field `{name}`" at the key.
std::string duplicate_field(const Document& d, NodeId key, std::string_view name);
// A message of our own at the node.
std::string error_at(const Document& d, NodeId id, std::string_view message);

// The text of a node read where a text is expected: in YAML any scalar (as
// written), in JSON a string.
ReadResult<std::string_view> read_text(const Document& d, NodeId id,
                                       std::string_view expected = "a string");

// An InstancePort from its text form, as a value or a map key.
ReadResult<InstancePort> read_instance_port(const Document& d, NodeId id);

// Reads the keys of a record mapping: for each key in document order that is
// one of `names`, calls on_field(index, value_node); any other key is skipped
// with its value; a known key given twice fails "duplicate field `{}`".
// A key that is not text fails as an invalid type naming `key_expected`.
template <size_t N, class F>
ReadResult<void> read_fields(const Document& d, NodeId mapping,
                             const std::array<std::string_view, N>& names,
                             std::string_view key_expected, F&& on_field) {
    static_assert(N <= 64);
    uint64_t seen = 0;
    for (auto [key, value] : d.entries(mapping)) {
        NodeId k = d.resolve(key);
        if (!d.is_text(k)) return std::unexpected(invalid_type(d, k, key_expected));
        std::string_view name = d.text(k);
        for (size_t i = 0; i < N; ++i) {
            if (name != names[i]) continue;
            if (seen & (uint64_t{1} << i)) return std::unexpected(duplicate_field(d, k, name));
            seen |= uint64_t{1} << i;
            ReadResult<void> r = on_field(i, d.resolve(value));
            if (!r) return r;
            break;
        }
    }
    return {};
}

}  // namespace zarvo::netlist::doc
