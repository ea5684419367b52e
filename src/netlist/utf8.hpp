// UTF-8 validity of byte strings read from files and paths.
#pragma once

#include <string_view>

namespace zarvo::netlist {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace zarvo::netlist
