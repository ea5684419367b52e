/*
 * Writes one tree of mappings, sequences and scalars as block-style YAML or as pretty or compact
 * JSON, driven by begin, key, value and end calls. A stack of frames tracks each open container.
 * after_key_ tells whether the next value follows a key or is a new sequence item, and in YAML
 * each frame's indent and inline_next decide where the next entry starts. A string is written
 * plain when a reader would read it back as the same string, single-quoted otherwise, and
 * double-quoted with escapes when it holds characters outside YAML's printable set. Callers must
 * pair every begin with its end and follow each key with exactly one value; text that is not valid
 * UTF-8 is recorded once and turns finish() into an error.
 */
#include "netlist/text_writer.hpp"

#include <charconv>
#include <cmath>

#include "netlist/number_format.hpp"
#include "netlist/utf8.hpp"
#include "netlist/yaml_scalar.hpp"

namespace zarvo::netlist {

namespace {

const char kHex[] = "0123456789abcdef";

// Writes the low 4 × digits bits of v as that many lower-case hex digits, most significant first;
// for example, v = 0x1b with digits = 2 gives "1b".
void append_hex(std::string& out, uint32_t v, int digits) {
    for (int d = digits - 1; d >= 0; --d) out += kHex[(v >> (4 * d)) & 0xf];
}

// YAML's printable set, less the characters a reader takes as line breaks or
// a byte-order mark.
bool yaml_plain_printable(uint32_t cp) {
    // A YAML 1.1 reader takes U+0085, U+2028 and U+2029 as line breaks and U+FEFF as a byte-order
    // mark, so leaving them bare would change the text read back. They fall to double quotes,
    // where the first three get their named escapes.
    if (cp == 0x85 || cp == 0x2028 || cp == 0x2029 || cp == 0xfeff) return false;
    // Tab, the other C0 controls, DEL and the C1 range are all outside these ranges, so any of
    // them forces double quotes.
    return (cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xd7ff) ||
           (cp >= 0xe000 && cp <= 0xfffd) || cp >= 0x10000;
}

// Checked apart from resolve_plain_scalar, so these words are quoted even where that resolver
// reads them as plain strings.
bool is_yaml11_special_word(std::string_view s) {
    static constexpr std::string_view words[] = {
        "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF", "=", "<<",
    };
    for (auto w : words)
        if (s == w) return true;
    return false;
}

// Whether a YAML 1.1 reader could take the text for a number: a sign, dot
// or digit start with only number characters after it (underscores, bases,
// sexagesimal colons).
bool looks_numeric(std::string_view s) {
    // Traced examples: "-.5" takes the sign, then the dot, then a digit, so it is true; "-.inf"
    // reaches "inf" right after a dot, so it is true; "x1" fails at the first character.
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (i < s.size() && s[i] == '.') ++i;
    if (i >= s.size() || !(s[i] >= '0' && s[i] <= '9')) {
        // ".inf", ".nan" and friends
        std::string_view rest = s.substr(i);
        return i > 0 && s[i - 1] == '.' &&
               (rest == "inf" || rest == "Inf" || rest == "INF" || rest == "nan" ||
                rest == "NaN" || rest == "NAN");
    }
    // A superset of the number forms is accepted, so "1abc" also counts; a false match only costs
    // a pair of quotes that was not needed.
    for (; i < s.size(); ++i) {
        char c = s[i];
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == '_' || c == '.' || c == ':' || c == '+' || c == '-' || c == 'x' ||
                  c == 'X' || c == 'o' || c == 'O';
        if (!ok) return false;
    }
    return true;
}

enum class Quoting { Plain, Single, Double };

// Most names are words: a letter or underscore, then printable ASCII without
// spaces. Such a text needs quotes only when it ends in ':' or is one of the
// short words a reader takes for null, a boolean or a YAML 1.1 keyword (all
// letters, none longer than five); nothing else below applies to it.
bool plain_word(std::string_view s) {
    // Examples: "null" and "yes" are all letters and at most five long, so they are quoted; "wg_1"
    // is not letters-only and stays plain; "strip" resolves to a string and stays plain.
    if (s.empty()) return false;
    auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(s.front()) && s.front() != '_') return false;
    bool letters_only = true;
    for (unsigned char c : s) {
        // A space, a control character or any UTF-8 byte sends the text on to the full check in
        // yaml_quoting.
        if (c < 0x21 || c > 0x7e) return false;
        letters_only &= letter(c);
    }
    if (s.back() == ':') return false;
    if (s.size() <= 5 && letters_only)
        return doc::resolve_plain_scalar(s).type == doc::PlainScalar::Type::String && !is_yaml11_special_word(s);
    return true;
}

// The order of checks matters. Invalid UTF-8 is reported through `valid` first. Non-printable
// characters outrank every single-quote case, because single quotes cannot escape. Only after that
// come the indicator, comment, document-marker and resolver tests. For example, "my cell" passes
// all of them and stays plain, while "1_000" is caught by looks_numeric and is single-quoted.
Quoting yaml_quoting(std::string_view s, bool& valid) {
    valid = true;
    if (plain_word(s)) return Quoting::Plain;
    // A bare empty value would read as null, so the empty string is written as ''.
    if (s.empty()) return Quoting::Single;
    bool needs_double = false;
    for (size_t i = 0; i < s.size();) {
        const Utf8Sequence at = decode_utf8(s, i);
        if (!at.valid) {
            valid = false;
            return Quoting::Double;
        }
        if (!yaml_plain_printable(at.code_point)) needs_double = true;
        i += at.length;
    }
    if (needs_double) return Quoting::Double;
    if (s.front() == ' ' || s.back() == ' ') return Quoting::Single;
    static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
    if (indicators.find(s.front()) != std::string_view::npos) return Quoting::Single;
    if (s.back() == ':') return Quoting::Single;
    // Inside a plain scalar, ": " would start a mapping value and " #" would start a comment.
    if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos)
        return Quoting::Single;
    // A line that starts with "---" or "..." can be read as a document marker.
    if (s.starts_with("---") || s.starts_with("...")) return Quoting::Single;
    if (doc::resolve_plain_scalar(s).type != doc::PlainScalar::Type::String) return Quoting::Single;
    if (is_yaml11_special_word(s) || looks_numeric(s)) return Quoting::Single;
    return Quoting::Plain;
}

void append_yaml_double_quoted(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        // Only valid text is written double-quoted.
        const Utf8Sequence at = decode_utf8(s, i);
        const uint32_t cp = at.code_point;
        const size_t n = at.length;
        switch (cp) {
            case 0x00: out += "\\0"; break;
            case 0x07: out += "\\a"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0a: out += "\\n"; break;
            case 0x0b: out += "\\v"; break;
            case 0x0c: out += "\\f"; break;
            case 0x0d: out += "\\r"; break;
            case 0x1b: out += "\\e"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x85: out += "\\N"; break;
            case 0x2028: out += "\\L"; break;
            case 0x2029: out += "\\P"; break;
            default:
                if (yaml_plain_printable(cp)) {
                    // Printable characters are copied as their original UTF-8 bytes.
                    out.append(s.substr(i, n));
                } else if (cp <= 0xff) {
                    out += "\\x";
                    append_hex(out, cp, 2);
                } else if (cp <= 0xffff) {
                    out += "\\u";
                    append_hex(out, cp, 4);
                } else {
                    out += "\\U";
                    append_hex(out, cp, 8);
                }
        }
        i += n;
    }
    out += '"';
}

}  // namespace

// Bytes that need no escape are appended in runs, from `run` up to the next byte that needs one.
// Bytes of 0x80 and above are only checked as UTF-8 sequences and copied unchanged. On invalid
// input it returns at once, with the opening quote and earlier runs already in out; the writer's
// callers then record the error, and finish returns that error instead of the text.
bool append_json_string(std::string& out, std::string_view s) {
    out += '"';
    size_t run = 0;  // start of the pending unescaped run
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const Utf8Sequence at = decode_utf8(s, i);
            if (!at.valid) return false;
            i += at.length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        out.append(s.substr(run, i - run));
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                append_hex(out, c, 2);
        }
        // The escaped byte is consumed, and the next run starts after it.
        run = ++i;
    }
    out.append(s.substr(run));
    out += '"';
    return true;
}

bool append_yaml_string(std::string& out, std::string_view s) {
    bool valid;
    switch (yaml_quoting(s, valid)) {
        case Quoting::Plain: out += s; break;
        case Quoting::Single:
            out += '\'';
            // Inside single quotes the only escape is a doubled quote: it's becomes 'it''s'.
            for (char c : s) {
                if (c == '\'') out += '\'';
                out += c;
            }
            out += '\'';
            break;
        case Quoting::Double:
            // Only yaml_quoting's Double case can carry valid == false.
            if (!valid) return false;
            append_yaml_double_quoted(out, s);
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------

TextWriter::TextWriter(OutputStyle s, size_t reserve) : style(s) { out_.reserve(reserve); }

// Only the first message is kept; later failures do not overwrite it.
void TextWriter::fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
}

void TextWriter::json_newline_indent(size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

// A value that directly follows its key needs no separator, and a top-level value needs none
// either. Otherwise every entry but the first gets a comma. Pretty output puts each entry on its
// own line, indented two spaces per open container.
void TextWriter::json_before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Frame& f = stack_.back();
    if (!f.first) out_ += ',';
    f.first = false;
    if (style == OutputStyle::JsonPretty) json_newline_indent(stack_.size());
}

// Writes what precedes an entry of the innermost YAML container: its
// indentation (unless the entry continues the current line) and, for a
// sequence, the "-" marker.
void TextWriter::yaml_entry_marker() {
    Frame& f = stack_.back();
    // The first entry of a container opened as a sequence item already has its "- " on the line,
    // so it skips the indent once.
    if (f.inline_next) f.inline_next = false;
    else out_.append(static_cast<size_t>(f.indent), ' ');
    if (!f.mapping) out_ += '-';
}

void TextWriter::yaml_scalar(std::string_view rendered) {
    // A top-level scalar is the whole document: its text alone on one line.
    if (stack_.empty()) {
        out_ += rendered;
        out_ += '\n';
        return;
    }
    // With no pending key the value is a sequence item, which gets its indent and "-" first; after
    // a key it follows "key:" on the same line. Both forms end in " value".
    if (!after_key_) yaml_entry_marker();  // a sequence item
    after_key_ = false;
    explicit_key_ = false;
    out_ += ' ';
    out_ += rendered;
    out_ += '\n';
}

void TextWriter::yaml_open(bool mapping, size_t count) {
    // An empty container is written inline as "{}" or "[]". The frame pushed here exists only for
    // the matching end call to pop, since a count of zero means no entries follow.
    if (count == 0) {
        yaml_scalar(mapping ? "{}" : "[]");
        stack_.push_back(Frame{mapping, true, false, 0, 0});
        return;
    }
    Frame child{mapping};
    child.count = count;
    if (stack_.empty()) {
        child.indent = 0;
    } else if (after_key_) {
        // "key:" then the container on the following lines; a sequence stays at
        // the key's column, except under an explicit "? " key.
        int indent = stack_.back().indent;
        // Under "key:" at indent 2, a mapping value goes to indent 4, while a sequence stays at 2,
        // giving "key:\n  - a". After an explicit key's ":" line, a sequence also moves in two
        // columns.
        child.indent = (mapping || explicit_key_) ? indent + 2 : indent;
        out_ += '\n';
        after_key_ = false;
        explicit_key_ = false;
    } else {
        // As a sequence item, the container starts on the "- " line itself: its first entry
        // continues there and later entries align two columns in, as in "- a: 1\n  b: 2".
        yaml_entry_marker();
        out_ += ' ';
        child.indent = stack_.back().indent + 2;
        child.inline_next = true;
    }
    stack_.push_back(child);
}

void TextWriter::begin_mapping(size_t count) {
    if (style == OutputStyle::Yaml) return yaml_open(true, count);
    json_before_value();
    out_ += '{';
    // JSON frames ignore the count; a frame starts with first set, so its first entry gets no
    // comma.
    stack_.push_back(Frame{true});
}

void TextWriter::begin_sequence(size_t count) {
    if (style == OutputStyle::Yaml) return yaml_open(false, count);
    json_before_value();
    out_ += '[';
    stack_.push_back(Frame{false});
}

// YAML lines are complete as they are written; JSON closes with the bracket,
// on a line of its own when pretty and the container had entries.
void TextWriter::close(char bracket) {
    // YAML frames never clear first, but the YAML branch returns before had_entries is used.
    bool had_entries = !stack_.back().first;
    stack_.pop_back();
    if (style == OutputStyle::Yaml) return;
    if (had_entries && style == OutputStyle::JsonPretty) json_newline_indent(stack_.size());
    out_ += bracket;
}

void TextWriter::end_mapping() { close('}'); }

void TextWriter::end_sequence() { close(']'); }

void TextWriter::key(std::string_view text) {
    if (style != OutputStyle::Yaml) {
        json_before_value();
        // After the key's colon, after_key_ makes json_before_value skip the comma and newline
        // before the value.
        if (!append_json_string(out_, text)) fail("key is not valid UTF-8");
        out_ += style == OutputStyle::JsonPretty ? ": " : ":";
        after_key_ = true;
        return;
    }
    // A plain word of up to 1000 bytes is written directly, without building a temporary string.
    if (text.size() <= 1000 && plain_word(text)) {
        yaml_entry_marker();
        out_ += text;
        out_ += ':';
        after_key_ = true;
        return;
    }
    std::string rendered;
    // On invalid UTF-8 the failure is recorded and writing continues, so the structure stays
    // consistent until finish reports the error.
    if (!append_yaml_string(rendered, text)) fail("key is not valid UTF-8");
    yaml_entry_marker();
    // Readers take an implicit key of at most 1024 characters.
    if (rendered.size() > 1000) {
        // The explicit form is "? 'long key'" on one line, then ":" at the frame's indent with the
        // value after it. explicit_key_ makes a container value move in two columns.
        out_ += "? ";
        out_ += rendered;
        out_ += '\n';
        out_.append(static_cast<size_t>(stack_.back().indent), ' ');
        out_ += ':';
        explicit_key_ = true;
    } else {
        out_ += rendered;
        out_ += ':';
    }
    after_key_ = true;
}

void TextWriter::string(std::string_view text) {
    if (style == OutputStyle::Yaml) {
        // Same fast path as in key(): a plain word needs no rendering buffer.
        if (plain_word(text)) return yaml_scalar(text);
        std::string rendered;
        if (!append_yaml_string(rendered, text)) fail("string is not valid UTF-8");
        yaml_scalar(rendered);
        return;
    }
    json_before_value();
    if (!append_json_string(out_, text)) fail("string is not valid UTF-8");
}

// A scalar whose text is the same in YAML and JSON (numbers, booleans, null).
void TextWriter::bare_scalar(std::string_view text) {
    if (style == OutputStyle::Yaml) return yaml_scalar(text);
    json_before_value();
    out_ += text;
}

void TextWriter::u64(uint64_t value) {
    // 24 bytes hold the longest result: 20 digits for UINT64_MAX, or 19 digits and a sign for
    // INT64_MIN.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    bare_scalar(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void TextWriter::i64(int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    bare_scalar(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Non-finite values have no JSON number: null there, YAML's own words here.
void TextWriter::non_finite(double value) {
    if (style != OutputStyle::Yaml) return bare_scalar("null");
    yaml_scalar(std::isnan(value) ? ".nan" : value > 0 ? ".inf" : "-.inf");
}

void TextWriter::f64(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    bare_scalar(format_f64(value));
}

void TextWriter::f32(float value) {
    if (!std::isfinite(value)) return non_finite(value);
    bare_scalar(format_f32(value));
}

void TextWriter::boolean(bool value) { bare_scalar(value ? "true" : "false"); }

void TextWriter::null() { bare_scalar("null"); }

// Callable only on an rvalue, so the text is moved out rather than copied and the writer is given
// up.
Result<std::string> TextWriter::finish() && {
    if (!error_.empty()) return std::unexpected(serialization_error(std::move(error_)));
    return std::move(out_);
}

}  // namespace zarvo::netlist
