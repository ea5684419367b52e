#include "netlist/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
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

// `precision`: digits after the point in scientific form; none for the
// shortest digits that read back as the same value of type F.
template <class F>
std::string format_digits(F value, int positional_limit, std::optional<int> precision = std::nullopt) {
    char buf[64];
    // Digits in scientific form: "d.ddde±x".
    auto res = precision ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, *precision)
                         : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    if (digits.find_first_not_of('0') == std::string::npos) return negative ? "-0.0" : "0.0";
    // Trailing zeros carry nothing.
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return layout(negative, digits, exponent + 1, positional_limit);
}

}  // namespace

float nearest_f32(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Values from the midpoint between the largest float and 2^128 on round to
    // infinity; below it, to the largest float. Converting outside the float
    // range is undefined, so both are decided here.
    constexpr double kOverflow = kMax + 0x1p103;
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    double magnitude = std::fabs(value);
    float sign = value > 0 ? 1.0f : -1.0f;
    if (magnitude >= kOverflow) return sign * std::numeric_limits<float>::infinity();
    if (magnitude > kMax) return sign * std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

std::string format_f64(double value) { return format_digits(value, 16); }

std::string format_f32(float value) {
    // Readers take every number as a 64-bit float first and round that to 32
    // bits. Rounding twice can miss: the shortest text of 7.038531e-26f reads
    // back as its neighbour. More digits are taken then; nine always do.
    auto reads_back = [value](const std::string& text) {
        double read = 0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        return nearest_f32(read) == value;
    };
    std::string text = format_digits(value, 13);
    for (int precision = 1; !reads_back(text) && precision <= 8; ++precision) {
        text = format_digits(value, 13, precision);
    }
    return text;
}

}  // namespace zarvo::netlist
