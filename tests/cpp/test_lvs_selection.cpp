#include <gtest/gtest.h>

#include "core/lvs/instance_matching.hpp"
#include "core/lvs/lvs_run.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "lvs_netlists.hpp"

using namespace zarvo::lvs;
using namespace lvs_test;
using zarvo::netlist::RecursiveNetlist;

namespace {

RecursiveNetlist schematics(const char* yaml) {
    auto r = zarvo::netlist::recursive_netlist_from_yaml(yaml);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : RecursiveNetlist{};
}

const char* kHierarchy = R"(
top:
  instances:
    sub1: {component: sub}
    wg: {component: straight}
  nets:
  - {p1: "sub1,o2", p2: "wg,o1"}
  ports: {in: "sub1,o1"}
  placements:
    sub1: {x: 1, y: 2}
    wg: {x: 3.5, y: -4}
sub:
  instances:
    m: {component: mmi}
  ports: {o1: "m,o1", o2: "m,o2"}
  placements:
    m: {x: 100, y: 100}
)";

}  // namespace

TEST(SelectSchematic, EmptyMap) {
    auto s = select_schematic({}, "top");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->view.empty());
    EXPECT_TRUE(s->positions.empty());
    EXPECT_TRUE(s->hierarchy.empty());
}

TEST(SelectSchematic, SingleNetlistWhateverTheName) {
    RecursiveNetlist one = schematics(R"(
mzi:
  instances:
    mmi1: {component: mmi1x2}
    mmi2: {component: mmi1x2}
  connections: {"mmi1,o2": "mmi2,o1"}
  placements:
    mmi1: {x: 10, y: -2.5}
    mmi2: {x: "5", y: true}
    ghost: {}
)");
    auto s = select_schematic(one, "other");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->view, netlist({{"mmi1", "mmi1x2"}, {"mmi2", "mmi1x2"}}, {{"mmi1,o2", "mmi2,o1"}}));
    EXPECT_TRUE(s->hierarchy.empty());
    EXPECT_EQ(s->positions, (Positions{{"mmi1", {10.0, -2.5}}, {"mmi2", {0.0, 0.0}}, {"ghost", {0.0, 0.0}}}));
}

TEST(SelectSchematic, HierarchyFlattenedFromTheNamedOrFirstNetlist) {
    RecursiveNetlist map = schematics(kHierarchy);
    for (std::optional<std::string_view> top : {std::optional<std::string_view>("top"),
                                               std::optional<std::string_view>("Top"),
                                               std::optional<std::string_view>()}) {
        auto s = select_schematic(map, top);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->view, netlist({{"sub1~m", "mmi"}, {"wg", "straight"}}, {{"sub1~m,o2", "wg,o1"}},
                                   {{"in", "sub1~m,o1"}}));
        EXPECT_EQ(s->hierarchy, (zarvo::extract::HierarchySet{"top", "sub"}));
        // Only the chosen netlist's own placements.
        EXPECT_EQ(s->positions, (Positions{{"sub1", {1.0, 2.0}}, {"wg", {3.5, -4.0}}}));
    }
    auto sub = select_schematic(map, "sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->view, netlist({{"m", "mmi"}}, {}, {{"o1", "m,o1"}, {"o2", "m,o2"}}));
    EXPECT_EQ(sub->positions, (Positions{{"m", {100.0, 100.0}}}));
}

TEST(SelectSchematic, HierarchyThatContainsItselfFails) {
    RecursiveNetlist map = schematics(R"(
a:
  instances: {x: {component: b}}
b:
  instances: {y: {component: a}}
)");
    EXPECT_FALSE(select_schematic(map, "a"));
}
