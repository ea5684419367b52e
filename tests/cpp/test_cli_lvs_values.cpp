#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_console.hpp"
#include "cli/cli_lvs.hpp"

using namespace zarvo::cli;
using zarvo::extract::PortGroup;
using zarvo::shorts::LayerPair;
using zarvo::shorts::LayerSpec;

namespace {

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
    CapturedConsole c;
    auto values = lvs_option_values(lvs_with({}, {}, {}), c.console);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(*values, LvsOptionValues{});
    EXPECT_EQ(c.err(), "");
}

TEST(CliLvsValues, ParsedInOrderWithWarningsAsTheyArise) {
    CapturedConsole c;
    auto values = lvs_option_values(
        lvs_with({"pad:e1", "pad:e1,e2", "nocolon", " mmi : o1 , o2 "}, {"1,0", "1", "a,b", " 2 , 0"},
                 {"1,0:2,0", "1,0", "1,0:x"}),
        c.console);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->equivalent_ports,
              (zarvo::config::EquivalentPorts{std::vector<PortGroup>{{"pad", {"e1", "e2"}}, {"mmi", {"o1", "o2"}}}}));
    EXPECT_EQ(values->short_layers, (std::vector<LayerSpec>{{1, 0}, {2, 0}}));
    EXPECT_EQ(values->connected_layers, (std::vector<LayerPair>{{{1, 0}, {2, 0}}}));
    EXPECT_EQ(c.err(),
              "Warning: Equivalent port group 'pad:e1' needs at least 2 ports\n"
              "Warning: Invalid layer format '1', expected 'layer,datatype'\n"
              "Warning: Invalid connected-layers format '1,0', expected 'l1,d1:l2,d2'\n");
    EXPECT_EQ(c.out(), "");
}

TEST(CliLvsValues, AllSkippedIsAnEmptyListGiven) {
    CapturedConsole c;
    auto values = lvs_option_values(lvs_with({"AUTO"}, {"a,b"}, {"x,0:2,0"}), c.console);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->equivalent_ports, (zarvo::config::EquivalentPorts{std::vector<PortGroup>{}}));
    EXPECT_EQ(values->short_layers, std::vector<LayerSpec>{});
    EXPECT_EQ(values->connected_layers, std::vector<LayerPair>{});
    EXPECT_EQ(c.err(), "");
}

TEST(CliLvsValues, AutoAloneOrRefused) {
    CapturedConsole c;
    auto alone = lvs_option_values(lvs_with({" \tauto\n"}, {}, {}), c.console);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->equivalent_ports, zarvo::config::EquivalentPorts{zarvo::config::AutoGroups{}});

    // Refused before any value is parsed, so no warning is printed.
    auto mixed = lvs_option_values(lvs_with({"pad:e1", "auto"}, {"1"}, {"1"}), c.console);
    ASSERT_FALSE(mixed.has_value());
    const auto* error = std::get_if<CommandError>(&mixed.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "--equivalent-ports auto cannot be combined with explicit groups");
    auto twice = lvs_option_values(lvs_with({"auto", "auto"}, {}, {}), c.console);
    EXPECT_FALSE(twice.has_value());
    EXPECT_EQ(c.err(), "");
}

