/*
 * Tests the text parsers behind command-line option values. The enum parsers match only the exact,
 * case-sensitive text of a table entry or its alias. The integer parser reads signed decimals
 * whose value fits in 32 bits, and the layer parsers trim spaces around fields and keep each
 * number within 0 to 65535. The two-port filter and port-group cases show how commas, empty items
 * and the auto keyword are treated. equivalent_ports_value_problem is checked to agree with
 * parse_port_group on every group case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "cli/text_values.hpp"
#include "cli/value_enums.hpp"

using namespace zarvo::cli;
using zarvo::shorts::LayerPair;
using zarvo::shorts::LayerSpec;

TEST(CliValueEnums, MatchExactlyAndInTableOrder) {
    EXPECT_EQ(parse_output_format("yaml"), OutputFormat::Yaml);
    EXPECT_EQ(parse_output_format("json"), OutputFormat::Json);
    EXPECT_EQ(parse_report_format("lyrdb"), ReportFormat::Lyrdb);
    EXPECT_EQ(parse_report_format("yaml"), ReportFormat::Yaml);
    EXPECT_EQ(parse_report_format("json"), ReportFormat::Json);
    EXPECT_EQ(parse_output_schema("zarvo"), OutputSchema::Zarvo);
    EXPECT_EQ(parse_output_schema("gdsfactory"), OutputSchema::Gdsfactory);
    EXPECT_EQ(parse_output_schema("gf"), OutputSchema::Gdsfactory);
    EXPECT_EQ(parse_output_schema("keep"), OutputSchema::Keep);
    // None of these match: letter case, surrounding spaces, the empty string, and a value that is
    // valid only for the report format.
    for (const char* bad : {"YAML", "Yaml", " yaml", "yaml ", "", "lyrdb", "\xff"}) {
        EXPECT_EQ(parse_output_format(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(parse_report_format("LYRDB"), std::nullopt);
    EXPECT_EQ(parse_output_schema("GF"), std::nullopt);
    EXPECT_EQ(parse_output_schema(""), std::nullopt);  // an empty alias never matches
    EXPECT_EQ(parse_output_format(""), std::nullopt);

    // The schema table holds three entries in order, and the second carries the alias "gf" and
    // this help text.
    ASSERT_EQ(output_schema_values().size(), 3u);
    EXPECT_EQ(output_schema_values()[1].alias, "gf");
    EXPECT_EQ(output_schema_values()[1].help,
              "`GDSFactory` netlist format (preserves instance settings, placements)");
}

TEST(CliTextValues, SignedThirtyTwoBitDecimals) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // Leading zeros are allowed without limit, so the 32-digit case still gives INT32_MAX. One
    // past either end, a lone or doubled sign, trailing space, hex and a decimal point are all
    // refused.
    const Case cases[] = {
        {"0", 0},
        {"+0", 0},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"00000000000000000000002147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"\u0661", std::nullopt},  // Arabic-Indic digit one
    };
    // parse_i32 does no trimming, unlike the layer parsers below.
    for (const Case& c : cases) EXPECT_EQ(parse_i32(c.text), c.value) << c.text;
}

TEST(CliTextValues, ShortLayer) {
    struct Case {
        const char* text;
        std::optional<LayerSpec> value;  // nullopt: refused
    };
    // Spaces around each number are trimmed and a sign is accepted, so "-0" gives 0 but "-1" is
    // refused. The text must hold exactly two numbers around one comma, each within 0 to 65535;
    // 2147483648 is refused rather than wrapped.
    const Case cases[] = {
        {"1,0", LayerSpec{1, 0}},
        {" 1 , +0 ", LayerSpec{1, 0}},
        {"\t66,\u00a04", LayerSpec{66, 4}},
        {"65535,65535", LayerSpec{65535, 65535}},
        {"-0,0", LayerSpec{0, 0}},
        {"-1,-2", std::nullopt},  // no GDS layer is negative
        {"65536,0", std::nullopt},
        {"1,65536", std::nullopt},
        {"1", std::nullopt},
        {"1,0,0", std::nullopt},
        {"1/0", std::nullopt},
        {"", std::nullopt},
        {" 1 ", std::nullopt},
        {"a,b", std::nullopt},
        {"1,", std::nullopt},
        {",", std::nullopt},
        {"2147483648,0", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_short_layer(c.text);
        EXPECT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed && c.value) EXPECT_EQ(*parsed, *c.value) << c.text;
        if (!parsed) {
            // Every refusal gives this same message, whatever the cause.
            EXPECT_EQ(parsed.error(), "expected 'layer,datatype', two whole numbers from 0 to 65535, e.g. '1,0'");
        }
    }
}

TEST(CliTextValues, ConnectedLayers) {
    struct Case {
        const char* text;
        std::optional<LayerPair> value;
    };
    // One ':' splits the text into two layer specs, each read like a short layer, so a negative or
    // out-of-range number, a lone spec or a third spec all fail.
    const Case cases[] = {
        {"1,0:2,0", LayerPair{{1, 0}, {2, 0}}},
        {"1,0 : 2,0", LayerPair{{1, 0}, {2, 0}}},
        {" 1, 3:+2 ,0 ", LayerPair{{1, 3}, {2, 0}}},
        {" -1, 3:+2 ,0 ", std::nullopt},
        {"1,0:70000,0", std::nullopt},
        {"1,0", std::nullopt},
        {"1,0:2,0:3,0", std::nullopt},
        {"", std::nullopt},
        {"1,0:2", std::nullopt},
        {"x,0:2,0", std::nullopt},
        {":", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_connected_layers(c.text);
        EXPECT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed && c.value) EXPECT_EQ(*parsed, *c.value) << c.text;
        // Only the start of the message is fixed here.
        if (!parsed) EXPECT_TRUE(parsed.error().starts_with("expected 'layer1,datatype1:layer2,datatype2'"));
    }
}

TEST(CliTextValues, LayerPairNeedsExactlyTwoNumbers) {
    // Two comma-separated integers with trimmed spaces; a trailing comma leaves an empty third
    // field and fails.
    EXPECT_EQ(parse_layer_pair(" 3 ,4"), (std::pair<int32_t, int32_t>{3, 4}));
    EXPECT_EQ(parse_layer_pair("3"), std::nullopt);
    EXPECT_EQ(parse_layer_pair("3,4,"), std::nullopt);
    EXPECT_EQ(parse_layer_pair("3,x"), std::nullopt);
}

TEST(CliTextValues, TwoPortFilter) {
    using Set = std::unordered_set<std::string>;
    // "all" in any letter case means no filter and is returned as nullopt.
    for (const char* all : {"all", "ALL", "All", "aLl"}) EXPECT_EQ(parse_twoport_filter(all), std::nullopt);
    // The "all" check is made on the untrimmed text, so " all" becomes an ordinary name.
    EXPECT_EQ(parse_twoport_filter(" all"), (Set{"all"}));
    EXPECT_EQ(parse_twoport_filter("all,"), (Set{"all", ""}));
    // Items are split on commas and trimmed, but empty items are kept, so "a, b,,c" holds an empty
    // name and "" gives a set of one empty string.
    EXPECT_EQ(parse_twoport_filter("a, b,,c"), (Set{"a", "b", "", "c"}));
    EXPECT_EQ(parse_twoport_filter(""), (Set{""}));
    EXPECT_EQ(parse_twoport_filter("straight"), (Set{"straight"}));
}

TEST(CliTextValues, PortGroup) {
    using zarvo::extract::PortGroup;
    struct Case {
        const char* text;
        std::optional<PortGroup> value;  // nullopt: refused
    };
    // Only the first ':' splits the component from its ports, so later colons stay in port names,
    // and duplicate ports are kept. At least two ports are needed.
    const Case cases[] = {
        {"pad:e1,e2", PortGroup{"pad", {"e1", "e2"}}},
        {"  pad : e1 , e2\t", PortGroup{"pad", {"e1", "e2"}}},
        {"pad:a:b,c", PortGroup{"pad", {"a:b", "c"}}},
        {"pad:e1,e1,e1", PortGroup{"pad", {"e1", "e1", "e1"}}},
        // An empty name, of the component or of a port, names nothing.
        {"pad:e1,", std::nullopt},
        {":e1,e2", std::nullopt},
        {" \t: e1,e2", std::nullopt},
        {"pad:e1,,e2", std::nullopt},
        {"pad:e1, ,e2", std::nullopt},
        {"pad:,", std::nullopt},
        {"pad:e1", std::nullopt},
        {"pad:", std::nullopt},
        {" pad:e1 ", std::nullopt},
        {"pad", std::nullopt},
        {"AUTO", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_port_group(c.text);
        EXPECT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed && c.value) EXPECT_EQ(*parsed, *c.value) << c.text;
        // equivalent_ports_value_problem reports a problem exactly for the texts that
        // parse_port_group refuses.
        EXPECT_EQ(equivalent_ports_value_problem(c.text).has_value(), !c.value.has_value()) << c.text;
    }
    // is_auto_value trims white space but is case-sensitive. " auto " raises no problem, although
    // parse_port_group would refuse it as a group.
    EXPECT_TRUE(is_auto_value(" \tauto\n"));
    EXPECT_FALSE(is_auto_value("Auto"));
    EXPECT_EQ(equivalent_ports_value_problem(" auto "), std::nullopt);
}
