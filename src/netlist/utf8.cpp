/*
 * Checks and decodes UTF-8 one sequence at a time. decode_utf8 reads the sequence at a given
 * position and narrows the range allowed for the second byte according to the lead byte.
 * is_valid_utf8 skips ASCII eight bytes at a time and hands every other byte to decode_utf8.
 * decode_utf8_lossy copies each well-formed sequence and replaces each ill-formed one with U+FFFD,
 * advancing by the length decode_utf8 reports.
 */
#include "netlist/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace zarvo::netlist {

Utf8Sequence decode_utf8(std::string_view text, size_t at) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    // An ASCII byte is a whole sequence: its length is 1 and its code point is the byte itself.
    if (lead < 0x80) return {1, lead, true};
    size_t length;
    char32_t code_point;
    // The range of the first continuation byte shuts out overlong forms,
    // surrogates and code points beyond U+10FFFF.
    unsigned char lo = 0x80, hi = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code_point = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code_point = lead & 0x0f;
        if (lead == 0xe0) lo = 0xa0;
        if (lead == 0xed) hi = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xf0) lo = 0x90;
        if (lead == 0xf4) hi = 0x8f;
    } else {
        // Stray continuation bytes (0x80–0xbf), the overlong leads 0xc0 and 0xc1, and leads 0xf5
        // and above are each one ill-formed byte of length 1.
        return {1, 0, false};
    }
    for (size_t k = 1; k < length; ++k) {
        // A sequence cut short by the end of the text reports the bytes seen so far; for example,
        // "\xe2\x82" at the end gives length 2.
        if (at + k >= text.size()) return {k, 0, false};
        const unsigned char c = byte(at + k);
        // Example E2 82 AC: 0xE2 & 0x0f = 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2c
        // = 0x20ac. ED A0 stops at k = 1 because 0xa0 > 0x9f, so length is 1.
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xbf)) return {k, 0, false};
        code_point = (code_point << 6) | (c & 0x3f);
    }
    return {length, code_point, true};
}

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Schematics and metadata are ASCII nearly throughout: eight bytes at
        // a time while no high bit is set.
        constexpr uint64_t kHighBits = 0x8080808080808080ULL;
        uint64_t word = 0;
        // memcpy reads the word without an aligned access. The loop stops at the first word that
        // has a high bit, and the bytes after it are handled one at a time until an ASCII byte
        // restarts word scanning.
        while (i + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if (word & kHighBits) break;
            i += sizeof word;
        }
        if (i == text.size()) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence s = decode_utf8(text, i);
        if (!s.valid) return false;
        i += s.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Sequence s = decode_utf8(bytes, i);
        if (s.valid) out.append(bytes.substr(i, s.length));
        else out += "\xef\xbf\xbd";
        i += s.length;
    }
    return out;
}

}  // namespace zarvo::netlist
