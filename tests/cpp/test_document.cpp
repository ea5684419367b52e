/*
 * Tests the document reader. parse_yaml and parse_json build a node tree addressed by NodeId, with
 * node 0 as the root, and it is queried through kind, entries, text, resolve, position and
 * operator[]. The cases check that mapping order, repeated keys and scalar styles survive, and
 * that JSON numbers keep their integer or float kind and round correctly. They also check that
 * malformed, non-UTF-8, too-deep and alias-expanding input fails with the reader's message and
 * position, and that resolve_plain_scalar types plain scalars the same in any C numeric locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "netlist/document.hpp"
#include "netlist/yaml_scalar.hpp"

using namespace zarvo::netlist::doc;

namespace {

// Gives depth openers followed by depth closers, so nested(3, '[', ']') is "[[[]]]", a flow
// nesting depth levels deep.
std::string nested(size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

}  // namespace

TEST(Document, YamlKeepsOrderRepeatsStylesAndPositions) {
    // The text repeats the key "b" and uses all three scalar styles. "c:" has no value, and the
    // list's second item is a bare "-".
    auto d = parse_yaml("b: 1\na: '2'\nb: \"x\"\nc:\nlist:\n- x\n-\n");
    ASSERT_TRUE(d.has_value()) << d.error();
    ASSERT_EQ(d->kind(0), Kind::Mapping);
    std::vector<std::string> keys;
    std::vector<ScalarStyle> styles;
    // entries(0) yields key and value NodeIds in document order and keeps duplicates instead of
    // merging them, so five pairs come back for five keys.
    for (auto [k, v] : d->entries(0)) {
        keys.emplace_back(d->text(k));
        styles.push_back((*d)[v].style);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "c", "list"}));
    EXPECT_EQ(styles[0], ScalarStyle::Plain);
    EXPECT_EQ(styles[1], ScalarStyle::SingleQuoted);
    EXPECT_EQ(styles[2], ScalarStyle::DoubleQuoted);
    // "c:" has an empty plain value; the list's second item is empty too.
    auto it = d->entries(0).begin();
    // Steps past "b", "a" and the second "b" to reach "c".
    for (int i = 0; i < 3; ++i) ++it;
    EXPECT_TRUE(d->is_empty_plain((*it).value));
    ++it;
    NodeId list = (*it).value;
    // count on a sequence node is its number of items, and the empty "-" item is counted.
    EXPECT_EQ((*d)[list].count, 2u);
    // position returns a suffix with a leading space, the form the error messages append. The
    // block sequence's position is its "- x" line, not the "list:" key line.
    EXPECT_EQ(d->position(list), " at line 6 column 1");
}

TEST(Document, JsonKeepsNumberKindsAndRepeatedKeys) {
    // The texts are the largest uint64 and the smallest int64 exactly. The key "a" repeats with a
    // different kind of value, and "-0" is an integer zero with a sign.
    auto d = parse_json(R"({"a": 18446744073709551615, "b": -9223372036854775808, "c": 0.1, "a": [], "d": -0})");
    ASSERT_TRUE(d.has_value()) << d.error();
    std::vector<Kind> kinds;
    // The second "a" keeps its own empty sequence next to the first "a". The "-0" value comes back
    // as UInt, not Int.
    for (auto [k, v] : d->entries(0)) kinds.push_back(d->kind(v));
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::UInt, Kind::Int, Kind::Float, Kind::Sequence, Kind::UInt}));
    auto it = d->entries(0).begin();
    EXPECT_EQ((*d)[(*it).value].value.u, UINT64_MAX);
    ++it;
    EXPECT_EQ((*d)[(*it).value].value.i, INT64_MIN);
}

TEST(Document, JsonNumbersReadAsTheirCorrectlyRoundedValues) {
    // A zero significand with an exponent once reached undefined behaviour
    // in the reader's own conversion (seen under clang's sanitizer).
    struct Case {
        std::string_view text;
        Kind kind;
        double value;
    };
    // Values below the double range round to a zero with the sign as written. Integers that fit
    // neither uint64 nor int64 fall back to Float. A long significand with a large exponent is
    // still read to the nearest double.
    const Case cases[] = {
        {"0e-25", Kind::Float, 0.0},
        {"-0.0e5", Kind::Float, -0.0},
        {"0.1", Kind::Float, 0.1},
        {"2.2250738585072011e-308", Kind::Float, 2.2250738585072011e-308},
        {"1e-400", Kind::Float, 0.0},
        {"-1e-400", Kind::Float, -0.0},
        {"0.00001e-330", Kind::Float, 0.0},
        {"17976931348623157e292", Kind::Float, 1.7976931348623157e308},
        {"99999999999999999999", Kind::Float, 1e20},
        {"-9223372036854775809", Kind::Float, -9223372036854775808.0},
        {"42", Kind::UInt, 42},
        {"-42", Kind::Int, -42},
    };
    for (const Case& c : cases) {
        auto d = parse_json(c.text);
        ASSERT_TRUE(d.has_value()) << c.text << ": " << d.error();
        ASSERT_EQ(d->kind(0), c.kind) << c.text;
        const auto& v = (*d)[0].value;
        // Each kind is read from its own union member and widened to double, so one comparison
        // covers all three kinds.
        double got = c.kind == Kind::Float ? v.f : c.kind == Kind::UInt ? static_cast<double>(v.u)
                                                                        : static_cast<double>(v.i);
        EXPECT_EQ(got, c.value) << c.text;
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is compared on its own.
        EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.text;
    }
    // Exponents past the double range stay an error.
    auto big = parse_json("1e400");
    ASSERT_FALSE(big.has_value());
    // Overflow is an error, unlike underflow, and the position given is the number's first column.
    EXPECT_EQ(big.error(), "number out of range at line 1 column 1");
}

TEST(Document, FirstNumberOrStringOfADocument) {
    // The reader's stack is empty before the first of these: it once grew
    // from a null pointer (seen under clang's UndefinedBehaviorSanitizer).
    for (std::string_view text : {"0", "\"\"", "[0]", "{\"\":0}", "-1.5e3"}) {
        auto d = parse_json(text);
        ASSERT_TRUE(d.has_value()) << text << ": " << d.error();
    }
    EXPECT_EQ(parse_json("\"abc\"")->text(0), "abc");
    // An escaped backslash before "udc00" is no escape of a surrogate.
    EXPECT_EQ(parse_json("\"\\\\udc00\\ud83d\\ude00\"")->text(0), "\\udc00\xF0\x9F\x98\x80");
}

TEST(Document, MalformedTextGivesTheReadersMessageWithPosition) {
    struct Case {
        bool yaml;
        std::string text;
        std::string message;
    };
    // Columns start at 1 and point at the offending character. In "{\"a\": }" the seventh
    // character is the closing brace, where a value was expected. YAML messages may add a second
    // position for the enclosing construct. The control-character message gives a byte offset
    // instead: 3 bytes of byte-order mark plus "a: " puts \x01 at offset 6.
    const Case cases[] = {
        {false, "{\"a\": }", "expected value at line 1 column 7"},
        {false, "{\"a\": 1,\n \"b\" 2}", "expected `:` at line 2 column 6"},
        {false, "[1] [2]", "trailing characters at line 1 column 5"},
        {false, "", "EOF while parsing a value at line 1 column 1"},
        {false, "[NaN]", "expected value at line 1 column 2"},
        {false, "{\"a\": \"\\ud800\"}", "lone surrogate in \\u escape at line 1 column 8"},
        // A low surrogate alone, in a key or a value, after a pair or another low one.
        {false, "{\"a\": \"\\udc00\"}", "lone surrogate in \\u escape at line 1 column 8"},
        {false, "{\"A_0_0\\udc00\": \"A\"}", "lone surrogate in \\u escape at line 1 column 8"},
        {false, "[\"ok\",\n \"\\\\u\\ud83d\\ude00\\uDFFF\"]", "lone surrogate in \\u escape at line 2 column 18"},
        {false, "[\"\\ud800\\udc00\\udc00\\udc00\"]", "lone surrogate in \\u escape at line 1 column 15"},
        {false, std::string("[1]\0[2]", 7), "NUL byte in JSON text at line 1 column 4"},
        {true, "a: [1, 2\nb: 3\n", "did not find expected ',' or ']' at line 2 column 2, while parsing a flow sequence at line 1 column 4"},
        {true, "a: *missing\n", "unknown anchor `missing` at line 1 column 4"},
        {true, "a: 1\n---\nb: 2\n", "more than one document in the YAML text at line 2 column 1"},
        // After a byte-order mark, positions count as an editor shows them.
        {true, "\xEF\xBB\xBF" "a: [1\n", "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 4"},
        {true, "\xEF\xBB\xBF" "a: \x01\n", "control characters are not allowed at byte offset 6"},
    };
    for (const auto& c : cases) {
        // Each case chooses its reader by the yaml flag. Both readers report failure as the error
        // string of the result.
        auto d = c.yaml ? parse_yaml(c.text) : parse_json(c.text);
        ASSERT_FALSE(d.has_value()) << c.text;
        EXPECT_EQ(d.error(), c.message) << c.text;
    }
}

TEST(Document, InvalidUtf8IsAnError) {
    for (std::string bad : {std::string("\xff"), std::string("\xc3"), std::string("\xed\xa0\x80"),
                            std::string("\xc0\xaf")}) {
        auto y = parse_yaml("a: " + bad + "\n");
        ASSERT_FALSE(y.has_value());
        // The YAML reader's message may use either word, so either is accepted. The JSON reader's
        // message must say UTF-8.
        EXPECT_TRUE(y.error().find("UTF-8") != std::string::npos ||
                    y.error().find("Unicode") != std::string::npos)
            << y.error();
        auto j = parse_json("[\"" + bad + "\"]");
        ASSERT_FALSE(j.has_value());
        EXPECT_NE(j.error().find("UTF-8"), std::string::npos) << j.error();
    }
}

TEST(Document, NestingLimits) {
    // JSON accepts 127 levels and refuses 128, while YAML accepts 128 and refuses 129. Each error
    // column is where the first level past the limit opens.
    EXPECT_TRUE(parse_json(nested(127, '[', ']')).has_value());
    EXPECT_TRUE(parse_yaml(nested(128, '[', ']')).has_value());
    auto j = parse_json(nested(128, '[', ']'));
    ASSERT_FALSE(j.has_value());
    EXPECT_EQ(j.error(), "recursion limit exceeded at line 1 column 128");
    auto y = parse_yaml(nested(129, '[', ']'));
    ASSERT_FALSE(y.has_value());
    EXPECT_EQ(y.error(), "recursion limit exceeded at line 1 column 129");
    // Very deep input is refused without exhausting the stack.
    for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
        // Both texts are 100000 levels deep: plain openers for brackets, or 100000 repeats of
        // {"a": for braces. Both readers must return an error for them, not recurse that far.
        std::string deep = std::string(100000, open);
        if (open == '{') {
            deep.clear();
            for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
        }
        EXPECT_FALSE(parse_json(deep).has_value());
        EXPECT_FALSE(parse_yaml(deep).has_value());
    }
    // Block nesting counts the same way as flow nesting.
    std::string block;
    // Line i is indented by i spaces, so each "a:" is a mapping inside the previous key's value,
    // 129 block levels in all.
    for (int i = 0; i < 129; ++i) block += std::string(static_cast<size_t>(i), ' ') + "a:\n";
    auto b = parse_yaml(block);
    ASSERT_FALSE(b.has_value());
    EXPECT_NE(b.error().find("recursion limit exceeded"), std::string::npos);
}

TEST(Document, AliasesAreFollowedAndBounded) {
    // The anchored flow mapping is the value of "base". The value of "copy" is an Alias node.
    auto d = parse_yaml("base: &b {p1: 'a,o1'}\ncopy: *b\n");
    ASSERT_TRUE(d.has_value()) << d.error();
    auto it = d->entries(0).begin();
    NodeId anchored = (*it).value;
    ++it;
    EXPECT_EQ(d->kind((*it).value), Kind::Alias);
    // resolve maps the alias node to the NodeId of the node its anchor names.
    EXPECT_EQ(d->resolve((*it).value), anchored);
    // A node may not contain an alias to itself.
    auto self = parse_yaml("a: &x [*x]\n");
    ASSERT_FALSE(self.has_value());
    // Column 8 is the "*x" inside the brackets, which refers to the sequence that holds it.
    EXPECT_EQ(self.error(), "recursive alias `x` at line 1 column 8");
    // Exponential expansion ("billion laughs") is refused at parse time.
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 12; ++i) {
        std::string prev = "*a" + std::to_string(i - 1);
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int k = 0; k < 10; ++k) bomb += (k ? ", " : "") + prev;
        bomb += "]\n";
    }
    auto b = parse_yaml(bomb);
    ASSERT_FALSE(b.has_value());
    EXPECT_NE(b.error().find("aliases expand to too many nodes"), std::string::npos);
}

TEST(Document, EmptyYamlIsAnEmptyPlainScalar) {
    // An empty text, a text holding only a comment, and a lone "---" all give a root that is an
    // empty plain scalar.
    for (std::string text : {"", "# only a comment\n", "---\n"}) {
        auto d = parse_yaml(text);
        ASSERT_TRUE(d.has_value()) << d.error();
        EXPECT_TRUE(d->is_empty_plain(0)) << text;
        // Only a document marker makes a document; some readers need to know.
        EXPECT_EQ(d->no_document, text != "---\n") << text;
    }
}

TEST(YamlScalar, CoreSchemaResolution) {
    using T = PlainScalar::Type;
    struct Case {
        const char* text;
        T type;
    };
    // "nULL" stays a string and "yes" is no bool, while "-0" reads as UInt. An underscore makes a
    // string, a hex value wider than 64 bits is a string, and an over-long decimal falls back to
    // Float.
    const Case cases[] = {
        {"", T::Null},      {"~", T::Null},        {"null", T::Null},     {"NULL", T::Null},
        {"nULL", T::String}, {"true", T::Bool},    {"False", T::Bool},    {"yes", T::String},
        {"12", T::UInt},    {"+12", T::UInt},      {"-12", T::Int},       {"-0", T::UInt},
        {"0o17", T::UInt},  {"0x1F", T::UInt},     {"0x", T::String},     {"1.5", T::Float},
        {".5", T::Float},   {"1.", T::Float},      {"1e3", T::Float},     {"-.inf", T::Float},
        {".NaN", T::Float}, {"1_000", T::String},  {"12abc", T::String},  {"e3", T::String},
        {"99999999999999999999", T::Float},        {"0x1ffffffffffffffff", T::String},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_plain_scalar(c.text).type, c.type) << c.text;
    // "0o17" is octal: 1 × 8 + 7 = 15.
    EXPECT_EQ(resolve_plain_scalar("0o17").u, 15u);
    EXPECT_EQ(resolve_plain_scalar("-9223372036854775808").i, INT64_MIN);
    // One below INT64_MIN no longer fits int64, so the text resolves to Float.
    EXPECT_EQ(resolve_plain_scalar("-9223372036854775809").type, T::Float);
}

TEST(YamlScalar, FloatsReadTheSameInAnyLocale) {
    // A flow may set a locale whose decimal point is a comma; the text's
    // point is still the decimal point.
    const char* comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"};
    // The current LC_NUMERIC name is copied because a later setlocale call may overwrite the
    // string returned here. It is restored on both the skip path and the normal path.
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* found = nullptr;
    for (const char* name : comma_locales) {
        // setlocale returns null for a locale that is not installed. A locale that loads but keeps
        // a point as its decimal separator is also passed over.
        if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
            found = name;
            break;
        }
    }
    if (!found) {
        std::setlocale(LC_NUMERIC, before.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // Under a comma locale, a locale-dependent conversion such as strtod would stop at the point.
    // These values show that the text's point is honoured anyway.
    EXPECT_EQ(resolve_plain_scalar("10.5").f, 10.5) << found;
    EXPECT_EQ(resolve_plain_scalar("-1.25e-3").f, -1.25e-3) << found;
    std::setlocale(LC_NUMERIC, before.c_str());
}
