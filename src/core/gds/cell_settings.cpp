/*
 * Parses KLayout's variant text into a generic value with a recursive-descent reader that walks a
 * string view by index. The value method dispatches on the first character to quoted texts,
 * numbers, bracketed objects, lists and maps, and recurses for items and keys with a depth count.
 * Each part moves `at` past what it read and returns nothing on malformed input, which fails the
 * whole parse.
 */
#include "core/gds/cell_settings.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::gds {

namespace {

using netlist::JsonValue;

// Bounds both the recursion of value through lists and maps and the bracket nesting inside one
// object.
constexpr int kMaxDepth = 64;

struct VariantReader {
    std::string_view text;
    size_t at = 0;

    bool done() const { return at == text.size(); }
    char peek() const { return done() ? '\0' : text[at]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++at;
        return true;
    }
    bool take(std::string_view word) {
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }

    // Reads from an opening quote to the next unescaped quote; reaching the end first, or ending
    // right after a backslash, gives nothing.
    std::optional<std::string> quoted() {
        if (!take('\'')) return std::nullopt;
        std::string out;
        while (!done()) {
            char c = text[at++];
            if (c == '\'') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (done()) return std::nullopt;
            c = text[at++];
            // For example, "\101" reads 1, 0 and 1 as 65. The loop takes at most two more digits,
            // so in "\1012" the 2 stays a plain character.
            if (c >= '0' && c <= '7') {
                // Up to three octal digits.
                unsigned v = static_cast<unsigned>(c - '0');
                for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k)
                    v = v * 8 + static_cast<unsigned>(text[at++] - '0');
                // Three digits can reach 0777 = 511; only the low byte is kept.
                out += static_cast<char>(v & 0xFF);
            } else if (c == 'n') {
                out += '\n';
            } else if (c == 'r') {
                out += '\r';
            } else if (c == 't') {
                out += '\t';
            } else {
                out += c;
            }
        }
        return std::nullopt;
    }

    // The text of a number up to the next separator.
    std::string_view number_text() {
        // Stops before a comma, closing bracket, brace or '=' (the start of =>), leaving the
        // separator for the caller.
        const size_t start = at;
        while (!done() && text[at] != ',' && text[at] != ')' && text[at] != '}' && text[at] != '=') ++at;
        return text.substr(start, at - start);
    }

    std::optional<JsonValue> number() {
        if (take('#')) {
            std::string_view t = number_text();
            double v = 0;
            std::string s(t);
            if (s == "inf" || s == "-inf" || s == "nan") return JsonValue{};  // not finite: as YAML's become null
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
            return JsonValue{v};
        }
        // Integer kinds: #l, #u, #lu, #ll, #ull and such.
        while (peek() == 'l' || peek() == 'u') ++at;
        std::string_view t = number_text();
        // Negatives need the signed parse because from_chars into uint64_t rejects a minus sign;
        // the unsigned parse keeps values above INT64_MAX.
        if (!t.empty() && t.front() == '-') {
            int64_t v = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
            return JsonValue{v};
        }
        uint64_t v = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
        return JsonValue{v};
    }

    // An object's text up to its closing bracket, nested brackets included.
    std::optional<JsonValue> object() {
        // start is at the '['. With depth counting nested brackets, the text between the outer
        // pair is returned, so "[a]" gives "a". Quoted parts are skipped whole, so brackets inside
        // quotes are not counted.
        const size_t start = at;
        int depth = 0;
        while (!done()) {
            char c = text[at++];
            if (c == '\'') {
                --at;
                if (!quoted()) return std::nullopt;
                continue;
            }
            if (c == '[') {
                if (++depth > kMaxDepth) return std::nullopt;
            } else if (c == ']' && --depth == 0) {
                return JsonValue{std::string(text.substr(start + 1, at - start - 2))};
            }
        }
        return std::nullopt;
    }

    std::optional<JsonValue> value(int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        switch (peek()) {
            case '\'': {
                auto s = quoted();
                if (!s) return std::nullopt;
                return JsonValue{std::move(*s)};
            }
            case '#':
                ++at;
                return number();
            case '[':
                return object();
            case '(': {
                ++at;
                netlist::JsonArray items;
                // An empty list "()" is accepted; otherwise items are separated by commas, with no
                // trailing comma.
                if (take(')')) return JsonValue{std::move(items)};
                do {
                    auto item = value(depth + 1);
                    if (!item) return std::nullopt;
                    items.push_back(std::move(*item));
                } while (take(','));
                if (!take(')')) return std::nullopt;
                return JsonValue{std::move(items)};
            }
            case '{': {
                ++at;
                std::vector<netlist::JsonMember> members;
                if (take('}')) return JsonValue{netlist::JsonObject{}};
                do {
                    const size_t key_at = at;
                    auto key = value(depth + 1);
                    if (!key) return std::nullopt;
                    const std::string* text_key = key->as_string();
                    // A quoted key uses its decoded text; any other key uses its raw source text,
                    // so #1 becomes the name "#1".
                    std::string name = text_key && text[key_at] == '\'' ? *text_key
                                                                        : std::string(text.substr(key_at, at - key_at));
                    if (!take("=>")) return std::nullopt;
                    auto v = value(depth + 1);
                    if (!v) return std::nullopt;
                    members.push_back({std::move(name), std::move(*v)});
                } while (take(','));
                if (!take('}')) return std::nullopt;
                return JsonValue{netlist::make_json_object(std::move(members))};
            }
            default:
                if (take("nil")) return JsonValue{};
                if (take("true")) return JsonValue{true};
                if (take("false")) return JsonValue{false};
                return std::nullopt;
        }
    }
};

}  // namespace

std::optional<netlist::JsonValue> parse_cell_settings(std::string_view text) {
    VariantReader r{text};
    auto v = r.value(0);
    // Trailing characters after a complete value make the whole text fail.
    if (!v || !r.done()) return std::nullopt;
    return v;
}

}  // namespace zarvo::gds
