/*
 * Tests the TextWriter in its three styles (block YAML, pretty JSON and compact JSON), the string
 * quoting it relies on, and the float formatting it uses for numbers. Every writer test follows
 * one call order: open a mapping or sequence with its entry count, write key/value pairs or items,
 * close it, then move the writer into finish, which returns either the text or an error. YAML
 * output is also parsed back through doc::parse_yaml to show that each quoting choice reads as the
 * original text. A bad string is accepted when it is written and only turns into an error at
 * finish.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "netlist/document.hpp"
#include "netlist/number_format.hpp"
#include "netlist/text_writer.hpp"

using namespace zarvo::netlist;

namespace {

// Runs body on a fresh writer and expects finish to succeed; on failure it returns an empty
// string, so the text comparison fails as well.
std::string write(OutputStyle style, void (*body)(TextWriter&)) {
    TextWriter w(style);
    body(w);
    auto r = std::move(w).finish();
    EXPECT_TRUE(r.has_value());
    return r.value_or("");
}

// The counts given to begin_mapping and begin_sequence match the entries that follow: four keys at
// the top, two in "a", two items in "nets". It covers an empty sequence, an empty mapping, a
// mapping and a sequence as sequence items, a negative integer, a float and a boolean.
void nested_body(TextWriter& w) {
    w.begin_mapping(4);
    w.key("a");
    w.begin_mapping(2);
    w.key("x");
    w.u64(1);
    w.key("y");
    w.begin_sequence(0);
    w.end_sequence();
    w.end_mapping();
    w.key("nets");
    w.begin_sequence(2);
    w.begin_mapping(2);
    w.key("p1");
    w.string("a,o1");
    w.key("p2");
    w.string("b,o1");
    w.end_mapping();
    w.begin_sequence(2);
    w.i64(-3);
    w.f64(0.5);
    w.end_sequence();
    w.end_sequence();
    w.key("e");
    w.begin_mapping(0);
    w.end_mapping();
    w.key("t");
    w.boolean(true);
    w.end_mapping();
}

// The value a YAML text reads back as through our reader.
std::string yaml_read_back(const std::string& s) {
    // A newline is appended so the snippet ends its line, as the writer's own YAML lines do; the
    // whole document must then be a single root scalar at node 0.
    auto d = doc::parse_yaml(s + "\n");
    EXPECT_TRUE(d.has_value()) << s;
    if (!d) return "<error>";
    EXPECT_EQ(d->kind(0), doc::Kind::Scalar);
    return std::string(d->text(0));
}

}  // namespace

// Nested mappings indent by two spaces, a sequence under a key starts at the key's column, a
// sequence inside a sequence opens as "- - ", and empty collections use the flow forms [] and {}.
TEST(TextWriter, BlockYamlLayout) {
    EXPECT_EQ(write(OutputStyle::Yaml, nested_body),
              "a:\n"
              "  x: 1\n"
              "  y: []\n"
              "nets:\n"
              "- p1: a,o1\n"
              "  p2: b,o1\n"
              "- - -3\n"
              "  - 0.5\n"
              "e: {}\n"
              "t: true\n");
}

TEST(TextWriter, PrettyAndCompactJson) {
    // Pretty JSON indents by two spaces and, unlike YAML, ends without a final newline; compact
    // JSON has no whitespace at all.
    EXPECT_EQ(write(OutputStyle::JsonPretty, nested_body),
              "{\n"
              "  \"a\": {\n"
              "    \"x\": 1,\n"
              "    \"y\": []\n"
              "  },\n"
              "  \"nets\": [\n"
              "    {\n"
              "      \"p1\": \"a,o1\",\n"
              "      \"p2\": \"b,o1\"\n"
              "    },\n"
              "    [\n"
              "      -3,\n"
              "      0.5\n"
              "    ]\n"
              "  ],\n"
              "  \"e\": {},\n"
              "  \"t\": true\n"
              "}");
    EXPECT_EQ(write(OutputStyle::JsonCompact, nested_body),
              R"({"a":{"x":1,"y":[]},"nets":[{"p1":"a,o1","p2":"b,o1"},[-3,0.5]],"e":{},"t":true})");
}

TEST(TextWriter, EmptyTopLevelMapping) {
    auto body = [](TextWriter& w) {
        w.begin_mapping(0);
        w.end_mapping();
    };
    EXPECT_EQ(write(OutputStyle::Yaml, body), "{}\n");
    EXPECT_EQ(write(OutputStyle::JsonPretty, body), "{}");
}

TEST(TextWriter, YamlStringsReadBackAsTheSameText) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Text stays plain unless it would read back differently. Single quotes are used for anything
    // that reads as a number, boolean, null or document marker, anything that starts with an
    // indicator or space, or that holds ": " or " #" or ends in ':'; a quote inside them is
    // doubled. Double quotes with escapes are used for control characters, NEL, BOM and DEL, while
    // other UTF-8 stays as it is.
    const Case cases[] = {
        {"mmi1,o2", "mmi1,o2"},
        {"12", "'12'"},
        {"1.5", "'1.5'"},
        {"true", "'true'"},
        {"null", "'null'"},
        {"~", "'~'"},
        {"", "''"},
        {"yes", "'yes'"},     // a boolean to YAML 1.1 readers
        {"1_000", "'1_000'"},  // an integer to YAML 1.1 readers
        {"1:20", "'1:20'"},
        {".inf", "'.inf'"},
        {"-x", "'-x'"},
        {"a: b", "'a: b'"},
        {"a #b", "'a #b'"},
        {"key:", "'key:'"},
        {" lead", "' lead'"},
        {"it's", "it's"},
        {"'q'", "'''q'''"},
        {"---", "'---'"},
        {"line\nbreak", "\"line\\nbreak\""},
        {"tab\there", "\"tab\\there\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07", "\"bell\\a\""},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"nel\xc2\x85", "\"nel\\N\""},
        {"bom\xef\xbb\xbf", "\"bom\\ufeff\""},
        {"{o1,o2}", "'{o1,o2}'"},
        {"mmi1,{o1,o2}", "mmi1,{o1,o2}"},
        // Names that start with a letter: only reserved words and a final
        // ':' are quoted, whatever the length.
        {"Null", "'Null'"},
        {"NULL", "'NULL'"},
        {"True", "'True'"},
        {"FALSE", "'FALSE'"},
        {"No", "'No'"},
        {"ON", "'ON'"},
        {"Off", "'Off'"},
        {"nulls", "nulls"},
        {"n", "n"},
        {"_x", "_x"},
        {"a:", "'a:'"},
        {"straight_1:", "'straight_1:'"},
        {"a:b", "a:b"},
        {"x=1#y", "x=1#y"},
        {"a b", "a b"},
        {"m0_9~st1<0.1>,o2", "m0_9~st1<0.1>,o2"},
        {"wg\xc3\xa9", "wg\xc3\xa9"},
        {"wg\x7f", "\"wg\\x7f\""},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(append_yaml_string(out, c.text));
        EXPECT_EQ(out, c.written) << c.text;
        EXPECT_EQ(yaml_read_back(out), c.text) << out;
        // Keys and values are written alike.
        TextWriter w(OutputStyle::Yaml);
        w.begin_mapping(1);
        w.key(c.text);
        w.string(c.text);
        w.end_mapping();
        EXPECT_EQ(*std::move(w).finish(), c.written + ": " + c.written + "\n") << c.text;
    }
    std::string out;
    // append_yaml_string reports invalid UTF-8 by returning false rather than writing escaped
    // bytes.
    EXPECT_FALSE(append_yaml_string(out, "bad\xff"));
}

TEST(TextWriter, JsonStringEscapes) {
    std::string out;
    ASSERT_TRUE(append_json_string(out, std::string("q\"b\\n\n\t\x01\x7f\xc3\xa9", 11)));
    EXPECT_EQ(out, "\"q\\\"b\\\\n\\n\\t\\u0001\x7f\xc3\xa9\"");
    out.clear();
    EXPECT_FALSE(append_json_string(out, "\xed\xa0\x80"));  // an encoded surrogate
}

// The bad byte is accepted by string(); the failure appears only at finish, with this exact
// message.
TEST(TextWriter, InvalidUtf8IsASerializationError) {
    TextWriter w(OutputStyle::JsonPretty);
    w.begin_mapping(1);
    w.key("k");
    w.string("\xc3");
    w.end_mapping();
    auto r = std::move(w).finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "Serialization error: string is not valid UTF-8");
}

// A 2000-character key is written in the explicit "? key" / ": value" form, the later short key is
// written normally, and the parser still reads the long key back as node 1.
TEST(TextWriter, LongKeysUseTheExplicitForm) {
    std::string long_key(2000, 'k');
    TextWriter w(OutputStyle::Yaml);
    w.begin_mapping(2);
    w.key(long_key);
    w.string("v");
    w.key("short");
    w.begin_sequence(1);
    w.u64(1);
    w.end_sequence();
    w.end_mapping();
    std::string text = *std::move(w).finish();
    EXPECT_EQ(text, "? " + long_key + "\n: v\nshort:\n- 1\n");
    auto d = doc::parse_yaml(text);
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->text(1), long_key);
}

// Each double gets the shortest digits that strtod turns back into the same value. Whole numbers
// keep ".0", and exponent form is used from 1e16 up and from 1.25e-6 down, while 1e15 and 1e-5
// stay positional.
TEST(NumberFormat, ShortestRoundTripTexts) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.1, "0.1"},     {10, "10.0"},         {-0.0, "-0.0"},      {0, "0.0"},
        {1.5, "1.5"},     {0.1 + 0.2, "0.30000000000000004"},       {1e15, "1000000000000000.0"},
        {1e16, "1e16"},   {1.5e-7, "1.5e-7"},   {1e-5, "0.00001"},   {1.25e-6, "1.25e-6"},
        {123456.789, "123456.789"},             {-2.5e300, "-2.5e300"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_f64(c.value), c.text);
        EXPECT_EQ(std::strtod(format_f64(c.value).c_str(), nullptr), c.value);
    }
    EXPECT_EQ(format_f32(0.1f), "0.1");
    EXPECT_EQ(format_f32(10.0f), "10.0");
    EXPECT_EQ(format_f32(3.3f), "3.3");
    EXPECT_EQ(format_f32(16777216.0f), "16777216.0");
    // Readers take a number as a 64-bit float and round it to 32 bits; the
    // shortest digits of this float, 7.038531e-26, then give its neighbour.
    for (uint32_t bits : {0x15ae43fdu, 0x95ae43fdu}) {
        // The same magnitude is tried with the sign bit clear and set; bit 31 picks which expected
        // text applies.
        const float tricky = std::bit_cast<float>(bits);
        const std::string text = format_f32(tricky);
        EXPECT_EQ(text, bits >> 31 ? "-7.0385307e-26" : "7.0385307e-26");
        // nearest_f32 rounds the parsed double to float as a reader would, and the eight-digit
        // text lands on the original float rather than its neighbour.
        EXPECT_EQ(nearest_f32(std::strtod(text.c_str(), nullptr)), tricky);
    }
}

// YAML writes .nan, .inf and -.inf for f64 and f32 alike; JSON has no literal for these, so each
// one becomes null.
TEST(TextWriter, NonFiniteNumbers) {
    auto body = [](TextWriter& w) {
        w.begin_sequence(3);
        w.f64(std::numeric_limits<double>::quiet_NaN());
        w.f64(std::numeric_limits<double>::infinity());
        w.f32(-std::numeric_limits<float>::infinity());
        w.end_sequence();
    };
    EXPECT_EQ(write(OutputStyle::Yaml, body), "- .nan\n- .inf\n- -.inf\n");
    EXPECT_EQ(write(OutputStyle::JsonCompact, body), "[null,null,null]");
}
