// Lossy UTF-8 decoding for metadata text that may hold stray bytes.
#pragma once

#include <string>
#include <string_view>

namespace zarvo::gds {

// The text with every invalid byte sequence replaced by U+FFFD, one
// replacement per maximal invalid subpart (the Unicode-recommended practice).
std::string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are valid UTF-8 as they stand.
bool is_valid_utf8(std::string_view bytes);

}  // namespace zarvo::gds
