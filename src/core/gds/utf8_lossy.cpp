#include "core/gds/utf8_lossy.hpp"

namespace zarvo::gds {

namespace {

// Length of the valid sequence at s[i], or, when it is invalid, the negated
// length of its maximal subpart (at least 1).
long sequence_at(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xbf;  // range of the first continuation byte
    if (c >= 0xc2 && c <= 0xdf) {
        need = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
        need = 2;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        need = 3;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    size_t k = 1;
    for (; k <= static_cast<size_t>(need); ++k) {
        if (i + k >= s.size()) return -static_cast<long>(k);
        unsigned char d = b(i + k);
        unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xbf;
        if (d < l || d > h) return -static_cast<long>(k);
    }
    return static_cast<long>(k);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        long n = sequence_at(bytes, i);
        if (n < 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        long n = sequence_at(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<size_t>(n)));
            i += static_cast<size_t>(n);
        } else {
            out += "\xef\xbf\xbd";
            i += static_cast<size_t>(-n);
        }
    }
    return out;
}

}  // namespace zarvo::gds
