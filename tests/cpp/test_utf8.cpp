#include <gtest/gtest.h>

#include <string>

#include "netlist/utf8.hpp"

using namespace zarvo::netlist;

TEST(Utf8, ReplacesEachMaximalInvalidSubpart) {
    const std::string r = "\xef\xbf\xbd";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\x80" "b", "a" + r + "b"},
        {"\xe2\x82", r},                                  // truncated three-byte sequence
        {"\xe2\x82x", r + "x"},
        {"\xf0\x9f\x98", r},                              // truncated four-byte sequence
        {"\xed\xa0\x80", r + r + r},                      // surrogate
        {"\xc0\xaf", r + r},                              // overlong
        {"\xf4\x90\x80\x80", r + r + r + r},              // above U+10FFFF
        {"\xe0\x80\x80", r + r + r},                      // overlong three-byte
        {"\xf5\x80", r + r},                              // no lead byte beyond F4
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is valid
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(Utf8, DecodesOneCodePointAtATime) {
    struct Case {
        std::string text;
        size_t at;
        Utf8Sequence expected;
    };
    const Case cases[] = {
        {"a", 0, {1, U'a', true}},
        {"x\xc3\xa9", 1, {2, U'\u00e9', true}},
        {"\xed\x9f\xbf", 0, {3, U'\ud7ff', true}},       // last code point before the surrogates
        {"\xee\x80\x80", 0, {3, U'\ue000', true}},       // first after them
        {"\xf4\x8f\xbf\xbf", 0, {4, U'\U0010ffff', true}},
        {"\xe2\x82", 0, {2, 0, false}},                  // cut short: both bytes go
        {"\xe2\x28\xa1", 0, {1, 0, false}},              // a lead byte alone
        {"\xbf", 0, {1, 0, false}},                      // a continuation byte alone
    };
    for (const Case& c : cases) {
        Utf8Sequence s = decode_utf8(c.text, c.at);
        EXPECT_EQ(s.valid, c.expected.valid) << c.text;
        EXPECT_EQ(s.length, c.expected.length) << c.text;
        if (c.expected.valid) {
            EXPECT_EQ(s.code_point, c.expected.code_point) << c.text;
        }
    }
}
