#include <gtest/gtest.h>

#include "core/lvs/compare.hpp"
#include "core/lvs/equivalence_group.hpp"
#include "core/lvs/equivalent_ports_pass.hpp"
#include "core/lvs/post_shorts_pass.hpp"
#include "lvs_netlists.hpp"

using namespace zarvo::lvs;
using namespace lvs_test;
using Texts = std::vector<std::string>;
using Groups = std::vector<PortGroup>;

namespace {

constexpr MismatchKind kLayout = MismatchKind::MissingInLayout;
constexpr MismatchKind kSchematic = MismatchKind::MissingInSchematic;

std::vector<InstancePort> ports(std::initializer_list<const char*> texts) {
    std::vector<InstancePort> out;
    for (const char* t : texts) out.push_back(ip(t));
    return out;
}

GeometricShort short_between(const char* c1, const char* c2, std::initializer_list<const char*> m1,
                             std::initializer_list<const char*> m2) {
    return {c1, c2, {{{0, 0}, {1, 0}, {1, 1}}}, ports(m1), ports(m2), {}};
}

}  // namespace

TEST(EquivalenceGroup, FirstGroupOfTheComponentHoldingThePort) {
    Groups groups = {{"mmi", {"o1", "o2"}}, {"mmi", {"o3", "o4", "o3"}}, {"MMI", {"o5", "o6"}}};
    EXPECT_EQ(equivalence_group("mmi", "o4", groups), (Texts{"o3", "o4", "o3"}));
    EXPECT_EQ(equivalence_group("mmi", "o1", groups), (Texts{"o1", "o2"}));
    EXPECT_EQ(equivalence_group("mmi", "o5", groups), (Texts{"o5"}));  // names compare exactly
    EXPECT_EQ(equivalence_group(std::nullopt, "o1", groups), (Texts{"o1"}));
    EXPECT_EQ(equivalence_group("mmi", "o1", {}), (Texts{"o1"}));
    Groups twice = {{"mmi", {"o1", "o2"}}, {"mmi", {"o2", "o3"}}};
    EXPECT_EQ(equivalence_group("mmi", "o2", twice), (Texts{"o1", "o2"}));
    // A group recorded by one cell holds for that cell's instances, and for
    // an instance whose cell is not known.
    Groups by_cell = {{"pad", {"e1", "pad"}, "pad_a"}, {"pad", {"e1", "e2", "pad"}, "pad_b"}};
    EXPECT_EQ(equivalence_group("pad", "e1", by_cell, "pad_b"), (Texts{"e1", "e2", "pad"}));
    EXPECT_EQ(equivalence_group("pad", "e1", by_cell, "pad_a"), (Texts{"e1", "pad"}));
    EXPECT_EQ(equivalence_group("pad", "e1", by_cell, "pad_c"), (Texts{"e1"}));
    EXPECT_EQ(equivalence_group("pad", "e1", by_cell), (Texts{"e1", "pad"}));
}

TEST(EquivalentPortsPass, NoGroupsChangesNothing) {
    LvsResult r;
    r.open_errors = {{ip("u,o1")}};
    r.ok = true;  // deliberately stale
    LvsResult before = r;
    equivalent_ports_pass(r, {}, {}, netlist({{"u", "pad"}}));
    EXPECT_EQ(r, before);
}

TEST(EquivalentPortsPass, OpenPortsOfGroups) {
    ExtractedNetlist layout = netlist({{"u", "pad"}, {"v", "pad"}, {"w", "mmi"}, {"x", "pad"}},
                                      {{"u,e2", "w,o1"}}, {{"top", "v,e2"}});
    Groups groups = {{"pad", {"e1", "e2", "e3"}}, {"pad", {"e3", "e4"}}};
    LvsResult r;
    r.open_errors = {{ip("x,e3")}, {ip("u,e1")}, {ip("w,o2")}, {ip("v,e3")}, {ip("ghost,e1")},
                     {ip("x,e1")}, {ip("v,e1")}, {ip("x,e9")}};
    r.ok = false;
    equivalent_ports_pass(r, groups, {}, layout);
    // u's e1 is covered by its connected e2. v's e2 is only exported, which
    // does not count: its open ports are gathered in group order. e3 lies in
    // both groups and is reported with each; new entries follow the kept
    // ones in the order their buckets were first filled.
    EXPECT_EQ(open_texts(r), (Texts{"w,o2", "ghost,e1", "x,e9", "x,e1 x,e3", "x,e3", "v,e1 v,e3", "v,e3"}));
    EXPECT_FALSE(r.ok);
}

TEST(EquivalentPortsPass, MultiPortEntryKeepsPortsOutsideGroups) {
    LvsResult r;
    r.open_errors = {{ip("u,e1"), ip("u,o9")}, {}};
    equivalent_ports_pass(r, {{"pad", {"e1", "e2"}}}, {}, netlist({{"u", "pad"}}, {{"u,e2", "z,o1"}}));
    EXPECT_EQ(open_texts(r), (Texts{"u,o9", ""}));
}

TEST(EquivalentPortsPass, ConnectionsMadeThroughEquivalentPorts) {
    ExtractedNetlist schematic = netlist({{"u1", "pad"}, {"u2", "mmi"}, {"u3", "mmi"}},
                                         {{"u1,o1", "u2,i"}, {"u3,o1", "u3,o2"}});
    ExtractedNetlist layout = netlist({{"u1", "pad"}, {"u2", "mmi"}, {"u3", "mmi"}},
                                      {{"u1,o2", "u2,i"}});
    Groups groups = {{"pad", {"o1", "o2"}}};
    LvsResult r = compare_netlists(schematic, layout, {}, {});
    ASSERT_EQ(net_texts(r), (Texts{"missing_in_layout u1,o1 u2,i", "missing_in_layout u3,o1 u3,o2",
                                   "missing_in_schematic u1,o2 u2,i"}));
    equivalent_ports_pass(r, groups, schematic, layout);
    // o1 and o2 of u1 are one conductor: the schematic's connection is the
    // layout's. u3 has no group: only the very same pair would explain it.
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout u3,o1 u3,o2"}));
    EXPECT_FALSE(r.ok);
}

TEST(EquivalentPortsPass, LayoutConnectionsTheSchematicMakesThroughGroups) {
    // The schematic joins u1,o1 to u2,i, and u1,o1 to u3,o1 through u1,o1's
    // net; the layout joins u1's equivalent o2 to both, and the ungrouped
    // u1,x to u2,i as well.
    ExtractedNetlist schematic = netlist({{"u1", "pad"}, {"u2", "mmi"}, {"u3", "mmi"}},
                                         {{"u1,o1", "u2,i"}, {"u3,o1", "u1,o1"}});
    ExtractedNetlist layout = netlist({{"u1", "pad"}, {"u2", "mmi"}, {"u3", "mmi"}},
                                      {{"u1,o2", "u2,i"}, {"u1,o2", "u3,o1"}});
    LvsResult r;
    r.net_errors = {connection(kSchematic, "u1,o2", "u2,i"), connection(kSchematic, "u1,o2", "u3,o1"),
                    connection(kSchematic, "u1,x", "u2,i"), connection(kSchematic, "u2,i", "u3,o2")};
    equivalent_ports_pass(r, {{"pad", {"o1", "o2"}}, {"mmi", {"o1", "o3"}}}, schematic, layout);
    // u1,x is no equivalent of o1; u3's o2 lies in no group of its own.
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_schematic u1,x u2,i", "missing_in_schematic u2,i u3,o2"}));
    EXPECT_FALSE(r.ok);
}

TEST(EquivalentPortsPass, TopPortsBoundToEquivalentPorts) {
    ExtractedNetlist layout = netlist({{"vs", "via_stack"}, {"w", "wire"}});
    LvsResult r;
    r.port_errors = {{PortMismatch::Mismatch{"e1", ip("vs,e1"), ip("vs,e3")}},
                     {PortMismatch::Mismatch{"e2", ip("vs,e1"), ip("vs,x")}},
                     {PortMismatch::Mismatch{"e3", ip("vs,e1"), ip("w,e1")}},
                     {PortMismatch::Mismatch{"e4", ip("w,e1"), ip("w,e2")}},
                     {PortMismatch::MissingInLayout{"e5", ip("vs,e2")}}};
    r.ok = false;
    equivalent_ports_pass(r, {{"via_stack", {"e1", "e2", "e3", "e4"}}}, {}, layout);
    // Only the same instance through one group is the same conductor.
    ASSERT_EQ(r.port_errors.size(), 4u);
    EXPECT_EQ(r.port_errors, (std::vector<PortMismatch>{{PortMismatch::Mismatch{"e2", ip("vs,e1"), ip("vs,x")}},
                                                        {PortMismatch::Mismatch{"e3", ip("vs,e1"), ip("w,e1")}},
                                                        {PortMismatch::Mismatch{"e4", ip("w,e1"), ip("w,e2")}},
                                                        {PortMismatch::MissingInLayout{"e5", ip("vs,e2")}}}));
    r.port_errors.clear();
    equivalent_ports_pass(r, {{"via_stack", {"e1", "e2", "e3", "e4"}}}, {}, layout);
    EXPECT_TRUE(r.ok);
}

TEST(EquivalentPortsPass, GroupsOfOneCellHoldForItsInstancesAlone) {
    // Two cells of the component pad: a lone pad's pin joins e1..e4 and pad,
    // a pad array's pad's pin only e1 and pad. Each instance takes its own cell's.
    ExtractedNetlist layout = netlist({{"lone", "pad"}, {"arrayed", "pad"}, {"other", "pad"}},
                                      {{"lone,e4", "w,e1"}, {"arrayed,e1", "w,e2"}});
    const Groups groups = {{"pad", {"e1", "pad"}, "pad_S100"}, {"pad", {"e1", "e2", "e3", "e4", "pad"}, "pad_S10"}};
    const CellOf cell_of = [](std::string_view name) -> std::optional<std::string_view> {
        if (name == "lone") return "pad_S10";
        if (name == "arrayed") return "pad_S100";
        return std::nullopt;
    };
    LvsResult r;
    r.open_errors = {{ip("lone,e1")}, {ip("lone,pad")}, {ip("arrayed,pad")}, {ip("other,e2")}};
    equivalent_ports_pass(r, groups, {}, layout, &cell_of);
    // An instance of no known cell takes every group of its component.
    EXPECT_EQ(open_texts(r), (Texts{"other,e2"}));
    r.open_errors = {{ip("lone,e1")}, {ip("lone,pad")}, {ip("arrayed,pad")}, {ip("other,e2")}};
    equivalent_ports_pass(r, groups, {}, layout);
    // Without the cells both groups hold for every pad: lone's e1 and pad
    // also count as the group of the pad array's pads, open as a pair.
    EXPECT_EQ(open_texts(r), (Texts{"lone,e1 lone,pad", "other,e2"}));
}

TEST(EquivalentPortsPass, SchematicConnectionsTheLayoutMakesExplainToo) {
    // The schematic joins u2,i to both o1 and o2 (second net written the
    // other way round); the layout makes only the second.
    ExtractedNetlist schematic = netlist({{"u1", "pad"}, {"u2", "mmi"}}, {{"u1,o1", "u2,i"}, {"u2,i", "u1,o2"}});
    ExtractedNetlist layout = netlist({{"u1", "pad"}, {"u2", "mmi"}}, {{"u1,o2", "u2,i"}});
    LvsResult r = compare_netlists(schematic, layout, {}, {});
    ASSERT_EQ(net_texts(r), (Texts{"missing_in_layout u1,o1 u2,i"}));
    equivalent_ports_pass(r, {{"pad", {"o1", "o2"}}}, schematic, layout);
    EXPECT_TRUE(r.net_errors.empty());
    EXPECT_TRUE(r.ok);
    // Without the group only the very same connection would do.
    r = compare_netlists(schematic, layout, {}, {});
    equivalent_ports_pass(r, {{"mmi", {"x", "y"}}}, schematic, layout);
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout u1,o1 u2,i"}));
}

TEST(EquivalentPortsPass, ComesOutOkWhenEverythingIsExplained) {
    ExtractedNetlist schematic = netlist({{"u1", "pad"}, {"u2", "mmi"}}, {{"u1,o1", "u2,i"}});
    ExtractedNetlist layout = netlist({{"u1", "pad"}, {"u2", "mmi"}}, {{"u1,o2", "u2,i"}});
    LvsResult r;
    r.net_errors = {connection(kLayout, "u1,o1", "u2,i"), connection(kSchematic, "u2,i", "u1,o2")};
    r.open_errors = {{ip("u1,o1")}};
    equivalent_ports_pass(r, {{"pad", {"o1", "o2"}}}, schematic, layout);
    EXPECT_TRUE(r.net_errors.empty());
    EXPECT_TRUE(r.open_errors.empty());
    EXPECT_TRUE(r.ok);
}

TEST(PostShortsPass, NoShortsChangesNothing) {
    LvsResult r;
    r.net_errors = {connection(kLayout, "u1,o1", "u2,i1")};
    r.ok = true;  // deliberately stale
    LvsResult before = r;
    post_shorts_pass(r, netlist({{"u1", "a"}, {"u2", "b"}}, {{"u1,o1", "u2,i1"}}), {});
    EXPECT_EQ(r, before);
}

TEST(PostShortsPass, ShortMakesASchematicConnection) {
    ExtractedNetlist schematic = netlist({{"u1", "a"}, {"u2", "b"}}, {{"u1,o1", "u2,i1"}});
    LvsResult r;
    r.net_errors = {connection(kLayout, "u1,o1", "u2,i1")};
    r.open_errors = {{ip("u1,o1")}, {ip("u3,o1")}};
    r.shorts = {short_between("u1", "u2", {"u1,o1"}, {"u2,i1"})};
    post_shorts_pass(r, schematic, {});
    EXPECT_TRUE(r.net_errors.empty());
    EXPECT_TRUE(r.shorts.empty());
    EXPECT_EQ(open_texts(r), (Texts{"u3,o1"}));
    EXPECT_FALSE(r.ok);
    r.open_errors.clear();
    r.shorts = {short_between("u1", "u2", {"u1,o1"}, {"u2,i1"})};
    post_shorts_pass(r, schematic, {});
    EXPECT_TRUE(r.ok);
}

TEST(PostShortsPass, ShortMakesALayoutOnlyConnection) {
    ExtractedNetlist schematic = netlist({{"u1", "a"}, {"u2", "b"}});
    struct Case {
        const char* what;
        std::vector<NetMismatch> before;
        Texts after;
    };
    const Case cases[] = {
        {"new error, smaller port first", {}, {"missing_in_schematic u1,o1 u2,i1"}},
        {"already reported", {connection(kSchematic, "u1,o1", "u2,i1")}, {"missing_in_schematic u1,o1 u2,i1"}},
        {"already reported reversed", {connection(kSchematic, "u2,i1", "u1,o1")},
         {"missing_in_schematic u2,i1 u1,o1"}},
    };
    for (const Case& c : cases) {
        LvsResult r;
        r.net_errors = c.before;
        r.shorts = {short_between("u2", "u1", {"u2,i1"}, {"u1,o1"})};
        post_shorts_pass(r, schematic, {});
        EXPECT_EQ(net_texts(r), c.after) << c.what;
        EXPECT_EQ(r.shorts.size(), 1u) << c.what;
        EXPECT_FALSE(r.ok);
    }
}

TEST(PostShortsPass, MembersOutsideTheSchematicAndSingleMembers) {
    ExtractedNetlist schematic = netlist({{"u1", "a"}}, {{"u1,o1", "u1,o2"}});
    LvsResult r;
    r.open_errors = {{ip("w,o1")}, {ip("z,o1")}};
    r.shorts = {short_between("u1", "w", {"u1,o1"}, {"w,o1"}),
                short_between("z", "z2", {"z,o1", "z,o1"}, {})};
    post_shorts_pass(r, schematic, {});
    // No pair is judged for w, so no error, and the short stays; z's list has
    // one distinct port, so it explains nothing and opens nothing.
    EXPECT_TRUE(r.net_errors.empty());
    EXPECT_EQ(r.shorts.size(), 2u);
    EXPECT_EQ(open_texts(r), (Texts{"z,o1"}));

    // An instance that only a net names is still joined by it: the short
    // between u1 and w is what the schematic draws.
    r = {};
    r.shorts = {short_between("u1", "w", {"u1,o1"}, {"w,o1"})};
    post_shorts_pass(r, netlist({{"u1", "a"}}, {{"u1,o1", "w,o1"}}), {});
    EXPECT_TRUE(r.shorts.empty());
    EXPECT_TRUE(r.ok);
}

TEST(PostShortsPass, EquivalentPortsJoinInTheSchematic) {
    ExtractedNetlist schematic = netlist({{"u1", "pad"}, {"u2", "mmi"}}, {{"u1,e2", "u2,i1"}});
    Groups groups = {{"pad", {"e1", "e2"}}};
    LvsResult r;
    // (u1,e1)-(u1,e2): one group on one instance. (u1,e1)-(u2,i1): through e2.
    r.shorts = {short_between("c1", "c2", {"u1,e1"}, {"u1,e2", "u2,i1"})};
    post_shorts_pass(r, schematic, groups);
    EXPECT_TRUE(r.net_errors.empty());
    EXPECT_TRUE(r.shorts.empty());
    EXPECT_TRUE(r.ok);

    r.shorts = {short_between("c1", "c2", {"u1,e1"}, {"u1,e2", "u2,i1"})};
    post_shorts_pass(r, schematic, {});
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_schematic u1,e1 u1,e2", "missing_in_schematic u1,e1 u2,i1"}));
    EXPECT_EQ(r.shorts.size(), 1u);
}

TEST(PostShortsPass, ChainsSharingANameFormOneGroup) {
    ExtractedNetlist schematic = netlist({{"a", "c"}, {"b", "c"}, {"d", "c"}}, {{"a,o1", "b,o1"}});
    LvsResult r;
    r.net_errors = {connection(kLayout, "a,o1", "b,o1")};
    r.shorts = {short_between("ch1", "ch2", {"a,o1"}, {"b,o1"}), short_between("ch2", "ch3", {"b,o1"}, {"d,o1"}),
                short_between("ch4", "ch5", {"a,o2"}, {"a,o1"})};
    post_shorts_pass(r, schematic, {});
    // ch1..ch3 join a, b and d: a-b is made, a-d and b-d are new. ch4 and
    // ch5 stand apart: (a,o1)-(a,o2) is new. New errors come ascending.
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_schematic a,o1 a,o2", "missing_in_schematic a,o1 d,o1",
                                   "missing_in_schematic b,o1 d,o1"}));
    EXPECT_EQ(r.shorts.size(), 3u);
}

TEST(PostShortsPass, JoinsThroughGroupsOfBothInstances) {
    // Two pads whose e1 and e2 are one group each; the short joins the pads'
    // e1. The schematic joins them, or not, through any port of either group,
    // and a group's ports on one pad are joined even when no net names them.
    const Groups groups = {{"pad", {"e1", "e2"}}};
    struct Case {
        const char* what;
        Pairs nets;
        std::initializer_list<const char*> side1, side2;
        Texts after;
    };
    const Case cases[] = {
        {"e2 to e2, nets before it", {{"p1,e1", "x,o1"}, {"p2,e1", "y,o1"}, {"p1,e2", "p2,e2"}}, {"p1,e1"}, {"p2,e1"}, {}},
        {"e2 to e2, nets after it", {{"p1,e2", "p2,e2"}, {"p1,e1", "x,o1"}, {"p2,e1", "y,o1"}}, {"p1,e1"}, {"p2,e1"}, {}},
        {"e1 to e2", {{"y,o1", "p2,e1"}, {"x,o1", "p1,e2"}, {"p1,e2", "p2,e1"}}, {"p1,e1"}, {"p2,e1"}, {}},
        {"through the other end", {{"p2,e2", "y,o1"}, {"p1,e1", "x,o1"}, {"x,o1", "y,o1"}}, {"p1,e1"}, {"p2,e1"}, {}},
        {"apart", {{"p1,e1", "x,o1"}, {"p2,e2", "y,o1"}}, {"p1,e1"}, {"p2,e1"},
         {"missing_in_schematic p1,e1 p2,e1"}},
        {"through an instance only nets name", {{"p1,e2", "z,o1"}, {"z,o1", "p2,e1"}}, {"p1,e1"}, {"p2,e1"}, {}},
        {"one pad, no net", {}, {"p1,e1"}, {"p1,e2"}, {}},
        {"one pad, two groups apart", {{"p1,e1", "x,o1"}}, {"p1,e1"}, {"p1,o1"},
         {"missing_in_schematic p1,e1 p1,o1"}},
    };
    for (const Case& c : cases) {
        ExtractedNetlist schematic = netlist({{"p1", "pad"}, {"p2", "pad"}, {"x", "wg"}, {"y", "wg"}}, c.nets);
        LvsResult r;
        r.shorts = {short_between("c1", "c2", c.side1, c.side2)};
        post_shorts_pass(r, schematic, groups);
        EXPECT_EQ(net_texts(r), c.after) << c.what;
        EXPECT_EQ(r.shorts.size(), c.after.empty() ? 0u : 1u) << c.what;
    }
}
