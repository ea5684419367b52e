/*
 * Builds, reads, describes and writes the generic JSON value. read_json_value resolves aliases,
 * then walks a document node recursively. Plain YAML scalars become typed values through
 * resolve_plain_scalar, every other scalar becomes a string, and mapping entries are gathered into
 * members that make_json_object sorts and deduplicates. find_member binary-searches on that sorted
 * order, and write_json_value emits members in it, so stored objects always come out sorted. A
 * depth counter travels down every recursive read so that nesting stacked through aliases meets
 * the same limit the parser enforces.
 */
#include "netlist/json_value.hpp"

#include <algorithm>
#include <cmath>

#include "netlist/number_format.hpp"
#include "netlist/yaml_scalar.hpp"

namespace zarvo::netlist {

using namespace doc;

std::optional<double> JsonValue::as_number() const {
    // Each alternative is tried in turn; an unsigned or signed value beyond 2^53 loses precision
    // in the cast, so 2^53 + 1 reads back as 2^53.
    if (auto* u = std::get_if<uint64_t>(&value)) return static_cast<double>(*u);
    if (auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
    if (auto* f = std::get_if<double>(&value)) return *f;
    return std::nullopt;
}

JsonObject make_json_object(std::vector<JsonMember> members) {
    // The sort is stable, so equal keys keep their input order and the last one given ends each
    // run; the deduplication below depends on that.
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    // Of a run of equal keys, the last given wins.
    size_t out = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        // Only the last of a run is kept: sorted keys [a, b, b'] skip the first b and keep b',
        // giving [a, b'].
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        // The guard avoids move-assigning a member onto itself while nothing has been dropped yet.
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    members.resize(out);
    return members;
}

const JsonValue* find_member(const JsonObject& object, std::string_view key) {
    // The binary search is only correct on objects sorted by key as make_json_object leaves them;
    // an unsorted vector can hide present keys.
    auto it = std::lower_bound(object.begin(), object.end(), key,
                               [](const JsonMember& m, std::string_view k) { return m.key < k; });
    return it != object.end() && it->key == key ? &it->value : nullptr;
}

std::string describe_json_value(const JsonValue& v) {
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
        std::string operator()(int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
        std::string operator()(double f) const {
            // Any non-finite value, infinities included, is shown as NaN; only finite values go
            // through format_f64.
            return "floating point `" + (std::isfinite(f) ? format_f64(f) : std::string("NaN")) + "`";
        }
        std::string operator()(const std::string& s) const { return "string \"" + s + "\""; }
        std::string operator()(const JsonArray&) const { return "sequence"; }
        std::string operator()(const JsonObject&) const { return "map"; }
    };
    return std::visit(Visitor{}, v.value);
}

namespace {

JsonValue from_plain_scalar(std::string_view text) {
    PlainScalar s = resolve_plain_scalar(text);
    switch (s.type) {
        case PlainScalar::Type::Null: return {};
        case PlainScalar::Type::Bool: return {s.b};
        case PlainScalar::Type::UInt: return {s.u};
        case PlainScalar::Type::Int: return {s.i};
        case PlainScalar::Type::Float:
            // Keeps the rule that a stored float is finite: ".inf" or ".nan" resolves to a
            // non-finite float and is stored as null.
            if (!std::isfinite(s.f)) return {};
            return {s.f};
        case PlainScalar::Type::String: break;
    }
    // A plain scalar that resolves to no other type keeps its text exactly as written.
    return {std::string(text)};
}

ReadResult<JsonValue> read_value(const Document& d, NodeId id, int depth) {
    id = d.resolve(id);
    const Node& n = d[id];
    switch (n.kind) {
        case Kind::Scalar:
            // Quoted, block and tagged scalars stay strings even when they look like numbers, so
            // '3' gives the string "3", not an integer.
            if (n.style != ScalarStyle::Plain || n.tag) return JsonValue{std::string(d.text(id))};
            return from_plain_scalar(d.text(id));
        // Nodes of the other kinds arrive already typed, so their stored value is taken directly.
        case Kind::Null: return JsonValue{};
        case Kind::Bool: return JsonValue{n.value.b};
        case Kind::UInt: return JsonValue{n.value.u};
        case Kind::Int: return JsonValue{n.value.i};
        case Kind::Float: return JsonValue{n.value.f};
        case Kind::String: return JsonValue{std::string(d.text(id))};
        case Kind::Alias: break;  // resolved above
        case Kind::Sequence:
        case Kind::Mapping: {
            // The parser bounds the document's nesting; aliases can stack
            // anchored nodes beyond it, so the value is bounded again here.
            int limit = d.syntax == Syntax::Yaml ? kMaxYamlDepth : kMaxJsonDepth;
            // The root is read at depth 0, so with a limit of L the container found at depth L
            // fails, whichever way it was reached.
            if (depth >= limit) return std::unexpected(error_at(d, id, "recursion limit exceeded"));
            if (n.kind == Kind::Sequence) {
                JsonArray items;
                items.reserve(n.count);
                for (NodeId child : d.children(id)) {
                    auto item = read_value(d, child, depth + 1);
                    // The first failing child aborts the whole value; no partial array is
                    // returned.
                    if (!item) return std::unexpected(std::move(item.error()));
                    items.push_back(std::move(*item));
                }
                return JsonValue{std::move(items)};
            }
            std::vector<JsonMember> members;
            members.reserve(n.count / 2);
            for (auto [key, value] : d.entries(id)) {
                // A key is read as text, so a key written as 1 or true becomes the member name "1"
                // or "true".
                auto name = read_text(d, key);
                if (!name) return std::unexpected(std::move(name.error()));
                auto item = read_value(d, value, depth + 1);
                if (!item) return std::unexpected(std::move(item.error()));
                members.push_back({std::string(*name), std::move(*item)});
            }
            // Repeated keys collapse here, with the later entry's value winning.
            return JsonValue{make_json_object(std::move(members))};
        }
    }
    // Only reachable through the Alias case, which resolve has already removed; yields null.
    return JsonValue{};
}

}  // namespace

ReadResult<JsonValue> read_json_value(const Document& d, NodeId id) { return read_value(d, id, 0); }

// Arrays and objects pass their size to begin_sequence or begin_mapping up front and recurse for
// each element, so output follows the stored order.
void write_json_value(TextWriter& w, const JsonValue& v) {
    struct Visitor {
        TextWriter& w;
        void operator()(std::nullptr_t) const { w.null(); }
        void operator()(bool b) const { w.boolean(b); }
        void operator()(uint64_t u) const { w.u64(u); }
        void operator()(int64_t i) const { w.i64(i); }
        void operator()(double f) const { w.f64(f); }
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(const JsonArray& items) const {
            w.begin_sequence(items.size());
            for (const JsonValue& item : items) write_json_value(w, item);
            w.end_sequence();
        }
        void operator()(const JsonObject& members) const {
            w.begin_mapping(members.size());
            for (const JsonMember& m : members) {
                w.key(m.key);
                write_json_value(w, m.value);
            }
            w.end_mapping();
        }
    };
    std::visit(Visitor{w}, v.value);
}

// Unlike an object's sorted members, the names come out in the map's own order.
void write_json_map(TextWriter& w, const OrderedMap<std::string, JsonValue>& values) {
    w.begin_mapping(values.size());
    for (const auto& [name, value] : values) {
        w.key(name);
        write_json_value(w, value);
    }
    w.end_mapping();
}

}  // namespace zarvo::netlist
