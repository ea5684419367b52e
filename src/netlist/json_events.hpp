// A quick JSON reader for texts that are plainly well-formed: it feeds the
// events of RapidJSON's handler interface (Key, String, RawNumber,
// StartObject, ...) straight from the text, strings without escapes as views
// into it. Whatever it does not read with certainty (any fault, a NUL byte,
// \u escapes of surrogates, numbers RapidJSON may find out of range) makes it
// give up, and the caller reads the text with RapidJSON, which gives the
// exact error; so every text it accepts, RapidJSON accepts with the same
// events (under kParseValidateEncodingFlag | kParseNumbersAsStringsFlag).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/rapidjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "netlist/utf8.hpp"

namespace zarvo::netlist::doc {

namespace json_events_detail {

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Bytes a string's plain run stops at: the quote, a backslash, control
// characters and the first byte of every non-ASCII character.
inline bool plain_byte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

// The end of the run from q of bytes `plain_byte` takes, and of whitespace:
// sixteen bytes at a time where there are that many, for a run is mostly a
// key, a short word or an indentation.
inline const char* plain_run(const char* q, const char* e) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), low = _mm_set1_epi8(0x20);
    while (e - q >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        // A signed compare: bytes from 0x80 up are negative, below 0x20 too.
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                          _mm_cmplt_epi8(v, low));
        if (const int mask = _mm_movemask_epi8(stop)) return q + std::countr_zero(static_cast<unsigned>(mask));
        q += 16;
    }
#endif
    while (q != e && plain_byte(static_cast<unsigned char>(*q))) ++q;
    return q;
}

inline const char* space_run(const char* q, const char* e) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'),
                  tab = _mm_set1_epi8('\t');
    while (e - q >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, nl)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, tab)));
        if (const int mask = ~_mm_movemask_epi8(space) & 0xFFFF)
            return q + std::countr_zero(static_cast<unsigned>(mask));
        q += 16;
    }
#endif
    while (q != e && is_space(*q)) ++q;
    return q;
}

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace json_events_detail

// Reads `text` into `handler`; false when the text is not read here (the
// handler may have had some events already) or the handler stopped.
template <typename Handler>
bool read_json_events(std::string_view text, Handler& handler) {
    using namespace json_events_detail;
    const char* p = text.data();
    const char* const e = p + text.size();
    std::vector<char> open;  // '{' or '[' for each open container
    std::string unescaped;

    // Loops run on local pointers: `p` is shared by reference, and every
    // char read might alias it.
    auto skip_space = [&] {
        // Most values and keys follow a comma or colon with no space.
        if (p != e && !is_space(*p)) return;
        p = space_run(p, e);
    };

    // A string at p (its opening quote); its text in `out`.
    auto read_string = [&](std::string_view& out) -> bool {
        const char* start = ++p;
        bool non_ascii = false;
        for (;;) {
            p = plain_run(p, e);
            if (p == e) return false;
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"') break;
            if (c >= 0x80) {
                non_ascii = true;
                ++p;
                continue;
            }
            if (c != '\\') return false;  // a control character
            // Escapes: the text is rebuilt from here on.
            unescaped.assign(start, p);
            for (;;) {
                if (p == e) return false;
                const unsigned char d = static_cast<unsigned char>(*p);
                if (d == '"') break;
                if (d < 0x20) return false;
                if (d >= 0x80) non_ascii = true;
                if (d != '\\') {
                    unescaped.push_back(static_cast<char>(d));
                    ++p;
                    continue;
                }
                if (e - p < 2) return false;
                const char x = p[1];
                p += 2;
                switch (x) {
                    case '"': unescaped.push_back('"'); break;
                    case '\\': unescaped.push_back('\\'); break;
                    case '/': unescaped.push_back('/'); break;
                    case 'b': unescaped.push_back('\b'); break;
                    case 'f': unescaped.push_back('\f'); break;
                    case 'n': unescaped.push_back('\n'); break;
                    case 'r': unescaped.push_back('\r'); break;
                    case 't': unescaped.push_back('\t'); break;
                    case 'u': {
                        if (e - p < 4) return false;
                        uint32_t cp = 0;
                        for (int k = 0; k < 4; ++k) {
                            const int h = hex_digit(p[k]);
                            if (h < 0) return false;
                            cp = cp << 4 | static_cast<uint32_t>(h);
                        }
                        p += 4;
                        if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // pairs are left to RapidJSON
                        append_utf8(unescaped, cp);
                        break;
                    }
                    default: return false;
                }
            }
            ++p;
            if (non_ascii && !is_valid_utf8(unescaped)) return false;
            out = unescaped;
            return true;
        }
        out = std::string_view(start, static_cast<size_t>(p - start));
        ++p;
        return !non_ascii || is_valid_utf8(out);
    };

    // A number at p. Integers of hundreds of digits and exponents past 308
    // may be out of RapidJSON's range: those are left to it.
    auto read_number = [&]() -> bool {
        const char* start = p;
        if (*p == '-') ++p;
        if (p == e) return false;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            const char* digits = p;
            while (p != e && *p >= '0' && *p <= '9') ++p;
            if (p - digits > 300) return false;
        } else {
            return false;
        }
        if (p != e && *p == '.') {
            ++p;
            const char* digits = p;
            while (p != e && *p >= '0' && *p <= '9') ++p;
            if (p == digits) return false;
        }
        if (p != e && (*p == 'e' || *p == 'E')) {
            ++p;
            bool minus = false;
            if (p != e && (*p == '+' || *p == '-')) minus = *p++ == '-';
            const char* digits = p;
            int exp = 0;
            while (p != e && *p >= '0' && *p <= '9') {
                if (exp < 100000) exp = exp * 10 + (*p - '0');
                ++p;
            }
            if (p == digits || (!minus && exp > 308)) return false;
        }
        return handler.RawNumber(start, static_cast<rapidjson::SizeType>(p - start), true);
    };

    auto literal = [&](std::string_view word) {
        if (static_cast<size_t>(e - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
        p += word.size();
        return true;
    };

    if (text.size() > 0xFFFFFFFFu) return false;  // lengths are 32-bit in the handler interface
    enum class Next { Value, Key, AfterValue } next = Next::Value;
    for (;;) {
        skip_space();
        if (next == Next::Key) {
            std::string_view key;
            if (p == e || *p != '"' || !read_string(key)) return false;
            if (!handler.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true)) return false;
            skip_space();
            if (p == e || *p != ':') return false;
            ++p;
            next = Next::Value;
            continue;
        }
        if (next == Next::AfterValue) {
            if (open.empty()) return p == e;
            if (p == e) return false;
            const char c = *p++;
            if (c == ',') {
                next = open.back() == '{' ? Next::Key : Next::Value;
                continue;
            }
            if (c != (open.back() == '{' ? '}' : ']')) return false;
            open.pop_back();
            if (!(c == '}' ? handler.EndObject(0) : handler.EndArray(0))) return false;
            continue;
        }
        if (p == e) return false;
        switch (*p) {
            case '{':
                ++p;
                if (!handler.StartObject()) return false;
                skip_space();
                if (p != e && *p == '}') {
                    ++p;
                    if (!handler.EndObject(0)) return false;
                    next = Next::AfterValue;
                } else {
                    open.push_back('{');
                    next = Next::Key;
                }
                continue;
            case '[':
                ++p;
                if (!handler.StartArray()) return false;
                skip_space();
                if (p != e && *p == ']') {
                    ++p;
                    if (!handler.EndArray(0)) return false;
                    next = Next::AfterValue;
                } else {
                    open.push_back('[');
                }
                continue;
            case '"': {
                std::string_view s;
                if (!read_string(s) || !handler.String(s.data(), static_cast<rapidjson::SizeType>(s.size()), true))
                    return false;
                break;
            }
            case 't':
                if (!literal("true") || !handler.Bool(true)) return false;
                break;
            case 'f':
                if (!literal("false") || !handler.Bool(false)) return false;
                break;
            case 'n':
                if (!literal("null") || !handler.Null()) return false;
                break;
            default:
                if (!read_number()) return false;
                break;
        }
        next = Next::AfterValue;
    }
}

}  // namespace zarvo::netlist::doc
