// UTF-8 validity of byte strings read from files and paths, and the
// byte-order mark some files begin with.
#pragma once

#include <string_view>

namespace zarvo::netlist {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text without a leading UTF-8 byte-order mark (editors on Windows write
// one); YAML readers take the text as if it were absent.
inline std::string_view without_byte_order_mark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace zarvo::netlist
