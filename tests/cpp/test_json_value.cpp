/*
 * Checks reading YAML or JSON text into a JsonValue and writing it back as text. from_yaml and
 * from_json parse a document, pass a parse error on unchanged, and otherwise read the value at its
 * root. write renders a value through a TextWriter in the given style. The cases pin how scalars
 * resolve, that numbers keep their integer or float kind, that object keys come out sorted with
 * the last repeat kept, and that alias nesting is bounded once aliases are followed.
 */
#include <gtest/gtest.h>

#include <string>

#include "netlist/json_value.hpp"

using namespace zarvo::netlist;

namespace {

// A failed parse returns its own error, so a test can print either kind of failure through
// error().
doc::ReadResult<JsonValue> from_yaml(std::string_view text) {
    auto d = doc::parse_yaml(text);
    if (!d) return std::unexpected(d.error());
    return read_json_value(*d, d->root());
}

doc::ReadResult<JsonValue> from_json(std::string_view text) {
    auto d = doc::parse_json(text);
    if (!d) return std::unexpected(d.error());
    return read_json_value(*d, d->root());
}

// finish is called on the moved writer and its result is dereferenced at once, so each write here
// is expected to succeed.
std::string write(const JsonValue& v, OutputStyle style) {
    TextWriter w(style);
    write_json_value(w, v);
    return *std::move(w).finish();
}

}  // namespace

// Plain scalars follow the YAML core schema: "yes" stays text, 0x1F reads as the unsigned 31, and
// infinities and NaN become null, the default JsonValue. Quoting, a !!str tag or a block literal
// keeps text, and the literal keeps its closing newline.
TEST(JsonValue, YamlScalarsResolveByTheCoreSchemaAndQuotedOnesStayText) {
    struct Case {
        const char* yaml;
        JsonValue expected;
    };
    const Case cases[] = {
        {"~", {}},
        {"Null", {}},
        {"", {}},
        {"TRUE", {true}},
        {"false", {false}},
        {"yes", {std::string("yes")}},
        {"18446744073709551615", {uint64_t{18446744073709551615ull}}},
        {"-3", {int64_t{-3}}},
        {"0x1F", {uint64_t{31}}},
        {"2.0", {2.0}},
        {"1e3", {1000.0}},
        {".inf", {}},
        {"-.Inf", {}},
        {".nan", {}},
        {"'12'", {std::string("12")}},
        {"\"true\"", {std::string("true")}},
        {"'null'", {std::string("null")}},
        {"!!str 5", {std::string("5")}},
        {"|\n  12\n", {std::string("12\n")}},
    };
    for (const auto& c : cases) {
        auto v = from_yaml(c.yaml);
        ASSERT_TRUE(v.has_value()) << c.yaml << ": " << v.error();
        EXPECT_EQ(*v, c.expected) << c.yaml;
    }
}

// The largest uint64 and the smallest int64 write back exactly, and 2.0 keeps its fraction. Of the
// two "a" members only the later {"k":"last"} survives.
TEST(JsonValue, NumbersKeepTheirKindAndObjectsSortWithTheLastRepeatWinning) {
    auto v = from_json(R"({"b": [18446744073709551615, -9223372036854775808, 0.1, 2.0, 1e300],
                           "a": {"z": 1, "y": null}, "b2": "x", "a": {"k": "last"}})");
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(write(*v, OutputStyle::JsonCompact),
              R"({"a":{"k":"last"},"b":[18446744073709551615,-9223372036854775808,0.1,2.0,1e300],"b2":"x"})");
    // Keys sort by their UTF-8 bytes: upper case before lower, "é" after ASCII.
    auto w = from_yaml("b: 1\n\xc3\xa9: 2\nB: 3\nab: 4\na: 5\n");
    ASSERT_TRUE(w.has_value());
    // By byte, "B" (0x42) comes before "a" (0x61), "ab" follows its prefix "a", and "é" starts
    // with 0xC3, past all ASCII.
    EXPECT_EQ(write(*w, OutputStyle::JsonCompact), "{\"B\":3,\"a\":5,\"ab\":4,\"b\":1,\"\xc3\xa9\":2}");
    // Scalars of any kind are keys as written.
    auto keys = from_yaml("1: a\ntrue: b\n~: c\n");
    ASSERT_TRUE(keys.has_value());
    // The null key keeps "~", the text it had, rather than becoming "null".
    EXPECT_EQ(write(*keys, OutputStyle::JsonCompact), R"({"1":"a","true":"b","~":"c"})");
    // In YAML style 'true' and '007' stay quoted so they read back as text, while 1.5 is written
    // bare.
    EXPECT_EQ(write(*from_yaml("{x: 'true', y: [1.5, '007']}"), OutputStyle::Yaml),
              "x: 'true'\ny:\n- 1.5\n- '007'\n");
}

TEST(JsonValue, MalformedValuesFail) {
    auto bad_key = from_yaml("? [a]\n: 1\n");
    ASSERT_FALSE(bad_key.has_value());
    EXPECT_EQ(bad_key.error(), "invalid type: sequence, expected a string at line 1 column 3");
}

TEST(JsonValue, AliasesCannotStackNestingWithoutBound) {
    // Each anchor wraps the previous one in 100 levels: well inside the
    // document's own limit, but 1,000 levels deep once followed.
    std::string yaml;
    for (int i = 0; i < 10; ++i) {
        // Anchor aN opens 100 brackets around either the innermost 1 or an alias of the previous
        // anchor, so expanding a9 nests 10 × 100 = 1,000 deep.
        yaml += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " " + std::string(100, '[');
        yaml += i == 0 ? "1" : "*a" + std::to_string(i - 1);
        yaml += std::string(100, ']') + "\n";
    }
    auto d = doc::parse_yaml(yaml);
    ASSERT_TRUE(d.has_value()) << d.error();
    auto v = read_json_value(*d, d->root());
    // The parse succeeds; only reading, which follows the aliases, fails.
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos) << v.error();
    // One level of aliasing within the limit reads.
    auto shallow = from_yaml("a: &a [[1]]\nb: [*a, *a]\n");
    ASSERT_TRUE(shallow.has_value());
    EXPECT_EQ(write(*shallow, OutputStyle::JsonCompact), R"({"a":[[1]],"b":[[[1]],[[1]]]})");
}

TEST(JsonValue, Helpers) {
    // Members come back sorted by key, "s" < "x" < "y", whatever order they were given in.
    JsonObject o = make_json_object({{"y", {int64_t{-2}}}, {"x", {uint64_t{10}}}, {"s", {std::string("1")}}});
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].key, "s");
    // as_number turns unsigned and signed integers into doubles and gives nullopt for a string,
    // even one of digits.
    EXPECT_EQ(find_member(o, "x")->as_number(), 10.0);
    EXPECT_EQ(find_member(o, "y")->as_number(), -2.0);
    EXPECT_EQ(find_member(o, "s")->as_number(), std::nullopt);
    EXPECT_EQ(find_member(o, "q"), nullptr);
    EXPECT_EQ(write(JsonValue{}, OutputStyle::Yaml), "null\n");
}
