/*
 * Tests how select_schematic and select_lvs_schematic turn a map of YAML netlists into one flat
 * view for LVS. The netlist named is used, or the first one, and a lone netlist is always used.
 * Instances of sub-netlists are renamed parent~child, and nets and ports are followed through the
 * sub-netlists' exported ports. Placements are composed down the hierarchy, through rotation,
 * mirroring and array pitches, into positions keyed by flattened name. Each flattened sub-instance
 * is also recorded as a container together with its netlist. Separate tests cover the position
 * tables built in view and container order, and schematic_component_names, which maps layout cell
 * names to the component names the schematic uses.
 */
#include <gtest/gtest.h>

#include "core/lvs/instance_matching.hpp"
#include "core/lvs/lvs_run.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "lvs_netlists.hpp"

using namespace zarvo::lvs;
using namespace lvs_test;
using zarvo::netlist::RecursiveNetlist;

namespace {

// A parse failure is reported without stopping the test. An empty map is returned in that case, so
// the later assertions fail on their own.
RecursiveNetlist schematics(const char* yaml) {
    auto r = zarvo::netlist::recursive_netlist_from_yaml(yaml);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : RecursiveNetlist{};
}

// sub forwards both ports to its mmi m. The net and the port that top makes on sub1 therefore
// resolve to sub1~m after flattening.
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

// An empty map still succeeds, giving an empty view, empty positions and an empty hierarchy.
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
    // No netlist is called "other", but the map holds only mzi, so mzi is used, and no hierarchy
    // is recorded.
    auto s = select_schematic(one, "other");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->view, netlist({{"mmi1", "mmi1x2"}, {"mmi2", "mmi1x2"}}, {{"mmi1,o2", "mmi2,o1"}}));
    EXPECT_TRUE(s->hierarchy.empty());
    // Only numeric x and y are taken. mmi2's quoted "5" and its true both give 0. ghost names no
    // instance but still gets (0, 0) from its empty placement.
    EXPECT_EQ(s->positions, (Positions{{"mmi1", {10.0, -2.5}}, {"mmi2", {0.0, 0.0}}, {"ghost", {0.0, 0.0}}}));
}

TEST(SelectSchematic, HierarchyFlattenedFromTheNamedOrFirstNetlist) {
    RecursiveNetlist map = schematics(kHierarchy);
    // "Top" differs from "top" only in case and no name is given at all, yet both pick the same
    // top netlist as the exact name does.
    for (std::optional<std::string_view> top : {std::optional<std::string_view>("top"),
                                               std::optional<std::string_view>("Top"),
                                               std::optional<std::string_view>()}) {
        auto s = select_schematic(map, top);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->view, netlist({{"sub1~m", "mmi"}, {"wg", "straight"}}, {{"sub1~m,o2", "wg,o1"}},
                                   {{"in", "sub1~m,o1"}}));
        EXPECT_EQ(s->hierarchy, (zarvo::extract::HierarchySet{"top", "sub"}));
        // The chosen netlist's placements, and the sub-netlist's moved with it.
        EXPECT_EQ(s->positions, (Positions{{"sub1", {1.0, 2.0}}, {"wg", {3.5, -4.0}}, {"sub1~m", {101.0, 102.0}}}));
        EXPECT_EQ(s->containers, (SchematicContainers{{"sub1", "sub"}}));
    }
    // Selected directly, sub's exported ports become the view's ports, and only its own placement
    // appears in the positions.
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
    // a holds b and b holds a, so selection fails instead of flattening without end.
    EXPECT_FALSE(select_schematic(map, "a"));
}

TEST(SelectSchematic, PlacementsComposedDownTheHierarchy) {
    // top places a (rotated 90) and b (mirrored, rotated 90); both hold mid,
    // which holds the leaf m at (10, 5) and the array arr at (0, 20).
    RecursiveNetlist map = schematics(R"(
top:
  instances:
    a: {component: sub}
    b: {component: sub}
    c: {component: sub}
  placements:
    a: {x: 100, y: 0, rotation: 90}
    b: {x: 0, y: 0, rotation: 90, mirror: true}
sub:
  instances:
    mid: {component: mid}
  placements:
    mid: {x: 1, y: 2, rotation: 180}
mid:
  instances:
    m: {component: mmi}
    arr: {component: pad, array: {columns: 2, rows: 1, column_pitch: 10, row_pitch: 0}}
  placements:
    m: {x: 10, y: 5}
    arr: {x: 0, y: 20}
)");
    // The containers include c and c~mid even though c has no placement.
    auto s = select_schematic(map, "top");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->containers, (SchematicContainers{{"a", "sub"}, {"a~mid", "mid"}, {"b", "sub"}, {"b~mid", "mid"},
                                                  {"c", "sub"}, {"c~mid", "mid"}}));
    // a: rotate 90 then move (100, 0); mid inside at (1, 2) turned 180.
    // b: mirror (y -> -y), rotate 90; mid's rotation counts backwards there.
    // c has no placement, so nothing below it has a position either.
    EXPECT_EQ(s->positions, (Positions{{"a", {100, 0}}, {"b", {0, 0}}, {"a~mid", {98, 1}}, {"a~mid~m", {103, -9}},
                                       {"a~mid~arr", {118, 1}}, {"b~mid", {2, 1}}, {"b~mid~m", {-3, -9}},
                                       {"b~mid~arr", {-18, 1}}}));
}

// Rotating element (c, r) at (100c, 50r) by 90 gives (-50r, 100c). Adding arr's (10, 0) then puts
// arr<1.1> at (-40, 100). m at (1, 2) turns to (-2, 1), so arr<1.1>~m is at (-42, 101). The net on
// arr<1.1>,o1 follows sub's port o1 to arr<1.1>~m,o1.
TEST(SelectSchematic, ArraysOfNetlistsFlattenedPerElementAsTheLayoutPlacesThem) {
    // An array of sub-circuits is placed element by element in the layout:
    // the view holds every element's contents, and each element is a
    // container at its own place, the pitches turning with the array.
    RecursiveNetlist map = schematics(R"(
top:
  instances:
    arr: {component: sub, array: {columns: 2, rows: 2, column_pitch: 100, row_pitch: 50}}
    w: {component: straight}
  nets:
  - {p1: "arr<1.1>,o1", p2: "w,o1"}
  placements:
    arr: {x: 10, y: 0, rotation: 90}
    w: {x: 0, y: 0}
sub:
  instances:
    m: {component: mmi}
  ports: {o1: "m,o1"}
  placements:
    m: {x: 1, y: 2}
)");
    auto s = select_schematic(map, "top");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->view, netlist({{"arr<0.0>~m", "mmi"}, {"arr<0.1>~m", "mmi"}, {"arr<1.0>~m", "mmi"},
                                {"arr<1.1>~m", "mmi"}, {"w", "straight"}},
                               {{"arr<1.1>~m,o1", "w,o1"}}));
    EXPECT_EQ(s->containers, (SchematicContainers{{"arr<0.0>", "sub"}, {"arr<0.1>", "sub"}, {"arr<1.0>", "sub"},
                                                  {"arr<1.1>", "sub"}}));
    // Element (c, r) sits at (100 c, 50 r) in the array's frame, turned 90.
    EXPECT_EQ(s->positions, (Positions{{"arr", {10, 0}}, {"w", {0, 0}}, {"arr<0.0>", {10, 0}},
                                       {"arr<0.0>~m", {8, 1}}, {"arr<0.1>", {-40, 0}}, {"arr<0.1>~m", {-42, 1}},
                                       {"arr<1.0>", {10, 100}}, {"arr<1.0>~m", {8, 101}},
                                       {"arr<1.1>", {-40, 100}}, {"arr<1.1>~m", {-42, 101}}}));
}

// by_position is expected false in two cases: where a top instance is already called "a~m",
// clashing with a flattened name, and where a placement key has the form of an array element.
TEST(SelectSchematic, PositionsByPlaceAgreeWithTheNames) {
    // The tables by position must give what a lookup of each name gives:
    // placed and unplaced levels, arrays at the top and below, a top
    // placement of no instance, and names the tables cannot stand for
    // ("~", "<", ">"), where the names are kept instead.
    struct Case {
        const char* yaml;
        // Whether selection is expected to fill the leaf, container and array tables instead of
        // name-keyed positions.
        bool by_position;
    };
    const Case cases[] = {
        {kHierarchy, true},
        {R"(
top:
  instances:
    a: {component: sub}
    c: {component: sub}
    arr: {component: pad, array: {columns: 2, rows: 2, column_pitch: 10, row_pitch: 5}}
    one: {component: pad, array: {columns: 1, rows: 1}}
    w: {component: straight}
  placements:
    a: {x: 100, y: 0, rotation: 90}
    arr: {x: -5, y: 7}
    one: {x: 1, y: 1}
    ghost: {x: 9, y: 9}
sub:
  instances:
    mid: {component: mid}
    s: {component: straight}
  placements:
    mid: {x: 1, y: 2, rotation: 180, mirror: true}
mid:
  instances:
    m: {component: mmi}
    arr: {component: pad, array: {columns: 3, rows: 1, column_pitch: 10, row_pitch: 0}}
  placements:
    m: {x: 10, y: 5}
    arr: {x: 0, y: 20}
)",
         true},
        {R"(
top:
  instances:
    subs: {component: sub, array: {columns: 2, rows: 1, column_pitch: 30, row_pitch: 0}}
    u: {component: sub, array: {columns: 1, rows: 2, column_pitch: 0, row_pitch: 30}}
  placements:
    subs: {x: 5, y: 5, rotation: 180, mirror: true}
sub:
  instances:
    inner: {component: mid, array: {columns: 1, rows: 2, column_pitch: 0, row_pitch: 7}}
    s: {component: straight}
  placements:
    inner: {x: 1, y: 2, rotation: 90}
    s: {x: 3, y: 0}
mid:
  instances:
    m: {component: mmi}
    arr: {component: pad, array: {columns: 2, rows: 1, column_pitch: 10, row_pitch: 0}}
  placements:
    m: {x: 10, y: 5}
    arr: {x: 0, y: 20}
)",
         true},
        {R"(
top:
  instances:
    "a~m": {component: mmi}
    a: {component: sub}
  placements:
    "a~m": {x: 5, y: 5}
    a: {x: 1, y: 0}
sub:
  instances:
    m: {component: mmi}
  placements:
    m: {x: 2, y: 0}
)",
         false},
        {R"(
top:
  instances:
    arr: {component: pad, array: {columns: 2, rows: 1, column_pitch: 10, row_pitch: 0}}
    a: {component: sub}
  placements:
    "arr<1.0>": {x: 3, y: 3}
sub:
  instances:
    m: {component: mmi}
)",
         false},
    };
    for (const Case& c : cases) {
        RecursiveNetlist map = schematics(c.yaml);
        // The third argument asks for name-keyed positions. Both calls must agree on view,
        // containers and by_position.
        auto named = select_lvs_schematic(zarvo::netlist::lvs_schematics(map), "top", true);
        auto bare = select_lvs_schematic(zarvo::netlist::lvs_schematics(map), "top", false);
        ASSERT_TRUE(named && bare) << c.yaml;
        EXPECT_EQ(named->by_position, c.by_position) << c.yaml;
        EXPECT_EQ(bare->by_position, c.by_position) << c.yaml;
        EXPECT_EQ(bare->view, named->view) << c.yaml;
        EXPECT_EQ(bare->containers, named->containers) << c.yaml;
        // Without names asked for, they are made only where the places cannot stand for them.
        EXPECT_EQ(bare->positions.empty(), c.by_position) << c.yaml;
        if (!c.by_position) {
            EXPECT_EQ(bare->positions, named->positions) << c.yaml;
            continue;
        }
        // With by_position set, the tables must not depend on whether names were asked for.
        EXPECT_EQ(bare->leaf_positions, named->leaf_positions) << c.yaml;
        EXPECT_EQ(bare->container_positions, named->container_positions) << c.yaml;
        EXPECT_EQ(bare->array_positions, named->array_positions) << c.yaml;
        // Returns nullopt for a name with no position, which is what each table entry must hold
        // for such an instance.
        auto by_name = [&](std::string_view name) -> PositionAt {
            auto it = named->positions.find(std::string(name));
            if (it == named->positions.end()) return std::nullopt;
            return it->second;
        };
        // leaf_positions has one entry per view instance, indexed in the order the view's
        // instances are visited.
        ASSERT_EQ(named->leaf_positions.size(), named->view.instances.size());
        size_t k = 0;
        for (const auto& [name, component] : named->view.instances) {
            EXPECT_EQ(named->leaf_positions[k++], by_name(name)) << name;
            // For an array element name, the position stored under the array's base name must
            // equal the base name's own lookup.
            if (auto index = parse_array_index(name)) {
                auto it = named->array_positions.find(std::string(index->base));
                EXPECT_EQ(it == named->array_positions.end() ? PositionAt() : PositionAt(it->second),
                          by_name(index->base))
                    << name;
            }
        }
        // container_positions follows the order of containers in the same way.
        ASSERT_EQ(named->container_positions.size(), named->containers.size());
        k = 0;
        for (const auto& [name, component] : named->containers)
            EXPECT_EQ(named->container_positions[k++], by_name(name)) << name;
    }

    // One netlist keeps its placements for the matching instead.
    RecursiveNetlist one = schematics("top:\n  instances: {m: {component: mmi}}\n  placements: {m: {x: 1, y: 2}}\n");
    // A single netlist gives no flattened positions. Its one placement is instead kept in
    // top_points.
    auto s = select_lvs_schematic(zarvo::netlist::lvs_schematics(one), "top", false);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->positions.empty());
    EXPECT_EQ(s->top_points.size(), 1u);
}

TEST(SchematicComponentNames, FullNamesThatAreNetlistsAndRecordedFunctionNames) {
    // gdsfactory 8: netlists keyed by full cell name, a heater cell cut short.
    RecursiveNetlist map = schematics(R"(
top:
  instances:
    bank: {component: bank_N3}
    h: {component: straight_heater_metal_undercut}
    w: {component: straight}
    x: {component: other}
bank_N3:
  instances:
    t: {component: mmi1x2}
)");
    // Cells are mapped to schematic names in three cases: a cell named exactly as a component
    // (bank_N3) maps to itself, and a cell whose recorded function is a component the schematic
    // uses maps to that component. The top cell, cells with no recorded function such as
    // mmi1x2_WNone, and cells whose function the schematic does not use (lonely, mzi) are left
    // out.
    auto s = select_schematic(map, "top");
    ASSERT_TRUE(s);
    zarvo::gds::GdsLayout layout;
    for (const char* cell : {"top", "bank_N3", "straight_heater_metal_u_22706e47", "straight_L10_N2", "mmi1x2_WNone",
                             "other_c0ffee12", "lonely_a1b2c3d4", "mzi_DL10"})
        layout.cells.insert_or_assign(cell, zarvo::gds::LayoutCell{});
    // Only these cells carry recorded function names; the other cells in the layout have none.
    layout.cell_functions = {{"straight_heater_metal_u_22706e47", "straight_heater_metal_undercut"},
                             {"straight_L10_N2", "waveguide"},  // base name in use: kept
                             {"other_c0ffee12", "other"},
                             {"lonely_a1b2c3d4", "lonely"},      // function the schematic does not use
                             {"mzi_DL10", "mzi"}};
    EXPECT_EQ(schematic_component_names(layout, *s),
              (std::unordered_map<std::string, std::string>{{"bank_N3", "bank_N3"},
                                                            {"straight_heater_metal_u_22706e47",
                                                             "straight_heater_metal_undercut"},
                                                            {"other_c0ffee12", "other"}}));
    // gdsfactory 9 names match by base name: nothing to rename.
    RecursiveNetlist gf9 = schematics("top: {instances: {m: {component: mzi}}}\nmzi: {instances: {c: {component: mmi1x2}}}\n");
    auto s9 = select_schematic(gf9, "top");
    ASSERT_TRUE(s9);
    zarvo::gds::GdsLayout layout9;
    for (const char* cell : {"top", "mzi_gdsfactorypcomponentspmzi_DL10", "mmi1x2_gdsfactorypmmi_W1"})
        layout9.cells.insert_or_assign(cell, zarvo::gds::LayoutCell{});
    layout9.cell_functions = {{"mzi_gdsfactorypcomponentspmzi_DL10", "mzi"}, {"mmi1x2_gdsfactorypmmi_W1", "mmi1x2"}};
    EXPECT_TRUE(schematic_component_names(layout9, *s9).empty());
}

TEST(SchematicComponentNames, WholeNamesAndNamesTheWriterCut) {
    // x is exactly 64 characters long; the schematic names it with a "$1" suffix, and the layout
    // cell x maps to x$1.
    const std::string x = "mzi_gdsfactorypcomponentspmzispmzi_DL20_LY2_LX0p1_Bbend_054caa28";  // 64
    const std::string made = "mzi_gdsfactorypcomponentspmzispmzi_DL10_LY2_LX0p1_Bbend_7527f8b6";
    const std::string long_name = "ring_single_G0p2_R10_LX4_LY0p6_CSstrip_LE10_with_gc_and_one_bend_xyz";
    const std::string twins = "ring_double_G0p2_R10_LX4_LY0p6_CSstrip_LE10_with_gc_and_one_bend_x";
    // The 64-character cut of twin_a is also the beginning of twin_b, so it cannot pick one name
    // and is left out of the result.
    const std::string twin_a = twins + "_a", twin_b = twins + "_b";  // one cut for both
    const std::string other = "ring_single_G0p2_R10_LX4_LY0p6_CSstrip_LE10_with_gc_and_two_bends";
    ASSERT_EQ(x.size(), 64u);
    ASSERT_EQ(made.size(), 64u);
    ASSERT_GT(other.size(), 64u);
    const std::string yaml = "top:\n  instances:\n    fixed: {component: Fixed_TE_Coupler}\n    r: {component: ring_single}\n"
                             "    c: {component: '" + x + "$1'}\n    d: {component: '" + made + "$1'}\n"
                             "    l: {component: " + long_name + "}\n    a: {component: " + twin_a + "}\n"
                             "    b: {component: " + twin_b + "}\n    o: {component: " + other + "}\n"
                             "ring_single:\n  instances: {cr: {component: coupler_ring}}\n"
                             "'" + x + "$1':\n  instances: {cp1: {component: mmi1x2}}\n"
                             "'" + made + "$1':\n  instances: {cp1: {component: mmi1x2}}\n" +
                             long_name + ":\n  instances: {ring: {component: ring_single}}\n";
    RecursiveNetlist map = schematics(yaml.c_str());
    auto s = select_schematic(map, "top");
    ASSERT_TRUE(s);
    zarvo::gds::GdsLayout layout;
    // made's first 62 characters plus "$1" make 64. That cell maps to made$1, while made itself,
    // whose recorded function is mzi, is absent.
    const std::string unique_cut = made.substr(0, 62) + "$1";  // the cut made unique beside `made`
    for (const std::string& cell : {std::string("top"), std::string("Fixed_TE_Coupler"), std::string("Fixed_TM"), x, made,
                                    unique_cut, long_name.substr(0, 64), twin_a.substr(0, 64), other.substr(0, 64)})
        layout.cells.insert_or_assign(cell, zarvo::gds::LayoutCell{});
    // The factory's own mzi keeps its base name; so does a cell whose cut is
    // the beginning of two names.
    layout.cell_functions = {{made, "mzi"}};
    // Fixed_TE_Coupler, a leaf component, maps to itself, and Fixed_TM, which the schematic does
    // not use, is absent. Each 64-character cut of a longer name maps to the whole name, whether
    // or not that name is a netlist.
    EXPECT_EQ(schematic_component_names(layout, *s),
              (std::unordered_map<std::string, std::string>{{"Fixed_TE_Coupler", "Fixed_TE_Coupler"},
                                                            {x, x + "$1"},
                                                            {unique_cut, made + "$1"},
                                                            {long_name.substr(0, 64), long_name},
                                                            {other.substr(0, 64), other}}));
}

TEST(SelectSchematic, NetlistsJoinedThroughPortsTheyDoNotExportAreLeaves) {
    // taper places port-less geometry and adds ports of its own; pad exports
    // its one port and is flattened as before.
    RecursiveNetlist map = schematics(R"(
top:
  instances:
    t: {component: taper}
    w: {component: straight}
    p: {component: pad_cell}
  nets:
  - {p1: "t,e2", p2: "w,e1"}
  - {p1: "w,e2", p2: "p,e1"}
  ports: {e1: "t,e1"}
taper:
  instances:
    shape: {component: outline}
  ports: {}
pad_cell:
  instances:
    pad: {component: pad}
  ports: {e1: "pad,e1"}
only_exported:
  instances:
    t2: {component: taper2}
  ports: {e1: "t2,e1"}
taper2:
  instances:
    shape: {component: outline}
  ports: {}
)");
    // taper exports no ports, yet top's net uses t,e2, so t is kept as a leaf. pad_cell exports
    // e1, so p is flattened to p~pad.
    auto s = select_schematic(map, "top");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->view, netlist({{"t", "taper"}, {"w", "straight"}, {"p~pad", "pad"}},
                               {{"t,e2", "w,e1"}, {"w,e2", "p~pad,e1"}}, {{"e1", "t,e1"}}));
    // The hierarchy includes only_exported, which top does not use, but neither taper nor taper2.
    EXPECT_EQ(s->hierarchy, (zarvo::extract::HierarchySet{"top", "pad_cell", "only_exported"}));
    // A top port alone is a joint too; the top itself is never a leaf.
    auto only = select_schematic(map, "only_exported");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->view, netlist({{"t2", "taper2"}}, {}, {{"e1", "t2,e1"}}));
    // Even though taper has no ports, selecting it flattens its own contents rather than treating
    // it as a leaf.
    auto taper = select_schematic(map, "taper");
    ASSERT_TRUE(taper);
    EXPECT_EQ(taper->view, netlist({{"shape", "outline"}}, {}, {}));
}
