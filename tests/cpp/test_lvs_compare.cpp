/*
 * Checks the LVS comparison: grouping connections into port pairs, counting each instance's ports,
 * tracing connections through two-port layout instances, and the net, instance, port and open-port
 * results of compare_netlists. instance_texts renders instance errors as text in result order.
 * compare_by_position reruns a comparison with each layout net end's instance index supplied, and
 * most tests require it to return what the comparison by names returns. kTable gives declared
 * ports for three components; components outside it are counted by their connected ports.
 * number_nets numbers schematic nets, and its numbering must list back to the original nets.
 */
#include <gtest/gtest.h>

#include "core/lvs/compare.hpp"
#include "core/lvs/net_port_pairs.hpp"
#include "core/lvs/port_counts.hpp"
#include "lvs_netlists.hpp"

using namespace zarvo::lvs;
using namespace lvs_test;
using Texts = std::vector<std::string>;

namespace {

// Each variant becomes "kind name component" text, a mismatch naming the schematic component
// before the layout one, so tests can compare whole ordered lists.
Texts instance_texts(const LvsResult& r) {
    Texts out;
    for (const auto& m : r.instance_errors) {
        struct V {
            std::string operator()(const InstanceMismatch::MissingInLayout& v) const {
                return "missing_in_layout " + v.name + " " + v.component;
            }
            std::string operator()(const InstanceMismatch::MissingInSchematic& v) const {
                return "missing_in_schematic " + v.name + " " + v.component;
            }
            std::string operator()(const InstanceMismatch::ComponentMismatch& v) const {
                return "component_mismatch " + v.name + " " + v.schematic_component + " " + v.layout_component;
            }
        };
        out.push_back(std::visit(V{}, m.value));
    }
    return out;
}

// In the cases below, the two declared ports of a straight let a trace pass through it, while the
// three of taper3 block one.
const ComponentPortTable kTable = {
    {"straight", {"o1", "o2"}},
    {"taper3", {"o1", "o2", "o3"}},
    {"mmi", {"o1", "o2", "o3"}},
};

// Serves as the schematic of the pass-through cases: a single net joining A,o1 to B,o1.
const ExtractedNetlist kAB = netlist({{"A", "mmi"}, {"B", "mmi"}}, {{"A,o1", "B,o1"}});

// The comparison told each layout net end's instance position, as the
// extraction tells it: it must give what the comparison by names gives.
LvsResult compare_by_position(const ExtractedNetlist& schematic, const ExtractedNetlist& layout,
                              const std::vector<InstancePort>& open = {}) {
    // One entry per net end, p1 then p2, holding the index of the end's instance in
    // layout.instances order.
    std::vector<uint32_t> at;
    for (const auto& net : layout.nets)
        for (const InstancePort* end : {&net.p1, &net.p2})
            at.push_back(static_cast<uint32_t>(layout.instances.find(end->instance) - layout.instances.begin()));
    // number_nets takes its nets by value, hence the explicit copy.
    const SchematicNets snets = number_nets(schematic.instances, std::vector<zarvo::netlist::Net>(schematic.nets));
    return compare_netlists(schematic, snets, layout, open, kTable, &at);
}

}  // namespace

TEST(NetPortPairs, GroupsConnectionsIntoNets) {
    // Builds nets from "instance,port" text pairs and returns every ordered pair of ports that
    // share a net.
    auto pairs = [](Pairs connections) { return net_port_pairs(nets(connections)); };
    EXPECT_TRUE(pairs({}).empty());
    EXPECT_EQ(pairs({{"A,o1", "B,o1"}}), (PortPairSet{{ip("A,o1"), ip("B,o1")}, {ip("B,o1"), ip("A,o1")}}));

    PortPairSet three = pairs({{"A,o1", "B,o1"}, {"B,o1", "C,o1"}});
    // Three ports in one net give 3 × 2 = 6 ordered pairs, including A-C, which no single
    // connection names.
    EXPECT_EQ(three.size(), 6u);
    EXPECT_TRUE(three.contains({ip("A,o1"), ip("C,o1")}));
    EXPECT_TRUE(three.contains({ip("C,o1"), ip("A,o1")}));

    // A port joined to itself yields nothing, and repeated or reversed connections add nothing.
    EXPECT_TRUE(pairs({{"A,o1", "A,o1"}}).empty());
    EXPECT_EQ(pairs({{"A,o1", "B,o1"}, {"B,o1", "A,o1"}, {"A,o1", "B,o1"}}), pairs({{"A,o1", "B,o1"}}));

    PortPairSet two = pairs({{"A,o1", "B,o1"}, {"C,o1", "D,o1"}});
    // Two separate nets give 2 + 2 pairs and never pair ports across nets.
    EXPECT_EQ(two.size(), 4u);
    EXPECT_FALSE(two.contains({ip("A,o1"), ip("C,o1")}));
}

TEST(NetPortPairs, StarNetDoesNotDependOnOrder) {
    // Many connections to one hub: every port ends in one net either way round.
    std::vector<Net> star, reversed;
    for (int i = 0; i < 50; ++i) {
        InstancePort leaf{"u" + std::to_string(i), "o1"};
        star.push_back({leaf, ip("hub,e1")});
        reversed.push_back({ip("hub,e1"), leaf});
    }
    // The 50 leaves plus the hub make 51 ports in one net, so there are 51 × 50 ordered pairs.
    EXPECT_EQ(net_port_pairs(star).size(), 51u * 50u);
    EXPECT_EQ(net_port_pairs(star), net_port_pairs(reversed));
}

TEST(InstancePortCounts, DeclaredConnectedAndAbsent) {
    ExtractedNetlist n = netlist({{"m", "mmi"}, {"w", "bend"}, {"lonely", "bend"}},
                                 {{"m,o1", "w,o1"}, {"w,o2", "x,o1"}, {"w,o1", "y,o1"}, {"w,o2", "m,o2"}},
                                 {{"out", "w,o1"}});
    // A table component takes its declared count; any other instance counts its distinct connected
    // ports; an instance in neither the table nor any net gets no entry.
    PortCounts counts = instance_port_counts(n, kTable);
    EXPECT_EQ(counts.at("m"), 3u);  // from the table, although two are connected
    EXPECT_EQ(counts.at("w"), 2u);  // o1 and o2, each counted once
    EXPECT_EQ(counts.at("x"), 1u);  // only referenced by a net
    EXPECT_FALSE(counts.contains("lonely"));
}

TEST(CompareNetlists, EmptySidesPass) {
    // With all four inputs empty the result equals a default LvsResult and is ok.
    LvsResult r = compare_netlists({}, {}, {}, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r, LvsResult{});
}

TEST(CompareNetlists, TwoPortLayoutInstancesAreTransparent) {
    struct Case {
        const char* what;
        ExtractedNetlist layout;
        Texts nets;
        Texts instances;
        // Positions, in the layout's instance order, of instances that are copies; in the last
        // case 3 is W#2.
        std::vector<uint32_t> copies = {};
    };
    // A straight carries A-B both alone and as a chain whose middle net is written backwards.
    // taper3 has three declared ports and is reported. A straight with one end open raises no
    // instance error but leaves A-B unmade. An unknown component with one connected port counts 1
    // and is reported. An exported far end does not reach B.
    const Case cases[] = {
        {"through one straight",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W", "straight"}}, {{"A,o1", "W,o1"}, {"W,o2", "B,o1"}}),
         {},
         {}},
        {"through a chain of two",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W1", "straight"}, {"W2", "straight"}},
                 {{"A,o1", "W1,o1"}, {"W2,o1", "W1,o2"}, {"W2,o2", "B,o1"}}),
         {},
         {}},
        {"three-port instance blocks",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W", "taper3"}}, {{"A,o1", "W,o1"}, {"W,o2", "B,o1"}}),
         {"missing_in_layout A,o1 B,o1"},
         {"missing_in_schematic W taper3"}},
        {"dangling straight is still no instance error",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W", "straight"}}, {{"A,o1", "W,o1"}}),
         {"missing_in_layout A,o1 B,o1"},
         {}},
        {"instance unknown to the table counts its connected ports",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W", "unknown"}}, {{"A,o1", "W,o1"}}),
         {"missing_in_layout A,o1 B,o1"},
         {"missing_in_schematic W unknown"}},
        {"other port only exported",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W", "straight"}}, {{"A,o1", "W,o1"}}, {{"out", "W,o2"}}),
         {"missing_in_layout A,o1 B,o1"},
         {}},
        {"other port exported, B reaches A directly",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W", "straight"}}, {{"A,o1", "W,o1"}, {"B,o1", "A,o1"}},
                 {{"out", "W,o2"}}),
         {},
         {}},
        // A second straight over the first (named apart when the layout was
        // read) is a copy, not a routing piece: reported, and in the way.
        {"a copy of a straight",
         netlist({{"A", "mmi"}, {"B", "mmi"}, {"W", "straight"}, {"W#2", "straight"}},
                 {{"A,o1", "W,o1"}, {"A,o1", "W#2,o1"}, {"W,o2", "B,o1"}, {"W#2,o2", "B,o1"}}),
         {"missing_in_layout A,o1 B,o1"},
         {"missing_in_schematic W#2 straight"},
         {3}},
    };
    for (const Case& c : cases) {
        // snets depends only on kAB and is rebuilt each round.
        const SchematicNets snets = number_nets(kAB.instances, std::vector<zarvo::netlist::Net>(kAB.nets));
        LvsResult r = compare_netlists(kAB, snets, c.layout, {}, kTable, nullptr, &c.copies);
        EXPECT_EQ(net_texts(r), c.nets) << c.what;
        EXPECT_EQ(instance_texts(r), c.instances) << c.what;
        // compare_by_position passes no copies, so the cross-check runs only for cases without
        // them.
        if (c.copies.empty()) EXPECT_EQ(compare_by_position(kAB, c.layout), r) << c.what;
    }
}

TEST(CompareNetlists, FollowConnectionEndsOnLoopsAndExports) {
    // W1 and W2 form a loop in which (W1,o1) appears in two connections; W3 leads from A,o2 to a
    // port that is only exported.
    ExtractedNetlist layout = netlist({{"A", "mmi"}, {"W1", "straight"}, {"W2", "straight"}, {"W3", "straight"}},
                                      {{"A,o1", "W1,o1"}, {"W1,o2", "W2,o1"}, {"W2,o2", "W1,o1"},
                                       {"A,o2", "W3,o1"}},
                                      {{"out", "W3,o2"}});
    ExtractedNetlist schematic = netlist({{"A", "mmi"}});
    PortCounts counts = instance_port_counts(layout, kTable);
    TraceContext ctx = make_trace_context(schematic, layout, counts);

    // (W1,o1) keeps its last partner (W2,o2); the walk W1 -> W2 -> W1 meets (W1,o1) again.
    auto far = follow_connection(ctx, ip("A,o1"));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->owned(), ip("W1,o1"));
    far = follow_connection(ctx, ip("A,o2"));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->owned(), ip("W3,o1"));  // W3's other port is only exported
    // A,o3 is in no connection, so there is nothing to follow.
    EXPECT_FALSE(follow_connection(ctx, ip("A,o3")));
    // W1 is a straight with two counted ports and is absent from the schematic, while A is in the
    // schematic with three; "nowhere" has no count at all.
    EXPECT_TRUE(is_pass_through(ctx, "W1"));
    EXPECT_FALSE(is_pass_through(ctx, "A"));
    EXPECT_FALSE(is_pass_through(ctx, "nowhere"));
    // With an empty schematic every two-port instance passes through; with
    // no counts none does.
    counts["A"] = 2;
    EXPECT_TRUE(is_pass_through(make_trace_context({}, layout, counts), "A"));
    EXPECT_FALSE(is_pass_through(make_trace_context(schematic, layout, {}), "W1"));
}

TEST(CompareNetlists, InstanceErrorsInSchematicThenLayoutOrder) {
    ExtractedNetlist schematic = netlist({{"C", "mmi"}, {"A", "mmi"}, {"B", "mmi"}},
                                         {{"A,o1", "B,o1"}, {"A,o2", "C,o1"}});
    ExtractedNetlist layout = netlist({{"Z", "mmi"}, {"A", "bend"}, {"B", "mmi"}, {"Y", "mmi"}});
    LvsResult r = compare_netlists(schematic, layout, {}, kTable);
    EXPECT_EQ(compare_by_position(schematic, layout), r);
    // Schematic order comes first (C is absent, A has another component), then layout-only
    // instances in layout order, Z before Y.
    EXPECT_EQ(instance_texts(r), (Texts{"missing_in_layout C mmi", "component_mismatch A mmi bend",
                                        "missing_in_schematic Z mmi", "missing_in_schematic Y mmi"}));
    // The mismatched instance's connection is still compared; C's is not.
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout A,o1 B,o1"}));
    // Any error clears ok.
    EXPECT_FALSE(r.ok);
}

TEST(CompareNetlists, LayoutOnlyConnections) {
    ExtractedNetlist schematic = netlist({{"A", "mmi"}, {"B1", "mmi"}, {"B10", "mmi"}, {"B", "mmi"}, {"C", "mmi"}},
                                         {{"A,o1", "B,o1"}, {"B,o1", "C,o1"}});
    ExtractedNetlist layout = netlist(
        {{"A", "mmi"}, {"B1", "mmi"}, {"B10", "mmi"}, {"B", "mmi"}, {"C", "mmi"}, {"W", "straight"}},
        {{"B10,o1", "B1,o2"}, {"A,o1", "C,o1"}, {"A,o2", "A,o10"}, {"W,o1", "C,o3"}, {"W,o2", "B,o2"}});
    // "B1,o2" precedes "B10,o1" because ',' sorts before '0', and "A,o10" precedes "A,o2" because
    // '1' sorts before '2'. The straight W is passed through, so its two nets read as one, B,o2
    // C,o3.
    LvsResult r = compare_netlists(schematic, layout, {}, kTable);
    EXPECT_EQ(compare_by_position(schematic, layout), r);
    // A-C lies in one schematic net; the others are layout-only, smaller end
    // first, in the order the layout nets reach them.
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout A,o1 B,o1", "missing_in_layout B,o1 C,o1",
                                   "missing_in_schematic B1,o2 B10,o1",
                                   "missing_in_schematic A,o10 A,o2",
                                   "missing_in_schematic B,o2 C,o3"}));
}

TEST(CompareNetlists, PortInTwoLayoutNetsFollowsTheLast) {
    ExtractedNetlist schematic = netlist({{"A", "mmi"}, {"B", "mmi"}, {"C", "mmi"}}, {{"A,o1", "B,o1"}});
    // A,o1 sits in two layout connections, first to B and then to C.
    ExtractedNetlist layout = netlist({{"A", "mmi"}, {"B", "mmi"}, {"C", "mmi"}},
                                      {{"A,o1", "B,o1"}, {"A,o1", "C,o1"}});
    LvsResult r = compare_netlists(schematic, layout, {}, kTable);
    EXPECT_EQ(compare_by_position(schematic, layout), r);
    // From (A,o1) the walk reaches C; from (B,o1) it reaches A, so A-B is made.
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_schematic A,o1 C,o1"}));
}

TEST(CompareNetlists, TopLevelPortsAndOpenPorts) {
    ExtractedNetlist schematic = netlist({{"A", "mmi"}}, {}, {{"o1", "A,o1"}, {"o2", "A,o2"}, {"o3", "A,o3"}});
    // Against the schematic, the layout puts o2 on A,o3, leaves o3 out and adds e1.
    ExtractedNetlist layout = netlist({{"A", "mmi"}}, {}, {{"e1", "A,e1"}, {"o2", "A,o3"}, {"o1", "A,o1"}});
    // A,x is given twice.
    std::vector<InstancePort> open = {ip("A,x"), ip("A,y"), ip("A,x")};
    LvsResult r = compare_netlists(schematic, layout, open, kTable);
    EXPECT_EQ(compare_by_position(schematic, layout, open), r);
    // The mismatch on o2 comes first, then o3 missing from the layout, then the layout-only e1; o1
    // agrees and raises nothing.
    ASSERT_EQ(r.port_errors.size(), 3u);
    EXPECT_EQ(r.port_errors[0], (PortMismatch{PortMismatch::Mismatch{"o2", ip("A,o2"), ip("A,o3")}}));
    EXPECT_EQ(r.port_errors[1], (PortMismatch{PortMismatch::MissingInLayout{"o3", ip("A,o3")}}));
    EXPECT_EQ(r.port_errors[2], (PortMismatch{PortMismatch::MissingInSchematic{"e1", ip("A,e1")}}));
    // Open ports are reported as given, in order, with repeats kept.
    EXPECT_EQ(open_texts(r), (Texts{"A,x", "A,y", "A,x"}));
    EXPECT_FALSE(r.ok);
}

TEST(CompareNetlists, TopPortOnAJoinedPairIsEitherPort) {
    // "mid" sits where A,o2 meets B,o1: each side may name either end. Only a
    // join the layout makes counts: "far" is not on a joined pair of it.
    ExtractedNetlist schematic = netlist({{"A", "mmi"}, {"B", "mmi"}, {"C", "mmi"}}, {{"A,o2", "B,o1"}, {"B,o2", "C,o1"}},
                                         {{"mid", "B,o1"}, {"far", "C,o1"}});
    ExtractedNetlist layout = netlist({{"A", "mmi"}, {"B", "mmi"}, {"C", "mmi"}}, {{"A,o2", "B,o1"}},
                                      {{"mid", "A,o2"}, {"far", "B,o2"}});
    LvsResult r = compare_netlists(schematic, layout, {}, kTable);
    EXPECT_EQ(compare_by_position(schematic, layout), r);
    // "mid" passes because the layout joins A,o2 with B,o1. "far" fails because the layout makes
    // no B,o2-C,o1 join, and that join is also reported as a missing net.
    EXPECT_EQ(r.port_errors, (std::vector<PortMismatch>{{PortMismatch::Mismatch{"far", ip("C,o1"), ip("B,o2")}}}));
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout B,o2 C,o1"}));
}

TEST(CompareNetlists, InstancesWithManyPorts) {
    // A bus of 40 ports on one instance: past a few ports an instance's ports
    // are looked up another way, which must find the same ones.
    ExtractedNetlist layout, schematic;
    // Each side holds bus plus forty straights, w0 to w39, with each bus port joined to one wire's
    // o1.
    layout.instances.insert_or_assign("bus", "pads");
    schematic.instances.insert_or_assign("bus", "pads");
    for (int i = 0; i < 40; ++i) {
        const std::string w = "w" + std::to_string(i), port = "bus,e" + std::to_string(i);
        layout.instances.insert_or_assign(w, "straight");
        schematic.instances.insert_or_assign(w, "straight");
        layout.nets.push_back({ip(port.c_str()), ip((w + ",o1").c_str())});
        // The schematic swaps the last two wires.
        const std::string sw = i == 38 ? "w39" : i == 39 ? "w38" : w;
        schematic.nets.push_back({ip(port.c_str()), ip((sw + ",o1").c_str())});
    }
    PortCounts counts = instance_port_counts(layout, kTable);
    TraceContext ctx = make_trace_context(schematic, layout, counts);
    for (int i = 0; i < 40; ++i) {
        const std::string port = "bus,e" + std::to_string(i);
        auto far = follow_connection(ctx, ip(port.c_str()));
        ASSERT_TRUE(far) << port;
        // In the layout each of the 40 bus ports traces to its own wire's o1.
        EXPECT_EQ(far->owned(), ip(("w" + std::to_string(i) + ",o1").c_str()));
    }
    // bus has only ports e0 to e39.
    EXPECT_FALSE(find_port(ctx, ip("bus,e40")));
    LvsResult r = compare_netlists(schematic, layout, {}, kTable);
    EXPECT_EQ(compare_by_position(schematic, layout), r);
    // The swap shows as two schematic joins the layout lacks and two layout joins the schematic
    // lacks.
    EXPECT_EQ(net_texts(r), (std::vector<std::string>{
                                "missing_in_layout bus,e38 w39,o1", "missing_in_layout bus,e39 w38,o1",
                                "missing_in_schematic bus,e38 w38,o1", "missing_in_schematic bus,e39 w39,o1"}));
}

// Numbered nets give back the same texts, in order, whether their
// instances are instances of the netlist or named by nets only.
TEST(SchematicNets, NumberingKeepsEveryEnd) {
    // ghost is named only by nets, A,o1 appears in two nets, and A is joined to itself.
    const ExtractedNetlist n =
        netlist({{"A", "mmi"}, {"B", "mmi"}},
                {{"A,o1", "B,o1"}, {"B,o2", "ghost,o1"}, {"ghost,o2", "A,o1"}, {"A,o3", "A,o2"}});
    SchematicNets numbered = number_nets(n.instances, std::vector<zarvo::netlist::Net>(n.nets));
    // net_list rebuilds the original nets from the numbering, ghost included.
    EXPECT_EQ(net_list(numbered, n.instances), n.nets);
    ASSERT_EQ(numbered.other_instances.size(), 1u);
    // ghost,o1 is numbered 2, after A at 0 and B at 1.
    EXPECT_EQ(numbered.nets[1].second.instance, 2u);  // past the two instances
    EXPECT_EQ(numbered.port_names.size(), 3u);        // o1, o2, o3 once each
    // Numbering no nets lists no nets.
    EXPECT_TRUE(net_list(number_nets(n.instances, {}), n.instances).empty());

    // Runs of ends that follow their instances' order, interleaved, with
    // jumps back, the last instance, repeats and names of no instance.
    ExtractedNetlist runs;
    // The instances are i0 to i11, so names outside them are numbered from 12.
    for (int i = 0; i < 12; ++i) runs.instances.insert_or_assign("i" + std::to_string(i), "mmi");
    const char* ends[][2] = {{"i0,o1", "i6,o1"}, {"i0,o2", "i6,o2"}, {"i1,o1", "i7,o1"}, {"i2,o1", "i8,o1"},
                             {"i11,o1", "i0,o3"}, {"i3,o1", "ghost,o1"}, {"i4,o1", "i9,o1"}, {"i2,o2", "i10,o1"},
                             {"i5,o1", "i5,o2"}, {"ghost,o2", "i11,o2"}, {"i1,o3", "other,o1"}, {"i11,o3", "i10,o2"}};
    for (const auto& [a, b] : ends) runs.nets.push_back({ip(a), ip(b)});
    numbered = number_nets(runs.instances, std::vector<zarvo::netlist::Net>(runs.nets));
    EXPECT_EQ(net_list(numbered, runs.instances), runs.nets);
    // ghost and other are the only names outside the instances, each counted once although ghost
    // appears twice.
    EXPECT_EQ(numbered.other_instances.size(), 2u);  // ghost, other
    // The fifth net's first end is i11, the last instance, numbered 11.
    EXPECT_EQ(numbered.nets[4].first.instance, 11u);
}
