/*
 * Resolves the text of a plain YAML scalar to a typed value by trying, in a fixed order, the null
 * words, the booleans, 0o/0x integers, decimal integers, core-schema floats and the .inf/.nan
 * spellings; anything else stays a String. The order matters: "12" would also pass is_core_float,
 * but the decimal check claims it first as UInt. A decimal integer outside the 64-bit ranges falls
 * back to a float parsed with the "C" locale, whatever locale the host process has set.
 */
#include "netlist/yaml_scalar.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zarvo::netlist::doc {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_of(std::string_view s, bool (*pred)(char)) {
    // Empty input is false, so a bare sign such as "-" (empty digits) is never read as a number.
    if (s.empty()) return false;
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t int_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
        // A lone "." or "-." has no digits on either side and is rejected; ".5" and "5." both
        // pass.
        if (int_digits == 0 && frac_digits == 0) return false;
    } else if (int_digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

PlainScalar make_float(double f) {
    PlainScalar r;
    r.type = PlainScalar::Type::Float;
    r.f = f;
    return r;
}

PlainScalar make_unsigned(uint64_t u) {
    PlainScalar r;
    r.type = PlainScalar::Type::UInt;
    r.u = u;
    return r;
}

// Always with "." as the decimal point: a host process (a Python flow that
// calls setlocale) may have chosen a locale whose strtod reads "10.5" as 10.
double parse_double(std::string_view s) {
    // Created once on the first call and reused; strtod_l needs a null-terminated copy, hence tmp.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string tmp(s);
    return ::strtod_l(tmp.c_str(), nullptr, c_locale);
}

}  // namespace

PlainScalar resolve_plain_scalar(std::string_view s) {
    PlainScalar r;
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
        r.type = PlainScalar::Type::Null;
        return r;
    }
    if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" ||
        s == "FALSE") {
        r.type = PlainScalar::Type::Bool;
        // Every spelling of true starts with 't' or 'T', and every spelling of false with 'f' or
        // 'F'.
        r.b = s[0] == 't' || s[0] == 'T';
        return r;
    }
    // Only lowercase prefixes count; "0X1F" or "0o9" fail here and then fail the decimal and float
    // checks too, so they end as String.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
        std::string_view digits = s.substr(2);
        bool octal = s[1] == 'o';
        if (all_of(digits, octal ? is_octal : is_hex)) {
            uint64_t u = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u,
                                           octal ? 8 : 16);
            if (ec == std::errc() && p == digits.data() + digits.size()) return make_unsigned(u);
            return r;  // wider than 64 bits: kept as the text written
        }
    }
    {
        // A sign is skipped for the digit test, so "+5" is UInt 5.
        size_t sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
        std::string_view digits = s.substr(sign);
        if (all_of(digits, is_digit)) {
            uint64_t u = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
            if (ec == std::errc()) {
                // Non-negative values and "-0" are UInt; for example, "-0" gives UInt 0.
                if (s[0] != '-' || u == 0) return make_unsigned(u);
                // The magnitude may reach 2^63: "-9223372036854775808" gives u = 2^63, which is
                // allowed; "-9223372036854775809" is not, and it falls to make_float.
                if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
                    r.type = PlainScalar::Type::Int;
                    // The unsigned negation wraps modulo 2^64. For u = 2^63 the result is 2^63,
                    // which converts to INT64_MIN; for u = 5 it converts to -5.
                    r.i = static_cast<int64_t>(0 - u);
                    return r;
                }
            }
            // Reached when from_chars reports overflow (more than 20 digits, or a value above
            // 2^64-1) or the negative value is too large; the text is then read as a double.
            return make_float(parse_double(s));
        }
    }
    // Integers never reach here, so a match is a true float such as "1.5e3" or ".5".
    if (is_core_float(s)) return make_float(parse_double(s));
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        return make_float(negative ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity());
    }
    if (s == ".nan" || s == ".NaN" || s == ".NAN") {
        return make_float(std::numeric_limits<double>::quiet_NaN());
    }
    return r;
}

}  // namespace zarvo::netlist::doc
