#include "netlist/number_format.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace zarvo::netlist {

namespace {

// Lays out shortest digits d1d2...dn with value 0.d1...dn x 10^kk.
// `positional_limit` is the largest kk still written without an exponent.
std::string layout(bool negative, std::string_view digits, int kk, int positional_limit) {
    std::string out;
    if (negative) out += '-';
    int length = static_cast<int>(digits.size());
    int k = kk - length;
    if (k >= 0 && kk <= positional_limit) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= positional_limit) {
        out += digits.substr(0, static_cast<size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

template <class F>
std::string format_shortest(F value, int positional_limit) {
    char buf[64];
    // Shortest round-trip digits in scientific form: "d.ddde±x".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    if (digits == "0") return negative ? "-0.0" : "0.0";
    // Scientific digits are never padded with trailing zeros beyond the first.
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return layout(negative, digits, exponent + 1, positional_limit);
}

}  // namespace

std::string format_f64(double value) { return format_shortest(value, 16); }
std::string format_f32(float value) { return format_shortest(value, 13); }

}  // namespace zarvo::netlist
