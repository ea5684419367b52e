#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/lvs/instance_matching.hpp"
#include "app/schematics.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "lvs_netlists.hpp"

using namespace zarvo::lvs;
using zarvo::netlist::OrderedMap;
using Instances = OrderedMap<std::string, std::string>;

namespace {

Instances instances(lvs_test::Pairs pairs) {
    Instances out;
    for (auto [name, component] : pairs) out.insert_or_assign(name, component);
    return out;
}

// Each net end's instance position, looked up by the end's present name.
std::vector<uint32_t> end_positions(const zarvo::extract::LayoutExtraction& x) {
    std::vector<uint32_t> at;
    for (const auto& net : x.netlist.nets)
        for (const InstancePort* end : {&net.p1, &net.p2})
            at.push_back(static_cast<uint32_t>(x.netlist.instances.find(end->instance) - x.netlist.instances.begin()));
    return at;
}

}  // namespace

TEST(SplitSchematicSpec, NameAndPathOrPlainPath) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
        const char* path;
    };
    const Case cases[] = {
        {"mzi:schematics/mzi.pic.yml", "mzi", "schematics/mzi.pic.yml"},
        {"mzi:a:b.yml", "mzi", "a:b.yml"},
        {" mzi : x.yml", " mzi ", " x.yml"},
        {"C:\\designs\\top.pic.yml", std::nullopt, "C:\\designs\\top.pic.yml"},
        {"C:/designs/top.pic.yml", std::nullopt, "C:/designs/top.pic.yml"},
        // A name before an absolute path, as the help offers it.
        {"top:/designs/top.pic.yml", "top", "/designs/top.pic.yml"},
        {"top:\\server\\top.pic.yml", "top", "\\server\\top.pic.yml"},
        {"c:/top.pic.yml", std::nullopt, "c:/top.pic.yml"},
        {"1:/top.pic.yml", "1", "/top.pic.yml"},
        {"top:", std::nullopt, "top:"},
        {":top.yml", std::nullopt, ":top.yml"},
        {"top.pic.yml", std::nullopt, "top.pic.yml"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        zarvo::netlist::SchematicSpec spec = zarvo::app::split_schematic_spec(c.text);
        EXPECT_EQ(spec.name, c.name) << c.text;
        EXPECT_EQ(spec.path.string(), c.path) << c.text;
    }
}

TEST(ParseArrayIndex, AcceptsTwoUnsignedNumbers) {
    struct Case {
        const char* name;
        const char* base;  // nullptr: rejected
        const char* index;
    };
    const Case cases[] = {
        {"arr<0.1>", "arr", "0.1"},
        {"arr<+1.+20>", "arr", "+1.+20"},
        {"<3.4>", "", "3.4"},
        {"a<b<1.2>", "a<b", "1.2"},
        {"arr<007.18446744073709551615>", "arr", "007.18446744073709551615"},
        {"arr<1>", nullptr, nullptr},
        {"arr<.1>", nullptr, nullptr},
        {"arr<1.>", nullptr, nullptr},
        {"arr<-1.0>", nullptr, nullptr},
        {"arr<1.2.3>", nullptr, nullptr},
        {"arr<1.2>x", nullptr, nullptr},
        {"arr<18446744073709551616.0>", nullptr, nullptr},
        {"arr<+.1>", nullptr, nullptr},
        {"arr<1.+>", nullptr, nullptr},
        {"arr<1 .2>", nullptr, nullptr},
        {"arr1.2>", nullptr, nullptr},
        {"arr", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto parsed = parse_array_index(c.name);
        if (!c.base) {
            EXPECT_FALSE(parsed) << c.name;
            continue;
        }
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(parsed->base, c.base) << c.name;
        EXPECT_EQ(parsed->index, c.index) << c.name;
    }
}

TEST(MatchInstances, ByPositionWithinOneMicrometre) {
    Instances schematic = instances({{"mmi_a", "mmi"}, {"mmi_b", "mmi"}, {"shared", "mmi"}, {"bend_a", "bend"}});
    Instances layout = instances({{"mmi_10_0", "mmi"}, {"mmi_20_0", "mmi"}, {"shared", "mmi"},
                                  {"bend_0_0", "bend"}, {"mmi_0_0", "mmi"}});
    Positions sp = {{"mmi_a", {10, 0}}, {"mmi_b", {20, 0}}, {"shared", {0, 0}}, {"bend_a", {0, 0}}};
    LayoutPositions lp = {{"mmi_10_0", {10.6, 0}}, {"mmi_20_0", {21.2, 0}}, {"shared", {0, 0}},
                    {"bend_0_0", {50, 50}}, {"mmi_0_0", {0, 0}}};
    // 0.6 away matches, 1.2 does not; a bend never takes an mmi's place;
    // "shared" exists on both sides and is left alone.
    EXPECT_EQ(match_instances(schematic, layout, sp, lp), (RenameMap{{"mmi_10_0", "mmi_a"}}));
}

TEST(MatchInstances, NearestUnusedFirstAndEqualDistancesInLayoutOrder) {
    Instances schematic = instances({{"s1", "c"}, {"s2", "c"}, {"s3", "c"}});
    Instances layout = instances({{"g1", "c"}, {"g2", "c"}, {"g3", "c"}, {"g4", "c"}});
    Positions sp = {{"s1", {0, 0}}, {"s2", {0, 0}}, {"s3", {5, 5}}};
    LayoutPositions lp = {{"g1", {0.5, 0}}, {"g2", {0.1, 0}}, {"g3", {5, 5.5}}, {"g4", {5, 4.5}}};
    EXPECT_EQ(match_instances(schematic, layout, sp, lp),
              (RenameMap{{"g2", "s1"}, {"g1", "s2"}, {"g3", "s3"}}));
}

TEST(MatchInstances, UnusablePositions) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    Instances schematic = instances({{"s1", "c"}, {"s2", "c"}, {"s3", "c"}, {"s4", "c"}});
    Instances layout = instances({{"g1", "c"}, {"g2", "c"}, {"g3", "c"}, {"g4", "c"}, {"g5", "c"}});
    Positions sp = {{"s1", {nan, 0}}, {"s2", {inf, 0}}, {"s3", {1e300, -1e300}}, {"s4", {3, 3}}};
    LayoutPositions lp = {{"g1", {nan, 0}}, {"g2", {inf, 0}}, {"g3", {1e300, -1e300}}, {"g4", {3, nan}},
                    {"g5", {3.5, 3}}};
    // NaN and infinite distances never win; far-out equal points still match.
    EXPECT_EQ(match_instances(schematic, layout, sp, lp), (RenameMap{{"g3", "s3"}, {"g5", "s4"}}));
}

TEST(MatchInstances, ArraysByIndexSet) {
    Instances schematic;
    Positions sp;
    Instances layout;
    LayoutPositions lp;
    for (int col = 0; col < 2; ++col) {
        for (int row = 0; row < 3; ++row) {
            std::string index = std::to_string(col) + "." + std::to_string(row);
            schematic.insert_or_assign("arr<" + index + ">", "pad");
            layout.insert_or_assign("pad_100_0<" + index + ">", "pad");
            lp["pad_100_0<" + index + ">"] = {100.0 + col * 50, row * 50.0};
        }
    }
    schematic.insert_or_assign("mmi_a", "mmi");
    sp["arr"] = {100, 0};
    sp["mmi_a"] = {500, 500};  // some unmatched instance with a position starts the matching

    RenameMap renames = match_instances(schematic, layout, sp, lp);
    EXPECT_EQ(renames.size(), 6u);
    EXPECT_EQ(renames.at("pad_100_0<1.2>"), "arr<1.2>");
    EXPECT_EQ(renames.at("pad_100_0<0.0>"), "arr<0.0>");

    // One element fewer, or one more, does not qualify.
    Instances fewer = layout;
    fewer.erase("pad_100_0<1.2>");
    EXPECT_TRUE(match_instances(schematic, fewer, sp, lp).empty());
    Instances more = layout;
    more.insert_or_assign("pad_100_0<2.0>", "pad");
    EXPECT_TRUE(match_instances(schematic, more, sp, lp).empty());
    Instances other = layout;
    for (auto& [name, component] : other) other[name] = "pad2";
    EXPECT_TRUE(match_instances(schematic, other, sp, lp).empty());

    // A schematic whose only unmatched instances are array elements (they
    // have no positions of their own) is matched array by array all the same.
    Positions only_array = {{"arr", {100, 0}}};
    schematic.erase("mmi_a");
    EXPECT_EQ(match_instances(schematic, layout, only_array, lp), renames);
    EXPECT_EQ(match_instances(schematic, layout, {}, lp), renames);
}

TEST(MatchInstances, ArrayCandidateNearestAnchorThenFirst) {
    Instances schematic = instances({{"a<0.0>", "pad"}, {"a<0.1>", "pad"}, {"b<0.0>", "pad"}, {"b<0.1>", "pad"},
                                     {"c<0.0>", "pad"}, {"c<0.1>", "pad"}, {"x", "mmi"}});
    Instances layout = instances({{"p1<0.0>", "pad"}, {"p1<0.1>", "pad"}, {"p2<0.1>", "pad"}, {"p2<0.0>", "pad"},
                                  {"p3<0.0>", "pad"}, {"p3<0.1>", "pad"}});
    Positions sp = {{"a", {200, 0}}, {"x", {-500, 0}}};  // b and c have no anchor
    LayoutPositions lp = {{"p1<0.0>", {0, 0}}, {"p2<0.0>", {190, 0}}, {"p3<0.0>", {400, 0}}};
    RenameMap renames = match_instances(schematic, layout, sp, lp);
    // a takes the nearest anchor (p2); b and c score 0 against the rest and
    // take them in candidate order.
    EXPECT_EQ(renames, (RenameMap{{"p2<0.0>", "a<0.0>"}, {"p2<0.1>", "a<0.1>"}, {"p1<0.0>", "b<0.0>"},
                                  {"p1<0.1>", "b<0.1>"}, {"p3<0.0>", "c<0.0>"}, {"p3<0.1>", "c<0.1>"}}));
}

TEST(MatchInstances, PositionStageAgreesWithExhaustiveSearch) {
    // The stage compares each schematic instance with every unused layout
    // instance of its component; check the grid lookup against that.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-6, 6);
    std::uniform_int_distribution<int> pick(0, 3);
    const double snaps[] = {0.0, 1.0, -1.0, 2.0, 0.5};
    for (int round = 0; round < 200; ++round) {
        Instances schematic, layout;
        Positions sp;
        LayoutPositions lp;
        auto point = [&] {
            // Often on the 2 um cell edges and exactly 1 um apart.
            if (pick(rng) == 0) return std::pair{snaps[pick(rng)], snaps[pick(rng)]};
            return std::pair{coord(rng), coord(rng)};
        };
        // Small groups are scanned whole, large ones go through the grid;
        // a level of many components keeps them by a table.
        const int count = round % 2 ? 12 : 60;
        std::uniform_int_distribution<int> component(1, round % 4 < 2 ? 2 : 12);
        for (int i = 0; i < count; ++i) {
            std::string c = "c" + std::to_string(component(rng));
            schematic.insert_or_assign("s" + std::to_string(i), c);
            sp["s" + std::to_string(i)] = point();
            layout.insert_or_assign("g" + std::to_string(i), "c" + std::to_string(component(rng)));
            lp["g" + std::to_string(i)] = point();
        }
        RenameMap expected;
        std::vector<bool> used(count, false);
        for (const auto& [sname, scomp] : schematic) {
            std::optional<size_t> best;
            double best_d = 0;
            size_t k = 0;
            for (const auto& [lname, lcomp] : layout) {
                if (lcomp == scomp && !used[k]) {
                    auto [ax, ay] = sp[sname];
                    auto [bx, by] = lp[lname];
                    double d = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
                    if (!best || d < best_d) best = k, best_d = d;
                }
                ++k;
            }
            if (best && best_d <= 1.0) {
                used[*best] = true;
                expected[(layout.begin() + *best)->first] = sname;
            }
        }
        ASSERT_EQ(match_instances(schematic, layout, sp, lp), expected) << "round " << round;
    }
}

namespace {

// A schematic side: leaves, flattened instances (path -> netlist) and positions.
SchematicSelection selection(Instances leaves, Instances containers, Positions positions) {
    SchematicSelection s;
    s.view.instances = std::move(leaves);
    s.containers = std::move(containers);
    s.positions = std::move(positions);
    return s;
}

struct LayoutBranch {
    const char* name;
    const char* cell;
    const char* component;
    std::pair<double, double> at;
};

zarvo::extract::LayoutExtraction extraction(std::initializer_list<std::tuple<const char*, const char*, std::pair<double, double>>> leaves,
                                            std::initializer_list<LayoutBranch> branches,
                                            std::initializer_list<std::pair<const char*, const char*>> functions = {}) {
    zarvo::extract::LayoutExtraction x;
    for (auto [name, component, at] : leaves) {
        x.netlist.instances.insert_or_assign(name, component);
        x.instance_positions.insert_or_assign(name, at);
    }
    for (const LayoutBranch& b : branches)
        x.hierarchical_instances.insert_or_assign(b.name, zarvo::extract::HierarchicalInstance{b.cell, b.component, b.at});
    for (auto [cell, function] : functions) x.layout.cell_functions.emplace(cell, function);
    return x;
}

}  // namespace

TEST(MatchHierarchy, LevelByLevelUnderTheSchematicsPaths) {
    // top -> pair -> two MZIs (netlists mzi and mzi2, both cells of mzi in the
    // layout, named mzi_a and mzi_b there) -> leaves; the second MZI holds an
    // unnamed route piece and a leaf the schematic lacks.
    SchematicSelection s = selection(
        instances({{"pair~mzi~cp1", "mmi"}, {"pair~mzi2~cp1", "mmi"}, {"pair~mzi2~straight", "straight"},
                   {"link", "straight"}}),
        instances({{"pair", "mzi_pair"}, {"pair~mzi", "mzi"}, {"pair~mzi2", "mzi2"}}),
        {{"pair", {0, 0}}, {"link", {300, 0}}, {"pair~mzi", {0, 0}}, {"pair~mzi2", {100, 0}},
         {"pair~mzi~cp1", {0, 0}}, {"pair~mzi2~cp1", {100, 0}}, {"pair~mzi2~straight", {120, 5}}});
    auto x = extraction({{"pair~mzi_a~cp1", "mmi", {0, 0}},
                         {"pair~mzi_b~cp1", "mmi", {100.5, 0}},
                         {"pair~mzi_b~straight_120000_5000", "straight", {120, 5}},
                         {"pair~mzi_b~extra", "mmi", {150, 0}},
                         {"link", "straight", {300, 0}}},
                        {{"pair", "mzi_pair", "mzi_pair", {0, 0}},
                         {"pair~mzi_b", "mzi_DL20", "mzi", {100, 0}},
                         {"pair~mzi_a", "mzi_DL10", "mzi", {0, 0}}});
    EXPECT_EQ(match_instances(s, x).by_name(), (RenameMap{{"pair~mzi_a~cp1", "pair~mzi~cp1"},
                                                {"pair~mzi_b~cp1", "pair~mzi2~cp1"},
                                                {"pair~mzi_b~straight_120000_5000", "pair~mzi2~straight"},
                                                {"pair~mzi_b~extra", "pair~mzi2~extra"}}));

    // A layout cell stands for a netlist by its name, its function name, or a
    // counted name of either; nothing else, and never a leaf for a branch.
    struct Case {
        const char* netlist;
        const char* component;
        const char* function;
        bool paired;
    };
    const Case cases[] = {
        {"mzi2", "mzi", nullptr, true},          {"mzi3", "mzi", nullptr, true},
        {"mzi1", "mzi", nullptr, false},         {"mzi02", "mzi", nullptr, false},
        {"mzix", "mzi", nullptr, false},         {"mmi1x2_2", "mmi1x2", nullptr, true},
        {"mmi1x22", "mmi1x2", nullptr, false},   {"bank_N3", "bank_N3", nullptr, true},
        {"heater", "heater_c4ab91f6", "heater", true}, {"heater2", "h_c4ab91f6", "heater", true},
        {"ring", "mzi", "mzi", false},
    };
    for (const Case& c : cases) {
        SchematicSelection one = selection(instances({{"sub~m", "mmi"}}), instances({{"sub", c.netlist}}),
                                           {{"sub", {5, 5}}, {"sub~m", {5, 5}}});
        auto lx = c.function ? extraction({{"s_5000_5000~m", "mmi", {5, 5}}}, {{"s_5000_5000", "cell", c.component, {5, 5}}},
                                          {{"cell", c.function}})
                             : extraction({{"s_5000_5000~m", "mmi", {5, 5}}}, {{"s_5000_5000", "cell", c.component, {5, 5}}});
        RenameMap expected;
        if (c.paired) expected = {{"s_5000_5000~m", "sub~m"}};
        EXPECT_EQ(match_instances(one, lx).by_name(), expected) << c.netlist << " / " << c.component;
    }
    SchematicSelection leaf = selection(instances({{"sub", "mzi"}}), {}, {{"sub", {5, 5}}});
    EXPECT_TRUE(match_instances(leaf, extraction({{"s~m", "mmi", {5, 5}}}, {{"s", "c", "mzi", {5, 5}}})).empty());
}

TEST(MatchHierarchy, EqualPlacesPreferTheOwnNameAndRenamesNeverMerge) {
    // Two flattened instances at one spot: a cell of the netlist's own name
    // wins over one whose name it merely counts on (mzi2 of mzi).
    SchematicSelection s = selection(instances({{"x~m", "mmi"}, {"y~m", "mmi"}}),
                                     instances({{"x", "mzi2"}, {"y", "mzi"}}),
                                     {{"x", {0, 0}}, {"y", {0, 0}}, {"x~m", {1, 0}}, {"y~m", {0, 1}}});
    auto x = extraction({{"a~m", "mmi", {0, 1}}, {"b~m", "mmi", {1, 0}}},
                        {{"a", "c1", "mzi", {0, 0}}, {"b", "c2", "mzi2", {0, 0}}});
    EXPECT_EQ(match_instances(s, x).by_name(), (RenameMap{{"a~m", "y~m"}, {"b~m", "x~m"}}));

    // An unpaired layout instance below a renamed level keeps its own name
    // when the schematic's path would give it a layout instance's name.
    SchematicSelection t = selection(instances({{"p~q", "mmi"}}), instances({{"p", "sub"}}), {{"p", {0, 0}}});
    auto y = extraction({{"g~q", "wg", {50, 50}}, {"p~q", "wg", {60, 60}}}, {{"g", "sub", "sub", {0, 0}}});
    EXPECT_TRUE(match_instances(t, y).empty());
}

TEST(MatchHierarchy, LeavesPairedWithNetlistsAreFlattenedAsThem) {
    // gdsfactory 8 keys the netlists by full cell name: a changed copy of a
    // sub-circuit (pair_FTrue for pair_FFalse) is no netlist of the
    // schematic, and stays a leaf. Paired by name (q1) or, unnamed, by place
    // and base name, it is noted, and its cell flattened as that netlist on
    // the next extraction; a cell without instances, or a leaf of another
    // component at the place, is left alone.
    SchematicSelection s = selection(
        instances({{"q1~l0~s", "straight"}, {"pair_FFalse_100000_0~l0~s", "straight"}, {"pad_FNone_0_90000~w", "wg"}}),
        instances({{"q1", "pair_FFalse"}, {"pair_FFalse_100000_0", "pair_FFalse"}, {"pad_FNone_0_90000", "pad_FNone"}}),
        {{"q1", {0, 0}}, {"pair_FFalse_100000_0", {100, 0}}, {"pad_FNone_0_90000", {0, 90}}});
    auto x = extraction({{"q1", "pair", {0, 0}},
                         {"leg_FTrue_100000_0", "leg", {100, 0}},
                         {"pair_FTrue_100000_0", "pair", {100.5, 0}},
                         {"pad_FNone_0_90000", "pad", {0, 90}}},
                        {});
    x.leaf_cells = {"pair_FTrue", "leg_FTrue", "pad_FNone"};
    x.leaf_placements = {{0}, {1}, {0}, {2}};
    for (const char* cell : {"pair_FTrue", "leg_FTrue", "pad_FNone"}) x.layout.cells.insert_or_assign(cell, zarvo::gds::LayoutCell{});
    x.layout.cells.at("pair_FTrue").instances.push_back({});
    x.layout.cells.at("leg_FTrue").instances.push_back({});

    InstanceRenames renames = match_instances(s, x);
    EXPECT_EQ(renames.by_name(), (RenameMap{{"pair_FTrue_100000_0", "pair_FFalse_100000_0"}}));
    std::vector<std::pair<uint32_t, std::string>> noted;
    for (const auto& u : renames.unflattened()) noted.emplace_back(u.at, u.component);
    EXPECT_EQ(noted, (std::vector<std::pair<uint32_t, std::string>>{
                         {0, "pair_FFalse"}, {2, "pair_FFalse"}, {3, "pad_FNone"}}));

    EXPECT_TRUE(compare_as_netlists(x.layout, x, renames));
    EXPECT_EQ(x.layout.component_names,
              (std::unordered_map<std::string, std::string>{{"pair_FTrue", "pair_FFalse"}}));
    // Once named so, nothing is left to do.
    EXPECT_FALSE(compare_as_netlists(x.layout, x, renames));
}

TEST(MatchInstances, OnePointTiesGoByTurnThenSettingsThenLayoutOrder) {
    // Two unnamed instances of one component at one point on each side
    // (gdsfactory's via stacks, or a splitter placed twice, once turned).
    struct Side {
        double rotation;
        bool mirror;
        const char* settings;  // schematic: JSON; layout: the cell's kfactory text
    };
    struct Case {
        const char* what;
        Side s1, s2, l1, l2;
        bool crossed;  // s1 pairs with l2
    };
    const char* m1 = R"({"layer": "M1", "size": [11, 11], "port_type": "electrical"})";
    const char* slab = R"({"layer": "SLAB90", "size": [11, 11], "port_type": null})";
    const char* m1_cell = "{'layer'=>'M1','port_type'=>'electrical','size'=>(##11,##11)}";
    const char* slab_cell = "{'layer'=>'SLAB90','port_type'=>nil,'size'=>(#11,#11)}";
    const Case cases[] = {
        {"rotation", {0, false, m1}, {180, false, m1}, {180, false, m1_cell}, {0, false, m1_cell}, true},
        {"rotation modulo 360", {-90, false, m1}, {90, false, m1}, {90, false, m1_cell}, {270, false, m1_cell}, true},
        {"mirror", {0, false, m1}, {0, true, m1}, {0, true, m1_cell}, {0, false, m1_cell}, true},
        {"settings", {0, false, m1}, {0, false, slab}, {0, false, slab_cell}, {0, false, m1_cell}, true},
        {"turn before settings", {0, false, m1}, {90, false, slab}, {0, false, slab_cell}, {90, false, m1_cell}, false},
        {"nothing tells them apart", {0, false, m1}, {0, false, m1}, {0, false, m1_cell}, {0, false, m1_cell}, false},
        {"unreadable cell settings", {0, false, m1}, {0, false, slab}, {0, false, "{'layer'=>"}, {0, false, "?"}, false},
    };
    for (const Case& c : cases) {
        SchematicSelection s = selection(instances({{"compass", "compass"}, {"compass2", "compass"}}), {},
                                         {{"compass", {0, 0}}, {"compass2", {0, 0}}});
        s.top_points.insert_or_assign("compass", zarvo::netlist::PlacementPoint{0, 0, c.s1.rotation, c.s1.mirror});
        s.top_points.insert_or_assign("compass2", zarvo::netlist::PlacementPoint{0, 0, c.s2.rotation, c.s2.mirror});
        s.settings = {c.s1.settings, c.s2.settings};
        s.leaf_settings = {0, 1};
        auto x = extraction({{"compass_A_0_0", "compass", {0, 0}}, {"compass_B_0_0", "compass", {0, 0}}}, {});
        x.leaf_cells = {"compass_A", "compass_B"};
        x.leaf_placements = {{0, c.l1.mirror, c.l1.rotation}, {1, c.l2.mirror, c.l2.rotation}};
        x.layout.cell_settings = {{"compass_A", c.l1.settings}, {"compass_B", c.l2.settings}};
        const RenameMap expected = c.crossed ? RenameMap{{"compass_A_0_0", "compass2"}, {"compass_B_0_0", "compass"}}
                                             : RenameMap{{"compass_A_0_0", "compass"}, {"compass_B_0_0", "compass2"}};
        EXPECT_EQ(match_instances(s, x).by_name(), expected) << c.what;
    }
}

TEST(MatchInstances, ACopyIsPairedByItsNameOnly) {
    // Two rectangles at one point in the schematic; the layout has one of
    // them twice (its second copy named apart when the layout was read): the
    // copy stands for the other by no place of its, nor for an array element.
    SchematicSelection s = selection(instances({{"r", "rectangle"}, {"r2", "rectangle"}, {"g<0.0>", "rectangle"}}),
                                     {}, {{"r", {0, 0}}, {"r2", {0, 0}}, {"g", {5, 0}}});
    auto x = extraction({{"rect_0_0", "rectangle", {0, 0}},
                         {"rect_0_0#2", "rectangle", {0, 0}},
                         {"rect_5_0<0.0>", "rectangle", {5, 0}}},
                        {});
    x.copies = {1, 2};
    EXPECT_EQ(match_instances(s, x).by_name(), (RenameMap{{"rect_0_0", "r"}}));
    x.copies.clear();
    EXPECT_EQ(match_instances(s, x).by_name(),
              (RenameMap{{"rect_0_0", "r"}, {"rect_0_0#2", "r2"}, {"rect_5_0<0.0>", "g<0.0>"}}));
}

TEST(MatchInstances, ArraysAtOnePointGoBySettings) {
    // A via stack's two via arrays: same component, same elements, same
    // anchor; the cells' layers tell them apart.
    SchematicSelection s = selection(
        instances({{"via<0.0>", "via"}, {"via<0.1>", "via"}, {"via2<0.0>", "via"}, {"via2<0.1>", "via"}}), {},
        {{"via", {-4, -4}}, {"via2", {-4, -4}}});
    s.settings = {R"({"layer": "VIA1"})", R"({"layer": "VIAC"})"};
    s.leaf_settings = {0, 0, 1, 1};
    auto x = extraction({{"via_C<0.0>", "via", {-4, -4}}, {"via_C<0.1>", "via", {-4, -2}},
                         {"via_1<0.0>", "via", {-4, -4}}, {"via_1<0.1>", "via", {-4, -2}}},
                        {});
    x.leaf_cells = {"via_C", "via_1"};
    x.leaf_placements = {{0}, {0}, {1}, {1}};
    x.layout.cell_settings = {{"via_C", "{'layer'=>'VIAC'}"}, {"via_1", "{'layer'=>'VIA1'}"}};
    EXPECT_EQ(match_instances(s, x).by_name(), (RenameMap{{"via_1<0.0>", "via<0.0>"}, {"via_1<0.1>", "via<0.1>"},
                                                          {"via_C<0.0>", "via2<0.0>"}, {"via_C<0.1>", "via2<0.1>"}}));
}

TEST(RenameInstances, EveryPlaceKeepsItsOrder) {
    zarvo::extract::LayoutExtraction x;
    x.netlist = lvs_test::netlist({{"mmi_10_0", "mmi"}, {"keep", "wg"}, {"pad_0_0<0.1>", "pad"}},
                                  {{"keep,o1", "mmi_10_0,o2"}, {"pad_0_0<0.1>,e1", "keep,o2"}},
                                  {{"in", "mmi_10_0,o1"}, {"out", "keep,o3"}});
    x.open_ports = {lvs_test::ip("keep,o4"), lvs_test::ip("mmi_10_0,o3")};
    x.port_places.add(0, "o1", zarvo::extract::PortLocation{1.5, 1, 2});           // mmi_10_0
    x.port_places.add(1, "o1", zarvo::extract::PortLocation{std::nullopt, 3, 4});  // keep
    x.instance_positions.insert_or_assign("keep", std::pair{0.0, 0.0});
    x.instance_positions.insert_or_assign("mmi_10_0", std::pair{10.0, 0.0});
    RenameMap renames = {{"mmi_10_0", "mmi_a"}, {"pad_0_0<0.1>", "arr<0.1>"}, {"absent", "x"}};

    zarvo::extract::LayoutExtraction unchanged = x;
    rename_instances(unchanged, {});
    EXPECT_EQ(unchanged.netlist, x.netlist);

    rename_instances(x, renames);
    EXPECT_EQ(x.netlist, lvs_test::netlist({{"mmi_a", "mmi"}, {"keep", "wg"}, {"arr<0.1>", "pad"}},
                                           {{"keep,o1", "mmi_a,o2"}, {"arr<0.1>,e1", "keep,o2"}},
                                           {{"in", "mmi_a,o1"}, {"out", "keep,o3"}}));
    EXPECT_EQ(x.open_ports, (std::vector<InstancePort>{lvs_test::ip("keep,o4"), lvs_test::ip("mmi_a,o3")}));
    const zarvo::extract::PortLocationMap locations = zarvo::extract::port_locations(x);
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations.begin()->first, lvs_test::ip("mmi_a,o1"));
    EXPECT_EQ(locations.begin()->second, (zarvo::extract::PortLocation{1.5, 1, 2}));
    EXPECT_EQ((locations.begin() + 1)->first, lvs_test::ip("keep,o1"));

    // Two names renamed into one: the places follow their instances to the
    // merged name's position, as the table by text merges them.
    zarvo::extract::LayoutExtraction y;
    y.netlist = lvs_test::netlist({{"a", "wg"}, {"b", "mmi"}, {"c", "pad"}},
                                  {{"a,o2", "c,e2"}, {"c,e3", "b,o2"}});
    y.port_places.add(2, "e1", zarvo::extract::PortLocation{std::nullopt, 5, 6});  // c
    y.port_places.add(0, "o1", zarvo::extract::PortLocation{std::nullopt, 1, 2});  // a
    y.port_places.add(1, "o1", zarvo::extract::PortLocation{std::nullopt, 3, 4});  // b
    y.net_instances = end_positions(y);
    rename_instances(y, {{"a", "b"}});
    EXPECT_EQ(y.netlist.instances.size(), 2u);
    EXPECT_EQ(y.net_instances, end_positions(y));
    EXPECT_EQ(y.net_instances, (std::vector<uint32_t>{0, 1, 1, 0}));
    const zarvo::extract::PortLocationMap merged = zarvo::extract::port_locations(y);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged.begin()->first, lvs_test::ip("c,e1"));
    EXPECT_EQ((merged.begin() + 1)->first, lvs_test::ip("b,o1"));
    EXPECT_EQ((merged.begin() + 1)->second, (zarvo::extract::PortLocation{std::nullopt, 3, 4}));
    ASSERT_EQ(x.instance_positions.size(), 2u);
    EXPECT_EQ((x.instance_positions.begin() + 1)->first, "mmi_a");
    EXPECT_EQ((x.instance_positions.begin() + 1)->second, (std::pair{10.0, 0.0}));
}

TEST(RenameInstances, CopiesFollowTheInstanceTheyCopy) {
    zarvo::extract::LayoutExtraction x;
    x.netlist = lvs_test::netlist({{"mmi_0_0", "mmi"},
                                   {"mmi_0_0#2", "mmi"},
                                   {"wg_5_0", "wg"},
                                   {"wg_5_0#2", "wg"},
                                   {"pad#2", "pad"},
                                   {"taper_1_0", "taper"},
                                   {"taper_1_0#2", "taper"},
                                   {"odd#x", "mmi"}});
    x.copies = {1, 3, 4, 6, 7};
    const RenameMap renames = {{"mmi_0_0", "mmi1x2"}, {"wg_5_0", "s"}, {"wg_5_0#2", "s2"},
                               {"taper_1_0", "t"}, {"pad", "p"}, {"odd", "o"}};
    // The copy of "wg_5_0" was paired itself; no copy takes a name one side
    // already has ("t#2"); "pad" is no instance, but "pad#2" still follows it.
    EXPECT_EQ(copy_renames(x, renames, instances({{"mmi1x2", "mmi"}, {"t#2", "taper"}})),
              (RenameMap{{"mmi_0_0#2", "mmi1x2#2"}, {"pad#2", "p#2"}}));
    EXPECT_TRUE(copy_renames(x, {}, {}).empty());
}

TEST(RenameInstances, ByPositionAsByName) {
    // The renames of a matching, applied by position, give what the same
    // renames by name give, and keep naming the layout's old names after.
    SchematicSelection s = selection(instances({{"a~m", "mmi"}, {"a~w", "wg"}, {"b~m", "mmi"}}),
                                     instances({{"a", "sub"}, {"b", "sub"}}),
                                     {{"a", {0, 0}}, {"b", {100, 0}}, {"a~m", {0, 0}}, {"a~w", {10, 0}}, {"b~m", {100, 0}}});
    for (bool positions_in_order : {true, false}) {
        auto x = extraction({{"s_0_0~m_0_0", "mmi", {0, 0}},
                             {"s_0_0~w_10_0", "wg", {10, 0}},
                             {"top_wg", "wg", {50, 0}},
                             {"s_100_0~m_100_0", "mmi", {100, 0}}},
                            {{"s_0_0", "sub", "sub", {0, 0}}, {"s_100_0", "sub", "sub", {100, 0}}});
        x.netlist.nets = {{lvs_test::ip("s_0_0~m_0_0,o2"), lvs_test::ip("s_0_0~w_10_0,o1")},
                          {lvs_test::ip("s_0_0~w_10_0,o2"), lvs_test::ip("top_wg,o1")},
                          {lvs_test::ip("top_wg,o2"), lvs_test::ip("s_100_0~m_100_0,o1")}};
        x.netlist.ports.insert_or_assign("in", lvs_test::ip("s_0_0~m_0_0,o1"));
        x.open_ports = {lvs_test::ip("s_100_0~m_100_0,o2")};
        x.port_places.add(3, "o1", zarvo::extract::PortLocation{0.5, 100, 0});
        x.port_places.add(0, "o1", zarvo::extract::PortLocation{0.5, 0, 0});
        if (!positions_in_order) {
            x.instance_positions.erase("s_0_0~m_0_0");
            x.instance_positions.insert_or_assign("s_0_0~m_0_0", std::pair{0.0, 0.0});
        }
        x.net_instances = end_positions(x);
        InstanceRenames renames = match_instances(s, x);
        const RenameMap by_name = renames.by_name();
        ASSERT_EQ(by_name, (RenameMap{{"s_0_0~m_0_0", "a~m"}, {"s_0_0~w_10_0", "a~w"}, {"s_100_0~m_100_0", "b~m"}}));
        zarvo::extract::LayoutExtraction y = x;
        rename_instances(x, renames);
        rename_instances(y, by_name);
        EXPECT_EQ(x.netlist, y.netlist);
        EXPECT_EQ(x.open_ports, y.open_ports);
        EXPECT_EQ(x.instance_positions, y.instance_positions);
        EXPECT_EQ(x.port_places.instance, y.port_places.instance);
        EXPECT_EQ(x.net_instances, end_positions(x));
        EXPECT_EQ(y.net_instances, end_positions(y));
        EXPECT_EQ(zarvo::extract::port_locations(x), zarvo::extract::port_locations(y));
        EXPECT_EQ(renames.by_name(), by_name);
    }
}
