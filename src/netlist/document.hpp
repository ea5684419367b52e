// One document tree for YAML and JSON text. The readers of every record work
// on it; it keeps what they need to decide: key order and repeated keys,
// plain versus quoted scalars, number kinds, aliases, and source positions.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::netlist::doc {

enum class Syntax : uint8_t { Yaml, Json };

enum class Kind : uint8_t {
    // YAML: every scalar, whatever it looks like; resolution is the reader's business.
    Scalar,
    // JSON values.
    Null,
    Bool,
    UInt,   // non-negative integer
    Int,    // negative integer
    Float,
    String,
    // Both.
    Sequence,
    Mapping,  // children alternate key, value
    // YAML alias; `target` is the anchored node.
    Alias,
};

enum class ScalarStyle : uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

using NodeId = uint32_t;

struct Node {
    Kind kind = Kind::Null;
    ScalarStyle style = ScalarStyle::Plain;
    uint32_t count = 0;        // children of a container (a mapping counts keys and values)
    NodeId next = 0;           // next sibling; 0 means none (the root is never a sibling)
    uint32_t text_size = 0;
    uint32_t tag = 0;          // YAML explicit tag: 1 + index into Document::tags; 0 for none
    uint64_t text_offset = 0;  // into Document::strings
    union {
        uint64_t u;
        int64_t i;
        double f;
        bool b;
        NodeId target;
    } value{};
    // YAML: (line << 32) | column, both from 0. JSON: byte offset just after the value.
    uint64_t mark = 0;
};

struct Document {
    Syntax syntax = Syntax::Json;
    std::string source;   // JSON: the text (positions are resolved against it)
    std::string strings;  // text of scalars, strings and keys
    std::vector<std::string> tags;
    std::vector<Node> nodes;  // pre-order; nodes[0] is the root
    // YAML: the text held no document at all (nothing, or only comments and
    // blank lines); the root is then an empty plain scalar.
    bool no_document = false;

    NodeId root() const { return 0; }
    const Node& operator[](NodeId id) const { return nodes[id]; }

    std::string_view text(NodeId id) const {
        const Node& n = nodes[id];
        return std::string_view(strings).substr(n.text_offset, n.text_size);
    }
    // The explicit YAML tag, resolved ("tag:yaml.org,2002:str"), or empty.
    std::string_view tag(NodeId id) const {
        const Node& n = nodes[id];
        return n.tag ? std::string_view(tags[n.tag - 1]) : std::string_view();
    }
    // Follows an alias to its anchored node; any other node is returned as is.
    NodeId resolve(NodeId id) const {
        return nodes[id].kind == Kind::Alias ? nodes[id].value.target : id;
    }
    Kind kind(NodeId id) const { return nodes[id].kind; }

    // A YAML scalar written with nothing at all ("key:" or a bare "-").
    bool is_empty_plain(NodeId id) const {
        const Node& n = nodes[id];
        return n.kind == Kind::Scalar && n.style == ScalarStyle::Plain && n.text_size == 0 &&
               n.tag == 0;
    }
    // A YAML scalar, or a JSON string: what a text field accepts.
    bool is_text(NodeId id) const {
        Kind k = nodes[id].kind;
        return syntax == Syntax::Yaml ? k == Kind::Scalar : k == Kind::String;
    }

    // " at line L column C" (both from 1) for the node, as readers append it.
    std::string position(NodeId id) const;

    // Children of a sequence, or keys and values alternating for a mapping.
    struct ChildIterator {
        const Document* doc;
        NodeId id;
        NodeId operator*() const { return id; }
        ChildIterator& operator++() {
            id = doc->nodes[id].next;
            return *this;
        }
        bool operator!=(const ChildIterator& o) const { return id != o.id; }
    };
    struct Children {
        const Document* doc;
        NodeId first;
        ChildIterator begin() const { return {doc, first}; }
        ChildIterator end() const { return {doc, 0}; }
    };
    Children children(NodeId container) const {
        const Node& n = nodes[container];
        return {this, n.count ? container + 1 : 0};
    }

    // Key/value pairs of a mapping, in document order, repeated keys included.
    struct Entry {
        NodeId key;
        NodeId value;
    };
    struct EntryIterator {
        const Document* doc;
        NodeId key;
        Entry operator*() const { return {key, doc->nodes[key].next}; }
        EntryIterator& operator++() {
            key = doc->nodes[doc->nodes[key].next].next;
            return *this;
        }
        bool operator!=(const EntryIterator& o) const { return key != o.key; }
    };
    struct Entries {
        const Document* doc;
        NodeId first;
        EntryIterator begin() const { return {doc, first}; }
        EntryIterator end() const { return {doc, 0}; }
    };
    Entries entries(NodeId mapping) const {
        const Node& n = nodes[mapping];
        return {this, n.count ? mapping + 1 : 0};
    }
};

// Deepest nesting of sequences and mappings each reader accepts.
inline constexpr int kMaxYamlDepth = 128;
inline constexpr int kMaxJsonDepth = 127;

// Reads one YAML document (an empty text is an empty plain scalar). The error is
// the reader's message with its position.
std::expected<Document, std::string> parse_yaml(std::string_view text);

// Reads one JSON value; trailing text other than white space is an error.
std::expected<Document, std::string> parse_json(std::string_view text);

}  // namespace zarvo::netlist::doc
