/*
 * Parses YAML text through libyaml events, or JSON text through RapidJSON's SAX reader, into a
 * single flat Document. The two parsers share Builder, which appends nodes in pre-order, counts
 * each container's children, links every child to its next sibling, and stores scalar text in one
 * shared strings buffer. YAML parsing also tracks anchors, and it refuses documents whose aliases
 * would expand to too many nodes. JSON numbers arrive as text and are classified by json_number.
 * Every failure is returned as a message string that ends with a 1-based line and column.
 */
#include "netlist/document.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <yaml.h>

#include "netlist/interrupt.hpp"

#include "netlist/rapidjson_reading.hpp"
#include "netlist/utf8.hpp"


namespace zarvo::netlist::doc {

namespace {

std::string line_column(uint64_t line0, uint64_t column0) {
    return " at line " + std::to_string(line0 + 1) + " column " + std::to_string(column0 + 1);
}

// Resolves a JSON byte offset to its line and column (both from 0).
std::pair<uint64_t, uint64_t> offset_to_line_column(std::string_view source, uint64_t offset) {
    offset = std::min<uint64_t>(offset, source.size());
    std::string_view before = source.substr(0, offset);
    uint64_t line = static_cast<uint64_t>(std::count(before.begin(), before.end(), '\n'));
    size_t last_newline = before.rfind('\n');
    uint64_t column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
    return {line, column};
}

// Tree building shared by both readers: nodes are appended in pre-order and
// linked to their previous sibling when they complete.
struct Builder {
    Document doc;
    // A container whose end event has not arrived yet.
    struct Open {
        NodeId id;
        // Node 0 is a real id, so has_child, not last_child, shows whether a sibling link is
        // needed.
        NodeId last_child = 0;
        bool has_child = false;
        // Starts at 1 so that the container counts itself; completed adds each child's total.
        uint64_t expanded = 1;  // nodes this subtree stands for with aliases expanded
    };
    // The stack of open containers; its back is the parent of the next node added.
    std::vector<Open> open;
    uint64_t root_expanded = 0;

    // The id is the node's index in doc.nodes. Linking the previous child's next field and
    // incrementing count here keeps each container's child list and size current without a second
    // pass. The root has no parent and is never linked.
    NodeId add(Node node) {
        NodeId id = static_cast<NodeId>(doc.nodes.size());
        if (!open.empty()) {
            Open& parent = open.back();
            if (parent.has_child) doc.nodes[parent.last_child].next = id;
            parent.last_child = id;
            parent.has_child = true;
            doc.nodes[parent.id].count++;
        }
        doc.nodes.push_back(node);
        return id;
    }

    // Unsigned overflow wraps, so a sum smaller than a shows a wrap. The result then clamps to the
    // maximum; for example, max + 1 stays max rather than becoming 0 and slipping under the
    // expansion limit.
    static uint64_t saturating_add(uint64_t a, uint64_t b) {
        uint64_t s = a + b;
        return s < a ? std::numeric_limits<uint64_t>::max() : s;
    }

    // A finished subtree's total goes to its parent, or becomes the document total when nothing is
    // open.
    void completed(uint64_t expanded) {
        if (open.empty()) root_expanded = expanded;
        else open.back().expanded = saturating_add(open.back().expanded, expanded);
    }

    // Nodes store offset and size rather than pointers, because appending may reallocate the
    // buffer.
    uint64_t append_text(const char* data, size_t size) {
        uint64_t offset = doc.strings.size();
        doc.strings.append(data, size);
        return offset;
    }
};

// ---------------------------------------------------------------------------
// YAML

constexpr uint64_t pack_mark(const yaml_mark_t& m) {
    // The line takes the high 32 bits and the column the low 32; Document::position unpacks them
    // the same way.
    return (static_cast<uint64_t>(m.line) << 32) | static_cast<uint32_t>(m.column);
}

// `skipped`: bytes before the text the parser saw (a byte-order mark), so
// that a byte offset counts from the start of the whole text.
std::string yaml_problem(const yaml_parser_t& p, size_t skipped) {
    // Reader errors carry only a byte offset. All other errors use the problem mark, plus the
    // context and its mark when libyaml gives one.
    std::string msg = p.problem ? p.problem : "unknown YAML error";
    if (p.error == YAML_READER_ERROR) {
        // The reader decodes ahead of the scanner and knows only a byte offset.
        return msg + " at byte offset " + std::to_string(p.problem_offset + skipped);
    }
    msg += line_column(p.problem_mark.line, p.problem_mark.column);
    if (p.context) {
        msg += ", ";
        msg += p.context;
        msg += line_column(p.context_mark.line, p.context_mark.column);
    }
    return msg;
}

// The parser is deleted only when initialisation succeeded, so a failed start frees nothing.
struct YamlParser {
    yaml_parser_t parser;
    bool ok;
    explicit YamlParser(std::string_view text) {
        ok = yaml_parser_initialize(&parser) != 0;
        if (ok) {
            yaml_parser_set_input_string(&parser,
                                         reinterpret_cast<const unsigned char*>(text.data()),
                                         text.size());
            yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
        }
    }
    ~YamlParser() {
        if (ok) yaml_parser_delete(&parser);
    }
};

// live is set only after a successful parse, so an event that was never filled is never deleted.
struct YamlEvent {
    yaml_event_t event;
    bool live = false;
    ~YamlEvent() {
        if (live) yaml_event_delete(&event);
    }
};

// Any style not listed, including libyaml's "any" style, counts as plain.
ScalarStyle scalar_style(yaml_scalar_style_t s) {
    switch (s) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
        case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
        case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
        default: return ScalarStyle::Plain;
    }
}

}  // namespace

// YAML marks are packed line and column values. JSON marks are byte offsets, converted by scanning
// the kept source text only when a position is asked for.
std::string Document::position(NodeId id) const {
    uint64_t mark = nodes[id].mark;
    if (syntax == Syntax::Yaml) return line_column(mark >> 32, mark & 0xffffffffu);
    auto [line, column] = offset_to_line_column(source, mark);
    return line_column(line, column);
}

std::expected<Document, std::string> parse_yaml(std::string_view text) {
    // A well-formed document with aliases may stand for more nodes than it
    // holds; beyond this many, readers would do unbounded work.
    constexpr uint64_t kMinExpansionLimit = 10'000'000;
    // The limit is the larger of 10,000,000 and 16 times the node count; for example, 1,000,000
    // nodes allow 16,000,000.
    constexpr uint64_t kExpansionFactor = 16;

    // A byte-order mark is read as if absent; lines and columns then count as
    // an editor shows them.
    const std::string_view whole = text;
    text = without_byte_order_mark(text);
    // These skipped bytes are added back only to reader-error offsets; line and column marks
    // already ignore them.
    const size_t skipped = whole.size() - text.size();

    YamlParser p(text);
    if (!p.ok) return std::unexpected(std::string("out of memory initialising the YAML reader"));

    Builder b;
    b.doc.syntax = Syntax::Yaml;
    // complete stays false while the anchored container is still open, which is how an alias to it
    // is caught as recursive.
    struct Anchor {
        NodeId id;
        uint64_t expanded;
        bool complete;
    };
    std::unordered_map<std::string, Anchor> anchors;
    // Kept in step with b.open: one entry is pushed per container start and popped at its end.
    std::vector<std::string> open_anchors;  // anchor name per open container ("" for none)
    int documents = 0;

    // Reusing a name replaces the earlier anchor, so later aliases refer to the newest definition.
    auto register_anchor = [&](const yaml_char_t* anchor, NodeId id, bool complete,
                               uint64_t expanded) {
        if (!anchor) return;
        anchors[reinterpret_cast<const char*>(anchor)] = Anchor{id, expanded, complete};
    };
    // Tags are numbered from 1 in the order they are met, which leaves 0 to mean no tag.
    auto set_tag = [&](Node& node, const yaml_char_t* tag) {
        if (!tag) return;
        b.doc.tags.emplace_back(reinterpret_cast<const char*>(tag));
        node.tag = static_cast<uint32_t>(b.doc.tags.size());
    };

    SparseInterruptCheck stop;
    for (;;) {
        if (stop()) return std::unexpected(interrupted_error().to_string());
        YamlEvent ev;
        if (!yaml_parser_parse(&p.parser, &ev.event)) return std::unexpected(yaml_problem(p.parser, skipped));
        ev.live = true;
        const yaml_event_t& e = ev.event;
        switch (e.type) {
            case YAML_STREAM_START_EVENT:
            case YAML_NO_EVENT:
                break;
            case YAML_STREAM_END_EVENT: {
                // An empty stream becomes one empty scalar flagged no_document, so every Document
                // has a root node 0.
                if (documents == 0) {
                    b.doc.no_document = true;
                    Node n;
                    n.kind = Kind::Scalar;
                    b.add(n);
                    b.completed(1);
                }
                uint64_t limit = std::max(kMinExpansionLimit,
                                          kExpansionFactor * static_cast<uint64_t>(b.doc.nodes.size()));
                // The check uses the root's total, which counts every alias as the full size of
                // its target.
                if (b.root_expanded > limit) {
                    return std::unexpected(std::string(
                        "the document's aliases expand to too many nodes (more than ") +
                        std::to_string(limit) + ")");
                }
                return std::move(b.doc);
            }
            case YAML_DOCUMENT_START_EVENT:
                // Only the first document is accepted; a second start event is an error at that
                // position.
                if (++documents > 1) {
                    return std::unexpected(
                        "more than one document in the YAML text" +
                        line_column(e.start_mark.line, e.start_mark.column));
                }
                break;
            case YAML_DOCUMENT_END_EVENT:
                break;
            case YAML_ALIAS_EVENT: {
                std::string name = reinterpret_cast<const char*>(e.data.alias.anchor);
                auto it = anchors.find(name);
                if (it == anchors.end()) {
                    return std::unexpected("unknown anchor `" + name + "`" +
                                           line_column(e.start_mark.line, e.start_mark.column));
                }
                // The anchor is still open, so the alias lies inside the node it names.
                if (!it->second.complete) {
                    return std::unexpected("recursive alias `" + name + "`" +
                                           line_column(e.start_mark.line, e.start_mark.column));
                }
                Node n;
                n.kind = Kind::Alias;
                n.value.target = it->second.id;
                n.mark = pack_mark(e.start_mark);
                b.add(n);
                // An alias adds its target's expanded size to its parent; for example, an alias to
                // a three-scalar list adds 4, which includes the list node itself.
                b.completed(it->second.expanded);
                break;
            }
            case YAML_SCALAR_EVENT: {
                Node n;
                n.kind = Kind::Scalar;
                n.style = scalar_style(e.data.scalar.style);
                n.text_offset = b.append_text(reinterpret_cast<const char*>(e.data.scalar.value),
                                              e.data.scalar.length);
                n.text_size = static_cast<uint32_t>(e.data.scalar.length);
                // A plain scalar's non-specific tag is no tag at all.
                if (e.data.scalar.tag && !(e.data.scalar.tag[0] == '!' && e.data.scalar.tag[1] == 0 &&
                                           n.style == ScalarStyle::Plain)) {
                    set_tag(n, e.data.scalar.tag);
                }
                n.mark = pack_mark(e.start_mark);
                NodeId id = b.add(n);
                b.completed(1);
                // A scalar is finished as soon as it is read, so its anchor is registered complete
                // with size 1.
                register_anchor(e.data.scalar.anchor, id, true, 1);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                // Nesting is capped at kMaxYamlDepth open containers.
                if (static_cast<int>(b.open.size()) >= kMaxYamlDepth) {
                    return std::unexpected("recursion limit exceeded" +
                                           line_column(e.start_mark.line, e.start_mark.column));
                }
                bool seq = e.type == YAML_SEQUENCE_START_EVENT;
                Node n;
                n.kind = seq ? Kind::Sequence : Kind::Mapping;
                set_tag(n, seq ? e.data.sequence_start.tag : e.data.mapping_start.tag);
                n.mark = pack_mark(e.start_mark);
                NodeId id = b.add(n);
                b.open.push_back({id});
                const yaml_char_t* anchor =
                    seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
                open_anchors.emplace_back(anchor ? reinterpret_cast<const char*>(anchor) : "");
                // The anchor is registered incomplete with size 0 until the matching end event
                // fills both in.
                register_anchor(anchor, id, false, 0);
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // The container was pushed at its start event, and libyaml pairs start and end
                // events, so back() is the container that is ending.
                Builder::Open done = b.open.back();
                b.open.pop_back();
                std::string anchor = std::move(open_anchors.back());
                open_anchors.pop_back();
                if (!anchor.empty()) {
                    auto it = anchors.find(anchor);
                    // A later anchor of the same name inside this node replaces it.
                    if (it != anchors.end() && it->second.id == done.id) {
                        it->second.complete = true;
                        it->second.expanded = done.expanded;
                    }
                }
                // The container's total, itself plus its subtree, now passes to its parent.
                b.completed(done.expanded);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// JSON

namespace {

// The value of a decimal number too large or too small for a double: an
// infinity or a zero of its sign, as IEEE rounding gives.
double out_of_range_value(std::string_view text) {
    // Example: "1e400" has whole part "1", so magnitude 1 plus exponent 400 gives 401 > 0, which
    // is infinity. "0.0001e-400" has magnitude -3 plus -400, which is zero.
    const bool negative = text.starts_with('-');
    size_t mantissa_end = text.find_first_of("eE");
    std::string_view mantissa = text.substr(negative ? 1 : 0, mantissa_end - (negative ? 1 : 0));
    int64_t exponent = 0;
    if (mantissa_end != std::string_view::npos) {
        std::string_view e = text.substr(mantissa_end + 1);
        if (e.starts_with('+')) e.remove_prefix(1);
        auto r = std::from_chars(e.data(), e.data() + e.size(), exponent);
        // An exponent too long for int64 is set to half the range, so adding the magnitude cannot
        // overflow.
        if (r.ec == std::errc::result_out_of_range) exponent = e.starts_with('-') ? INT64_MIN / 2 : INT64_MAX / 2;
    }
    // The position of the first significant digit decides: at or above the
    // units the number is huge, below them tiny.
    int64_t magnitude = 0;
    size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    size_t first = whole.find_first_not_of('0');
    if (first != std::string_view::npos) {
        // The number of digits from the first nonzero digit of the whole part; "0120" gives 3.
        magnitude = static_cast<int64_t>(whole.size() - first);
    } else if (point != std::string_view::npos) {
        std::string_view fraction = mantissa.substr(point + 1);
        // With no whole digits, this is minus the count of zeros after the point; ".005" gives -2.
        magnitude = -static_cast<int64_t>(fraction.find_first_not_of('0'));
    }
    const bool huge = magnitude + exponent > 0;
    const double v = huge ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -v : v;
}

}  // namespace

// Text without '.', 'e' or 'E' is tried as an integer first, and any non-negative result is UInt,
// so "-0" becomes UInt 0. Integer text outside the 64-bit ranges falls through to a double.
JsonNumber json_number(std::string_view text) {
    const char* s = text.data();
    const char* end = s + text.size();
    if (std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
        if (*s == '-') {
            int64_t v = 0;
            if (auto r = std::from_chars(s, end, v); r.ec == std::errc() && r.ptr == end) {
                if (v >= 0) return {JsonNumber::Kind::UInt, static_cast<uint64_t>(v), 0, 0.0};
                return {JsonNumber::Kind::Int, 0, v, 0.0};
            }
        } else {
            uint64_t v = 0;
            if (auto r = std::from_chars(s, end, v); r.ec == std::errc() && r.ptr == end)
                return {JsonNumber::Kind::UInt, v, 0, 0.0};
        }
    }
    double v = 0;
    auto r = std::from_chars(s, end, v);
    // std::from_chars leaves the value unchanged on a range error, so the infinity or signed zero
    // is worked out from the text.
    if (r.ec == std::errc::result_out_of_range) v = out_of_range_value(text);
    return {JsonNumber::Kind::Float, 0, 0, v};
}

namespace {

// Maps RapidJSON's error codes to this reader's own wording; any code not listed uses RapidJSON's
// English text.
const char* json_error_text(rapidjson::ParseErrorCode code) {
    using namespace rapidjson;
    switch (code) {
        case kParseErrorDocumentEmpty: return "EOF while parsing a value";
        case kParseErrorDocumentRootNotSingular: return "trailing characters";
        case kParseErrorValueInvalid: return "expected value";
        case kParseErrorObjectMissName: return "key must be a string";
        case kParseErrorObjectMissColon: return "expected `:`";
        case kParseErrorObjectMissCommaOrCurlyBracket: return "expected `,` or `}`";
        case kParseErrorArrayMissCommaOrSquareBracket: return "expected `,` or `]`";
        case kParseErrorStringUnicodeEscapeInvalidHex: return "invalid \\u escape";
        case kParseErrorStringUnicodeSurrogateInvalid: return "lone surrogate in \\u escape";
        case kParseErrorStringEscapeInvalid: return "invalid escape";
        case kParseErrorStringMissQuotationMark: return "EOF while parsing a string";
        case kParseErrorStringInvalidEncoding: return "invalid UTF-8 in string";
        case kParseErrorNumberTooBig: return "number out of range";
        case kParseErrorNumberMissFraction:
        case kParseErrorNumberMissExponent: return "invalid number";
        default: return GetParseError_En(code);
    }
}

// RapidJSON decodes a \u escape of a low surrogate that follows no high one
// into the three bytes of that surrogate, which are no UTF-8. Only such an
// escape writes them: the text's own bytes are validated.
bool holds_surrogate(std::string_view s) {
    // In UTF-8, 0xED followed by a byte of 0xA0 or more is the encoding of a surrogate code point.
    for (size_t k = s.find('\xED'); k != std::string_view::npos; k = s.find('\xED', k + 1))
        if (k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) >= 0xA0) return true;
    return false;
}

// The offset of the first \u escape of a lone low surrogate in `text`, read
// well-formed up to there: outside strings there is no backslash, inside
// each one starts an escape.
uint64_t lone_surrogate_escape(std::string_view text) {
    // Gives the value of four hex digits starting at `at`, or -1 if they run past the end or
    // include a non-hex character.
    auto hex4 = [&](size_t at) -> int64_t {
        if (at + 4 > text.size()) return -1;
        int64_t v = 0;
        for (size_t k = at; k < at + 4; ++k) {
            int d = -1;
            if (const char c = text[k]; c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return -1;
            v = v << 4 | d;
        }
        return v;
    };
    // Each step starts at a backslash. Non-u escapes are two characters long; find then resumes
    // from just past the escape.
    for (size_t k = text.find('\\'); k != std::string_view::npos && k + 1 < text.size(); k = text.find('\\', k)) {
        if (text[k + 1] != 'u') {
            k += 2;
            continue;
        }
        const int64_t cp = hex4(k + 2);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return k;
        // A high surrogate is treated as the start of a twelve-character escape pair, so the low
        // half of a valid pair is never reported. If no lone low surrogate is found, the text size
        // is returned.
        k += cp >= 0xD800 && cp <= 0xDBFF ? 12 : 6;  // a pair is taken whole
    }
    return text.size();
}

// RapidJSON calls these handlers as it reads; returning false stops the parse and reports an
// error.
struct JsonHandler {
    Builder& b;
    const ViewStream& stream;
    std::optional<std::string> error;
    std::optional<uint64_t> error_offset;  // where `error` lies, when not where reading stopped

    // Marks record the reader's byte offset when the event arrives.
    uint64_t here() const { return stream.Tell(); }

    bool leaf(Node n) {
        n.mark = here();
        b.add(n);
        b.completed(1);
        return true;
    }
    bool Null() {
        Node n;
        n.kind = Kind::Null;
        return leaf(n);
    }
    bool Bool(bool v) {
        Node n;
        n.kind = Kind::Bool;
        n.value.b = v;
        return leaf(n);
    }
    bool Int(int v) { return Int64(v); }
    bool Uint(unsigned v) { return Uint64(v); }
    // Non-negative values are routed to UInt, so a JSON integer's kind depends only on its sign,
    // matching json_number.
    bool Int64(int64_t v) {
        if (v >= 0) return Uint64(static_cast<uint64_t>(v));
        Node n;
        n.kind = Kind::Int;
        n.value.i = v;
        return leaf(n);
    }
    bool Uint64(uint64_t v) {
        Node n;
        n.kind = Kind::UInt;
        n.value.u = v;
        return leaf(n);
    }
    bool Double(double v) {
        Node n;
        n.kind = Kind::Float;
        n.value.f = v;
        return leaf(n);
    }
    // Numbers come as their text: see json_number.
    bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
        const JsonNumber v = json_number(std::string_view(s, len));
        switch (v.kind) {
            case JsonNumber::Kind::UInt: return Uint64(v.u);
            case JsonNumber::Kind::Int: return Int64(v.i);
            case JsonNumber::Kind::Float: break;
        }
        return Double(v.f);
    }
    bool String(const char* s, rapidjson::SizeType len, bool) {
        // The error offset points at the escape that produced the surrogate, not at the end of the
        // string where reading stopped.
        if (holds_surrogate(std::string_view(s, len))) {
            error = json_error_text(rapidjson::kParseErrorStringUnicodeSurrogateInvalid);
            error_offset = lone_surrogate_escape(std::string_view(stream.begin, stream.Tell()));
            return false;
        }
        Node n;
        n.kind = Kind::String;
        n.text_offset = b.append_text(s, len);
        n.text_size = len;
        return leaf(n);
    }
    // Keys are stored as ordinary String nodes, so a mapping's children alternate between key and
    // value.
    bool Key(const char* s, rapidjson::SizeType len, bool copy) { return String(s, len, copy); }
    bool start(Kind kind) {
        // Nesting is capped at kMaxJsonDepth open containers.
        if (static_cast<int>(b.open.size()) >= kMaxJsonDepth) {
            error = "recursion limit exceeded";
            return false;
        }
        Node n;
        n.kind = kind;
        n.mark = here();
        NodeId id = b.add(n);
        b.open.push_back({id});
        return true;
    }
    bool finish() {
        // Interrupts are checked only when a container closes.
        if (stop()) {
            error = interrupted_error().to_string();
            return false;
        }
        Builder::Open done = b.open.back();
        b.open.pop_back();
        // The start mark is overwritten here, so a JSON container's position is where it closes.
        b.doc.nodes[done.id].mark = here();
        b.completed(done.expanded);
        return true;
    }
    SparseInterruptCheck stop;
    bool StartObject() { return start(Kind::Mapping); }
    bool EndObject(rapidjson::SizeType) { return finish(); }
    bool StartArray() { return start(Kind::Sequence); }
    bool EndArray(rapidjson::SizeType) { return finish(); }
};

}  // namespace

std::expected<Document, std::string> parse_json(std::string_view text) {
    Builder b;
    b.doc.syntax = Syntax::Json;
    // The source is kept because Document::position turns JSON byte offsets into lines only on
    // demand.
    b.doc.source.assign(text);
    b.doc.strings.reserve(text.size() / 2);
    // These reservations are size estimates only; the buffers grow as needed.
    b.doc.nodes.reserve(text.size() / 32 + 1);

    ViewStream stream{text.data(), text.data(), text.data() + text.size()};
    JsonHandler handler{b, stream, std::nullopt, std::nullopt, {}};
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ReaderStackAllocator> reader;
    // Iterative parsing keeps deep nesting off the call stack, and encoding validation rejects
    // invalid UTF-8.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                                rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, handler);
    if (!ok) {
        // The handler's own message and offset take precedence over RapidJSON's code and offset.
        std::string msg = handler.error ? *handler.error : json_error_text(ok.Code());
        auto [line, column] = offset_to_line_column(text, handler.error_offset.value_or(ok.Offset()));
        // A NUL byte ends RapidJSON's view of the text; name it rather than
        // report a misleading end of input.
        if (ok.Offset() < text.size() && text[ok.Offset()] == '\0' && !handler.error) {
            msg = "NUL byte in JSON text";
        }
        return std::unexpected(msg + line_column(line, column));
    }
    // RapidJSON reads a NUL as the end of input; anything after it is trailing text.
    if (stream.cur != stream.end) {
        auto [line, column] = offset_to_line_column(text, stream.Tell());
        return std::unexpected("NUL byte in JSON text" + line_column(line, column));
    }
    return std::move(b.doc);
}

}  // namespace zarvo::netlist::doc
