/*
 * Parses and prints "instance,port" references and trims Unicode White_Space by matching its UTF-8
 * byte forms directly, with no decoding. Trimming walks forward from the start with whitespace_at,
 * then backward from the end with whitespace_before.
 */
#include "netlist/instance_port.hpp"

namespace zarvo::netlist {

namespace {

// Length of the White_Space character starting at text[i], or 0.
size_t whitespace_at(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // These are the ASCII space and the controls 0x09 to 0x0d; the two-byte forms c2 85 and c2 a0
    // are U+0085 and U+00A0.
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xa0)) return 2;
    // Every form left to check is three bytes long, so fewer than three remaining bytes cannot
    // match.
    if (i + 2 >= s.size()) return 0;
    unsigned char c1 = b(i + 1), c2 = b(i + 2);
    if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;                 // U+1680
    // U+2000-200A, U+2028, U+2029, U+202F
    if (c == 0xe2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))
        return 3;
    if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;                 // U+205F
    if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;                 // U+3000
    return 0;
}

// Length of the White_Space character ending at text[end-1], or 0.
size_t whitespace_before(std::string_view s, size_t end) {
    // Requiring the match length to equal `len` rejects a sequence that would run past `end`. For
    // "a" e2 80 80 with end 4, lengths 1 and 2 start at a 0x80 byte and give 0, and length 3
    // matches U+2000.
    for (size_t len = 1; len <= 3 && len <= end; ++len) {
        size_t start = end - len;
        if (whitespace_at(s, start) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t n = whitespace_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t n = whitespace_before(text, end);
        // This keeps the backward walk from reaching into the leading run the forward walk already
        // consumed.
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::string InstancePort::to_string() const {
    std::string out;
    out.reserve(instance.size() + 1 + port.size());
    out += instance;
    out += ',';
    out += port;
    return out;
}

std::optional<std::string_view> top_port_name(std::string_view text) {
    // A text with a comma is an instance-port reference, not the name of another top-level port.
    if (text.find(',') != std::string_view::npos) return std::nullopt;
    return trim_unicode_whitespace(text);
}

std::expected<InstancePort, std::string> InstancePort::parse(std::string_view text) {
    // Only the first comma splits, so "a,b,c" gives port "b,c". Empty parts are accepted: "a,"
    // gives an empty port.
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::unexpected("Invalid InstancePort format: '" + std::string(text) +
                               "' (expected 'instance,port')");
    }
    return InstancePort{std::string(trim_unicode_whitespace(text.substr(0, comma))),
                        std::string(trim_unicode_whitespace(text.substr(comma + 1)))};
}

}  // namespace zarvo::netlist
