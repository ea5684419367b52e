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
    for (const char* bad : {"YAML", "Yaml", " yaml", "yaml ", "", "lyrdb", "\xff"}) {
        EXPECT_EQ(parse_output_format(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(parse_report_format("LYRDB"), std::nullopt);
    EXPECT_EQ(parse_output_schema("GF"), std::nullopt);
    EXPECT_EQ(parse_output_schema(""), std::nullopt);  // an empty alias never matches
    EXPECT_EQ(parse_output_format(""), std::nullopt);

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
    for (const Case& c : cases) EXPECT_EQ(parse_i32(c.text), c.value) << c.text;
}

namespace {

struct ShortLayerCase {
    const char* text;
    std::optional<LayerSpec> value;
    const char* warning;
};

}  // namespace

TEST(CliTextValues, ShortLayer) {
    const ShortLayerCase cases[] = {
        {"1,0", LayerSpec{1, 0}, ""},
        {" 1 , +0 ", LayerSpec{1, 0}, ""},
        {"-1,-2", LayerSpec{-1, -2}, ""},
        {"\t66,\u00a04", LayerSpec{66, 4}, ""},
        {"1", std::nullopt, "Warning: Invalid layer format '1', expected 'layer,datatype'\n"},
        {"1,0,0", std::nullopt,
         "Warning: Invalid layer format '1,0,0', expected 'layer,datatype'\n"},
        {"", std::nullopt, "Warning: Invalid layer format '', expected 'layer,datatype'\n"},
        {" 1 ", std::nullopt, "Warning: Invalid layer format ' 1 ', expected 'layer,datatype'\n"},
        {"a,b", std::nullopt, ""},
        {"1,", std::nullopt, ""},
        {",", std::nullopt, ""},
        {"2147483648,0", std::nullopt, ""},
    };
    for (const ShortLayerCase& c : cases) {
        std::string warnings;
        EXPECT_EQ(parse_short_layer(c.text, warnings), c.value) << c.text;
        EXPECT_EQ(warnings, c.warning) << c.text;
    }
}

TEST(CliTextValues, ConnectedLayers) {
    struct Case {
        const char* text;
        std::optional<LayerPair> value;
        const char* warning;
    };
    const char* shape = "', expected 'l1,d1:l2,d2'\n";
    const Case cases[] = {
        {"1,0:2,0", LayerPair{{1, 0}, {2, 0}}, ""},
        {"1,0 : 2,0", LayerPair{{1, 0}, {2, 0}}, ""},
        {" -1, 3:+2 ,0 ", LayerPair{{-1, 3}, {2, 0}}, ""},
        {"1,0", std::nullopt, "1,0"},
        {"1,0:2,0:3,0", std::nullopt, "1,0:2,0:3,0"},
        {"", std::nullopt, ""},
        {"1,0:2", std::nullopt, nullptr},
        {"x,0:2,0", std::nullopt, nullptr},
        {":", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        std::string warnings;
        EXPECT_EQ(parse_connected_layers(c.text, warnings), c.value) << c.text;
        std::string expected;
        // A null warning: none; otherwise only valid shapes stay silent.
        if (c.warning && !c.value) {
            expected = std::string("Warning: Invalid connected-layers format '") + c.warning + shape;
        }
        EXPECT_EQ(warnings, expected) << c.text;
    }
}

TEST(CliTextValues, LayerPairNeedsExactlyTwoNumbers) {
    EXPECT_EQ(parse_layer_pair(" 3 ,4"), (std::pair<int32_t, int32_t>{3, 4}));
    EXPECT_EQ(parse_layer_pair("3"), std::nullopt);
    EXPECT_EQ(parse_layer_pair("3,4,"), std::nullopt);
    EXPECT_EQ(parse_layer_pair("3,x"), std::nullopt);
}

TEST(CliTextValues, TwoPortFilter) {
    using Set = std::unordered_set<std::string>;
    for (const char* all : {"all", "ALL", "All", "aLl"}) EXPECT_EQ(parse_twoport_filter(all), std::nullopt);
    EXPECT_EQ(parse_twoport_filter(" all"), (Set{"all"}));
    EXPECT_EQ(parse_twoport_filter("all,"), (Set{"all", ""}));
    EXPECT_EQ(parse_twoport_filter("a, b,,c"), (Set{"a", "b", "", "c"}));
    EXPECT_EQ(parse_twoport_filter(""), (Set{""}));
    EXPECT_EQ(parse_twoport_filter("straight"), (Set{"straight"}));
}

TEST(CliTextValues, PortGroup) {
    using zarvo::extract::PortGroup;
    struct Case {
        const char* text;
        std::optional<PortGroup> value;
        bool warns;
    };
    const Case cases[] = {
        {"pad:e1,e2", PortGroup{"pad", {"e1", "e2"}}, false},
        {"  pad : e1 , e2\t", PortGroup{"pad", {"e1", "e2"}}, false},
        {"pad:e1,", PortGroup{"pad", {"e1", ""}}, false},
        {":e1,e2", PortGroup{"", {"e1", "e2"}}, false},
        {"pad:a:b,c", PortGroup{"pad", {"a:b", "c"}}, false},
        {"pad:e1,e1,e1", PortGroup{"pad", {"e1", "e1", "e1"}}, false},
        {"pad:,", PortGroup{"pad", {"", ""}}, false},
        {"pad:e1", std::nullopt, true},
        {"pad:", std::nullopt, true},
        {" pad:e1 ", std::nullopt, true},
        {"pad", std::nullopt, false},
        {"AUTO", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        std::string warnings;
        EXPECT_EQ(parse_port_group(c.text, warnings), c.value) << c.text;
        std::string expected =
            c.warns ? "Warning: Equivalent port group '" + std::string(c.text) + "' needs at least 2 ports\n"
                    : "";
        EXPECT_EQ(warnings, expected) << c.text;
    }
}
