/*
 * Checks how lvs_option_values turns the raw strings of an Lvs command's equivalent-ports,
 * short-layer and connected-layer options into parsed values. Empty lists give a default
 * LvsOptionValues, and items keep their given order with blanks around separators trimmed. Any
 * item that fails to parse makes the whole call fail rather than being dropped, as does an "auto"
 * mixed with groups or given twice. Failures come back as a CommandError whose message starts with
 * the option's name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_lvs.hpp"

using namespace zarvo::cli;
using zarvo::extract::PortGroup;
using zarvo::shorts::LayerPair;
using zarvo::shorts::LayerSpec;

namespace {

// Builds an Lvs command with fixed layout and schematic names, so the cases differ only in the
// three option lists.
Lvs lvs_with(std::vector<std::string> equivalent, std::vector<std::string> shorts,
             std::vector<std::string> connected) {
    Lvs c;
    c.layout = "chip.gds";
    c.schematics = {"chip.pic.yml"};
    c.equivalent_ports = std::move(equivalent);
    c.short_layers = std::move(shorts);
    c.connected_layers = std::move(connected);
    return c;
}

}  // namespace

TEST(CliLvsValues, NoValuesGiveNothing) {
    auto values = lvs_option_values(lvs_with({}, {}, {}));
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(*values, LvsOptionValues{});
}

TEST(CliLvsValues, ParsedInOrder) {
    // Spaces around each ':' and ',' are trimmed, so " mmi : o1 , o2 " gives component mmi with
    // ports o1 and o2, after pad in the given order.
    auto values = lvs_option_values(
        lvs_with({"pad:e1,e2", " mmi : o1 , o2 "}, {"1,0", " 2 , 0"}, {"1,0:2,0", "3,0 : 4,1"}));
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->equivalent_ports,
              (zarvo::config::EquivalentPorts{std::vector<PortGroup>{{"pad", {"e1", "e2"}}, {"mmi", {"o1", "o2"}}}}));
    EXPECT_EQ(values->short_layers, (std::vector<LayerSpec>{{1, 0}, {2, 0}}));
    EXPECT_EQ(values->connected_layers, (std::vector<LayerPair>{{{1, 0}, {2, 0}}, {{3, 0}, {4, 1}}}));
}

TEST(CliLvsValues, AValueThatDoesNotParseIsNeverSkipped) {
    // The parser refuses these first; called directly, the run fails naming
    // the option rather than checking less than it was asked to.
    auto values = lvs_option_values(lvs_with({}, {"1,0", "1/0"}, {}));
    ASSERT_FALSE(values.has_value());
    const auto* error = std::get_if<CommandError>(&values.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message,
              "--short-layer: invalid value '1/0': expected 'layer,datatype', two whole numbers from 0 to 65535, "
              "e.g. '1,0'");
    // Upper-case AUTO is not the auto keyword, so it is read as a port group and refused.
    EXPECT_FALSE(lvs_option_values(lvs_with({"AUTO"}, {}, {})).has_value());
    EXPECT_FALSE(lvs_option_values(lvs_with({}, {}, {"x,0:2,0"})).has_value());
}

TEST(CliLvsValues, AutoAloneOrRefused) {
    auto alone = lvs_option_values(lvs_with({" \tauto\n"}, {}, {}));
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->equivalent_ports, zarvo::config::EquivalentPorts{zarvo::config::AutoGroups{}});

    // The valid short layer beside the mixed ports does not rescue the call; one refused option
    // fails it all.
    auto mixed = lvs_option_values(lvs_with({"pad:e1,e2", "auto"}, {"1,0"}, {}));
    ASSERT_FALSE(mixed.has_value());
    const auto* error = std::get_if<CommandError>(&mixed.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "--equivalent-ports auto cannot be combined with explicit groups");
    // Two autos are refused as well, though their message is not checked here.
    auto twice = lvs_option_values(lvs_with({"auto", "auto"}, {}, {}));
    EXPECT_FALSE(twice.has_value());
}
