// UTF-8 as every part of the system reads it: strict validity (no overlong
// forms, surrogates or code points beyond U+10FFFF), one code point at a
// time, lossy decoding, and the byte-order mark some files begin with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvo::netlist {

// The sequence that starts at text[at] (at < text.size()). Well formed: its
// length and code point. Ill formed: `valid` is false and `length` is that of
// its maximal ill-formed subpart (at least 1), the bytes one U+FFFD replaces.
struct Utf8Sequence {
    size_t length = 0;
    char32_t code_point = 0;
    bool valid = false;
};
Utf8Sequence decode_utf8(std::string_view text, size_t at);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart (the Unicode-recommended practice).
std::string decode_utf8_lossy(std::string_view bytes);

// The text without a leading UTF-8 byte-order mark (editors on Windows write
// one); YAML readers take the text as if it were absent.
inline std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace zarvo::netlist
