/*
 * Checks two passes over LVS net mismatches. merge_net_errors joins mismatches of the same kind
 * that share an endpoint into one error. collapse_equivalent_connections replaces a port in a
 * two-endpoint connection with its port group, looked up in the opposite side's netlist, and then
 * drops repeated connections. Each test builds an LvsResult by hand, runs one pass and compares
 * the net_texts rendering in order, so the expected vectors also fix the output order.
 */
#include <gtest/gtest.h>

#include "core/extract/port_group.hpp"
#include "core/lvs/net_error_merge.hpp"
#include "lvs_netlists.hpp"

using namespace zarvo::lvs;
using namespace lvs_test;
using Texts = std::vector<std::string>;

namespace {

constexpr MismatchKind kLayout = MismatchKind::MissingInLayout;
constexpr MismatchKind kSchematic = MismatchKind::MissingInSchematic;

// Builds a mismatch from any endpoint list, for cases a two-endpoint connection cannot express,
// such as three endpoints or a group endpoint.
NetMismatch entry(MismatchKind kind, std::vector<NetEndpoint> ports) { return {kind, std::move(ports)}; }
// Parses "instance,port" text into a single-port endpoint, while group names several ports of one
// instance and renders as "u1,{o1,o2}".
NetEndpoint single(const char* text) { return {ip(text)}; }
NetEndpoint group(const char* instance, std::vector<std::string> ports) {
    return NetEndpoint::make(instance, std::move(ports));
}

}  // namespace

// The verdict is set false first, so a pass that reset it to true would fail here.
TEST(MergeNetErrors, EmptyStaysEmptyAndVerdictUntouched) {
    LvsResult r;
    r.ok = false;
    merge_net_errors(r);
    EXPECT_TRUE(r.net_errors.empty());
    EXPECT_FALSE(r.ok);
}

TEST(MergeNetErrors, JoinsSharedEndpointsPerKind) {
    LvsResult r;
    r.ok = false;
    r.net_errors = {
        connection(kSchematic, "u7,o1", "u8,o1"),
        connection(kLayout, "u1,o1", "u2,i1"),
        entry(kLayout, {single("x,o1"), single("y,o1"), single("z,o1")}),
        connection(kLayout, "u5,o1", "u6,o1"),
        connection(kLayout, "u2,i1", "u3,i1"),
        connection(kSchematic, "u8,o1", "u9,o1"),
        connection(kLayout, "u6,o1", "u1,o1"),
        connection(kLayout, "u4,o1", "u4,o1"),
        entry(kSchematic, {group("u1", {"o1", "o2"})}),
        // Same kind and port as above, but a Single and a Group differ.
        entry(kSchematic, {single("u1,o1"), group("u1", {"o1", "o2"})}),
    };
    merge_net_errors(r);
    // Within a merged set, endpoints follow the order of the entries they came from: u1,u2 from
    // the first entry, then u5,u6, then u3. A repeated endpoint inside one entry, as in u4,o1 to
    // u4,o1, appears only once.
    EXPECT_EQ(net_texts(r), (Texts{
                                "missing_in_layout x,o1 y,o1 z,o1",
                                "missing_in_schematic u1,{o1,o2}",
                                // u5-u6 and u6-u1 join the first set after the fact.
                                "missing_in_layout u1,o1 u2,i1 u5,o1 u6,o1 u3,i1",
                                "missing_in_layout u4,o1",
                                "missing_in_schematic u7,o1 u8,o1 u9,o1",
                                "missing_in_schematic u1,o1 u1,{o1,o2}",
                            }));
    EXPECT_FALSE(r.ok);
}

TEST(MergeNetErrors, OneKindMissingInLayoutNeverMixesWithTheOther) {
    LvsResult r;
    // b,o1 is reported under both kinds, yet each error keeps only its own endpoints.
    r.net_errors = {connection(kLayout, "a,o1", "b,o1"), connection(kSchematic, "b,o1", "c,o1")};
    merge_net_errors(r);
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout a,o1 b,o1", "missing_in_schematic b,o1 c,o1"}));
}

TEST(MergeNetErrors, LongChainOfSharedEndpoints) {
    // A star: every error shares the hub endpoint.
    LvsResult r;
    // Twenty thousand errors joined through one shared endpoint must end up as a single set. The
    // hub comes first and the others follow in input order, which gives n + 1 endpoints.
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        r.net_errors.push_back({kLayout,
                                {NetEndpoint::make("hub", {"e1"}), NetEndpoint::make("u" + std::to_string(i), {"o1"})}});
    }
    merge_net_errors(r);
    ASSERT_EQ(r.net_errors.size(), 1u);
    EXPECT_EQ(r.net_errors[0].ports.size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(r.net_errors[0].ports[0].to_string(), "hub,e1");
    EXPECT_EQ(r.net_errors[0].ports[n].to_string(), "u" + std::to_string(n - 1) + ",o1");
}

TEST(CollapseEquivalentConnections, FoldsConnectionsThroughGroups) {
    // Groups are keyed by cell name. u1 is an mmi only in the schematic, so only entries resolved
    // against the schematic get its group.
    ExtractedNetlist schematic = netlist({{"u1", "mmi"}, {"u2", "wg"}, {"u3", "wg"}});
    ExtractedNetlist layout = netlist({{"u1", "mmi_renamed"}, {"u2", "wg"}, {"u3", "wg"}});
    std::vector<PortGroup> groups = {{"mmi", {"o1", "o2"}}};
    LvsResult r;
    r.ok = false;
    r.net_errors = {
        connection(kLayout, "u1,o1", "u2,i1"),
        connection(kSchematic, "u1,o1", "u3,i1"),  // looked up in the layout: no group there
        entry(kLayout, {group("u9", {"a", "b"}), single("u8,a")}),
        connection(kLayout, "u1,o2", "u2,i1"),
        connection(kLayout, "u3,i1", "u1,o2"),
        connection(kSchematic, "u3,i1", "u1,o1"),  // the same connection again, reversed
        connection(kLayout, "u2,i1", "u3,i1"),
        connection(kSchematic, "u2,i1", "u3,i1"),  // the same with the other kind stays
        entry(kLayout, {single("a,o1"), single("b,o1"), single("c,o1")}),
    };
    // Missing-in-layout entries turn u1,o1 and u1,o2 into u1,{o1,o2}, which makes the first and
    // fourth connections equal, so only one is kept. Entries that are not plain two-port
    // connections come out first and unchanged, followed by the connections in order of first
    // appearance.
    collapse_equivalent_connections(r, schematic, layout, groups);
    EXPECT_EQ(net_texts(r), (Texts{
                                "missing_in_layout u9,{a,b} u8,a",
                                "missing_in_layout a,o1 b,o1 c,o1",
                                "missing_in_layout u1,{o1,o2} u2,i1",
                                "missing_in_schematic u1,o1 u3,i1",
                                "missing_in_layout u1,{o1,o2} u3,i1",
                                "missing_in_layout u2,i1 u3,i1",
                                "missing_in_schematic u2,i1 u3,i1",
                            }));
    EXPECT_FALSE(r.ok);

    // An empty result stays empty and keeps its default verdict.
    LvsResult empty;
    collapse_equivalent_connections(empty, schematic, layout, groups);
    EXPECT_TRUE(empty.net_errors.empty());
    EXPECT_TRUE(empty.ok);
}

TEST(CollapseEquivalentConnections, GroupSideSortsFirst) {
    ExtractedNetlist schematic = netlist({{"u1", "mmi"}, {"u2", "wg"}});
    LvsResult r;
    r.net_errors = {connection(kLayout, "u2,i1", "u1,o1")};
    // The schematic serves as both sides, so the group applies whichever side is looked up. The
    // grouped endpoint is placed first even though it was reported second.
    collapse_equivalent_connections(r, schematic, schematic, {{"mmi", {"o1", "o2"}}});
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout u1,{o1,o2} u2,i1"}));

    // Without groups the first report's direction is kept.
    r.net_errors = {connection(kLayout, "u2,i1", "u1,o1"), connection(kLayout, "u1,o1", "u2,i1")};
    // A group for another cell matches nothing, so the reversed duplicate is dropped and the first
    // report's order, u2,i1 then u1,o1, survives.
    collapse_equivalent_connections(r, schematic, schematic, {{"other", {"o1", "o2"}}});
    EXPECT_EQ(net_texts(r), (Texts{"missing_in_layout u2,i1 u1,o1"}));
}
