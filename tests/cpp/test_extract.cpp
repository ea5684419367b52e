/*
 * Tests layout extraction. GDS bytes built with gdsb::Writer go to a temporary file,
 * extract_layout reads it, and the test checks the instances, nets, top-level ports, open ports,
 * positions and copies derived from cell placements and port metadata. Helpers build common cells
 * and port entries, and a separate recursive walk recomputes flattened sizes to check
 * flattened_instance_count and flattened_size. The cases cover instance naming (generated names,
 * names from properties, "~" paths for flattened cells, "#n" for repeats), hierarchy cycles,
 * truncated files, non-right-angle ports, port tables, pin groups, and the size limits that are
 * enforced before flattening.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include "core/extract/flattened_size.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/extract/pin_groups.hpp"
#include "core/extract/port_table.hpp"
#include "core/gds/base_cell_name.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/gds/gds_reader.hpp"
#include "gds_builder.hpp"
#include "netlist/file_io.hpp"
#include "netlist/memory_budget.hpp"

using namespace zarvo::extract;
using zarvo::netlist::InstancePort;
using zarvo::netlist::Net;

namespace {

// A layout file in the test's temporary directory, removed afterwards.
struct TempGds {
    std::filesystem::path path;
    // The process id in the file name keeps test binaries that run at the same time apart, and
    // name keeps several files in one test apart. A failed write is recorded as a test failure,
    // but the object is still built.
    explicit TempGds(const gdsb::Writer& w, const std::string& name = "layout") {
        path = std::filesystem::temp_directory_path() /
               ("zarvo_extract_" + name + "_" + std::to_string(::getpid()) + ".gds");
        EXPECT_TRUE(zarvo::netlist::write_file(path, w.bytes));
    }
    // The file is removed when the object leaves scope, so it lives only as long as the extraction
    // that reads it.
    ~TempGds() { std::filesystem::remove(path); }
};

// A straight waveguide cell: o1 at the origin facing west, o2 at (length, 0) facing east.
void straight_cell(gdsb::Writer& w, const std::string& name, int64_t length) {
    // The closed polygon, whose last point repeats the first, spans x from 0 to length and y from
    // -250 to 250 database units.
    w.bgnstr(name).boundary(1, 0, {{0, -250}, {length, -250}, {length, 250}, {0, 250}, {0, -250}}).endstr();
}

std::vector<std::string> straight_ports(int64_t length) {
    // The cross-section gives xs_sc a width of 500, which port_locations later reports as 0.5. o1
    // faces 180 degrees at the origin, and o2 faces 0 degrees at (length, 0).
    return {gdsb::cross_section_entry("xs_sc", 500), gdsb::port_entry(0, "o1", 180, 0, 0, "xs_sc"),
            gdsb::port_entry(1, "o2", 0, length, 0, "xs_sc")};
}

// Each call writes w to its own temporary file and extracts with the given tolerance and
// hierarchy. On failure it records the error and returns an empty LayoutExtraction, so later
// expectations fail instead of crashing.
LayoutExtraction extract(const gdsb::Writer& w, int64_t tolerance = 1, const HierarchySet& hierarchy = {}) {
    TempGds file(w);
    auto r = extract_layout(file.path, tolerance, hierarchy);
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
    return r ? std::move(*r) : LayoutExtraction{};
}

Net net(std::string a, std::string pa, std::string b, std::string pb) {
    return Net{InstancePort{std::move(a), std::move(pa)}, InstancePort{std::move(b), std::move(pb)}};
}

// Copies the ordered instance map into a vector of pairs, so both names and order can be checked
// in one comparison.
std::vector<std::pair<std::string, std::string>> instances_of(const LayoutExtraction& x) {
    return {x.netlist.instances.begin(), x.netlist.instances.end()};
}

// A library with a 10 um straight and a one-port bend, ports recorded.
void straight_and_bend(gdsb::Writer& w) {
    // The tests read 10000 database units under this unit as 10 um, as in the positions they
    // check.
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    // context_ref records port metadata for a named cell inside the context structure. The bend is
    // given one port only.
    w.context_ref("straight_L10", straight_ports(10000));
    w.context_ref("bend", {gdsb::port_entry(0, "o1", 180, 0, 0)});
    w.endstr();
    straight_cell(w, "straight_L10", 10000);
    // The bend structure has no shapes, so its port comes from the metadata alone.
    w.bgnstr("bend").endstr();
}

// The positions are keyed as the instances, in their order, and each is
// found by its name.
void expect_positions_follow_instances(const LayoutExtraction& x) {
    ASSERT_EQ(x.instance_positions.size(), x.netlist.instances.size());
    // For each index k, the k-th position key must equal the k-th instance name, and find must
    // return the iterator at that same offset. This shows that lookup and iteration agree.
    for (size_t k = 0; k < x.netlist.instances.size(); ++k) {
        const std::string& name = (x.netlist.instances.begin() + k)->first;
        EXPECT_EQ((x.instance_positions.begin() + k)->first, name);
        EXPECT_EQ(x.instance_positions.find(name) - x.instance_positions.begin(), static_cast<ptrdiff_t>(k)) << name;
    }
    EXPECT_EQ(x.instance_positions.find("absent"), x.instance_positions.end());
}

}  // namespace

TEST(Extract, ChainOfStraightsWithTopPorts) {
    gdsb::Writer w;
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("straight_L10", straight_ports(10000));
    w.context_ref("chain", {gdsb::port_entry(0, "in", 180, 0, 0), gdsb::port_entry(1, "out", 0, 30000, 0)});
    w.endstr();
    straight_cell(w, "straight_L10", 10000);
    w.bgnstr("chain");
    w.sref("straight_L10", 0, 0);
    gdsb::Placement turned;
    turned.angle = 180.0;
    w.sref("straight_L10", 20000, 0, turned);  // o2 lands at 10 um facing west, o1 at 20 um facing east
    w.sref("straight_L10", 20000, 0);
    w.endstr();
    w.endlib();
    // No hierarchy set is given, so every placement stays one instance.
    LayoutExtraction x = extract(w);

    // Generated names join the cell, x and y, and add "_r180" when the placement is turned. The
    // value is "straight", the cell's name without its "_L10".
    EXPECT_EQ(instances_of(x), (std::vector<std::pair<std::string, std::string>>{
                                   {"straight_L10_0_0", "straight"},
                                   {"straight_L10_20000_0_r180", "straight"},
                                   {"straight_L10_20000_0", "straight"}}));
    // The first straight's o2 at 10 um meets the turned one's o2. The turned one's o1 at 20 um
    // meets the third's o1.
    EXPECT_EQ(x.netlist.nets, (std::vector<Net>{net("straight_L10_0_0", "o2", "straight_L10_20000_0_r180", "o2"),
                                                net("straight_L10_20000_0_r180", "o1", "straight_L10_20000_0", "o1")}));
    // For each net in turn, net_instances holds the indices of its two instances in instance
    // order: (0, 1) for the first net and (1, 2) for the second.
    EXPECT_EQ(x.net_instances, (std::vector<uint32_t>{0, 1, 1, 2}));
    std::vector<std::pair<std::string, InstancePort>> ports(x.netlist.ports.begin(), x.netlist.ports.end());
    // The chain's "in" at (0, 0) and "out" at (30000, 0) bind to the instance ports found at those
    // points.
    EXPECT_EQ(ports, (std::vector<std::pair<std::string, InstancePort>>{{"in", {"straight_L10_0_0", "o1"}},
                                                                       {"out", {"straight_L10_20000_0", "o2"}}}));
    // Every port lies in a net or is bound to a top port, so none is left open.
    EXPECT_TRUE(x.open_ports.empty());

    const PortLocationMap locations = port_locations(x);
    // Three instances with two ports each give six locations.
    ASSERT_EQ(locations.size(), 6u);
    const PortLocation& loc = locations.at(InstancePort{"straight_L10_20000_0_r180", "o2"});
    EXPECT_DOUBLE_EQ(loc.x, 10.0);
    EXPECT_DOUBLE_EQ(loc.y, 0.0);
    ASSERT_TRUE(loc.width.has_value());
    EXPECT_DOUBLE_EQ(*loc.width, 0.5);
    EXPECT_EQ(x.instance_positions.at("straight_L10_20000_0"), (std::pair{20.0, 0.0}));
    expect_positions_follow_instances(x);
    // The loaded layout travels with the result, shapes and all.
    EXPECT_EQ(x.layout.library.structures.size(), 3u);
    EXPECT_EQ(x.layout.cells.size(), 2u);

    TempGds file(w, "chain");
    // extract_from_gds returns only the netlist, and it must equal the one from extract_layout.
    auto netlist = extract_from_gds(file.path, 1);
    ASSERT_TRUE(netlist.has_value());
    EXPECT_EQ(*netlist, x.netlist);
}

TEST(Extract, Failures) {
    gdsb::Writer only_context;
    // The library holds nothing but the context structure, so there is no cell to extract.
    only_context.begin_library().bgnstr("$$$CONTEXT_INFO$$$").endstr().endlib();
    TempGds file(only_context);
    auto r = extract_layout(file.path, 1, {});
    ASSERT_FALSE(r);
    // The message ends with the file's native path.
    EXPECT_EQ(r.error().to_string(), "Cell not found: No cells found in GDS file " + file.path.native());
    auto n = extract_from_gds(file.path, 1);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().to_string(), "Cell not found: No cells found in GDS file " + file.path.native());

    // A hierarchy in which every cell is placed by another has no top: it
    // loops, and the error names the loop.
    struct Cycle {
        std::vector<std::pair<std::string, std::string>> refs;  // cell, the cell it places
        const char* message;
    };
    const Cycle cycles[] = {
        {{{"a", "b"}, {"b", "a"}}, "GDS file error: the cell hierarchy contains a cycle: a -> b -> a"},
        {{{"self", "self"}}, "GDS file error: the cell hierarchy contains a cycle: self -> self"},
        {{{"x", "leaf"}, {"x", "y"}, {"y", "z"}, {"z", "y"}, {"leaf", "x"}},
         "GDS file error: the cell hierarchy contains a cycle: x -> leaf -> x"},
    };
    for (const Cycle& c : cycles) {
        gdsb::Writer w;
        w.begin_library();
        // Consecutive refs of the same cell go into one structure, so each case lists a cell's
        // placements next to each other. In the third case the message names x -> leaf -> x, not
        // the y -> z -> y loop.
        for (size_t i = 0; i < c.refs.size();) {
            const std::string& cell = c.refs[i].first;
            w.bgnstr(cell);
            for (; i < c.refs.size() && c.refs[i].first == cell; ++i) w.sref(c.refs[i].second, 0, 0);
            w.endstr();
        }
        w.endlib();
        TempGds cyclic(w, "cycle");
        auto e = extract_layout(cyclic.path, 1, {});
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().to_string(), c.message);
    }

    auto missing = extract_from_gds("/nonexistent/zarvo/x.gds", 1);
    ASSERT_FALSE(missing);
    // A file that does not exist comes back as a GdsError alternative.
    EXPECT_TRUE(std::holds_alternative<zarvo::netlist::GdsError>(missing.error().value));

    gdsb::Writer truncated;
    // There is no endstr or endlib, so the bytes stop inside structure "a".
    truncated.begin_library().bgnstr("a");
    TempGds bad(truncated, "truncated");
    auto t = extract_layout(bad.path, 1, {});
    ASSERT_FALSE(t);
    // The test looks for the text inside the message instead of comparing it whole.
    EXPECT_NE(t.error().to_string().find("GDS file error: file ends inside structure 'a'"), std::string::npos)
        << t.error().to_string();
}

TEST(Extract, HierarchySetFlattensIntoTildeNames) {
    gdsb::Writer w;
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("straight_L10", straight_ports(10000));
    // The hierarchy set holds "pair", which matches this cell through its base name.
    w.context_ref("pair_gdsfactory_x", {gdsb::port_entry(0, "o1", 180, 0, 0), gdsb::port_entry(1, "o2", 0, 20000, 0)});
    w.endstr();
    straight_cell(w, "straight_L10", 10000);
    w.bgnstr("pair_gdsfactory_x");
    gdsb::Placement named;
    // A property with key 0 gives the instance its name, here "s1" and then "s2".
    named.props = {{0, "s1"}};
    w.sref("straight_L10", 0, 0, named);
    named.props = {{0, "s2"}};
    w.sref("straight_L10", 10000, 0, named);
    w.endstr();
    w.bgnstr("top");
    gdsb::Placement up;
    up.angle = 90.0;
    up.props = {{0, "p"}};
    // Turned 90 degrees at (1, 0) um, s1 runs up to (1, 10) and s2 up to (1, 20). "after", also
    // turned, starts where s2 ends.
    w.sref("pair_gdsfactory_x", 1000, 0, up);
    w.sref("straight_L10", 1000, 20000, [] {
        gdsb::Placement p;
        p.angle = 90.0;
        p.props = {{0, "after"}};
        return p;
    }());
    w.endstr();
    w.endlib();

    // Flattened instances are named parent~child, so "p~s2" sits at (1, 10) after the turn.
    LayoutExtraction flat = extract(w, 1, {"pair"});
    EXPECT_EQ(instances_of(flat), (std::vector<std::pair<std::string, std::string>>{
                                      {"p~s1", "straight"}, {"p~s2", "straight"}, {"after", "straight"}}));
    EXPECT_EQ(flat.netlist.nets, (std::vector<Net>{net("p~s1", "o2", "p~s2", "o1"), net("p~s2", "o2", "after", "o1")}));
    EXPECT_EQ(flat.instance_positions.at("p~s2"), (std::pair{1.0, 10.0}));
    expect_positions_follow_instances(flat);
    // s1's o1 at (1, 0) and after's o2 at (1, 30) have no partner.
    EXPECT_EQ(flat.open_ports, (std::vector<InstancePort>{{"p~s1", "o1"}, {"after", "o2"}}));

    // Unflattened, "p" is one instance whose ports come from its own cell's metadata.
    LayoutExtraction kept = extract(w, 1, {});
    // Kept whole, "p" is one instance of "pair". Its o2 at (1, 20) meets after's o1.
    EXPECT_EQ(instances_of(kept), (std::vector<std::pair<std::string, std::string>>{{"p", "pair"},
                                                                                   {"after", "straight"}}));
    EXPECT_EQ(kept.netlist.nets, (std::vector<Net>{net("p", "o2", "after", "o1")}));
}

TEST(Extract, RepeatedLeafNamesAndSelfReference) {
    gdsb::Writer w;
    straight_and_bend(w);
    // The self-placement is not followed, so flattening "loop" leaves only its bend.
    w.bgnstr("loop").sref("loop", 5, 5).sref("bend", 0, 0).endstr();  // references itself
    w.bgnstr("holder");
    gdsb::Placement dup;
    dup.props = {{0, "dup"}};
    w.sref("bend", 10000, 0, dup);
    w.endstr();
    w.bgnstr("top");
    gdsb::Placement path;
    // The straight is given "h~dup" by hand, the same text that the holder's bend gets when
    // flattened.
    path.props = {{0, "h~dup"}};
    w.sref("straight_L10", 0, 0, path);
    gdsb::Placement holder;
    holder.props = {{0, "h"}};
    // Flattened, its "dup" is "h~dup" too: its o1 at 10 um faces the
    // straight's o2 but is the same instance.
    w.sref("holder", 0, 0, holder);
    w.sref("loop", 0, 50000);
    w.endstr();
    w.endlib();

    LayoutExtraction x = extract(w, 1, {"loop", "holder"});
    // The instance map keeps one "h~dup" entry, mapped to the later bend and its position.
    // open_ports still lists the ports of both placements: the straight's o1 and o2, then the
    // bend's o1.
    EXPECT_EQ(instances_of(x), (std::vector<std::pair<std::string, std::string>>{{"h~dup", "bend"},
                                                                                {"loop_0_50000~bend_0_0", "bend"}}));
    EXPECT_EQ(x.instance_positions.at("h~dup"), (std::pair{10.0, 0.0}));
    expect_positions_follow_instances(x);
    EXPECT_TRUE(x.netlist.nets.empty());
    EXPECT_EQ(x.open_ports, (std::vector<InstancePort>{{"h~dup", "o1"}, {"h~dup", "o2"}, {"h~dup", "o1"},
                                                       {"loop_0_50000~bend_0_0", "o1"}}));
    // The location of the later "h~dup,o1" replaces the earlier, in place.
    const PortLocationMap locations = port_locations(x);
    EXPECT_EQ(locations.begin()->first, (InstancePort{"h~dup", "o1"}));
    EXPECT_DOUBLE_EQ(locations.begin()->second.x, 10.0);
}

TEST(Extract, CopiesOfANameInOneCellAreInstancesOfTheirOwn) {
    // Two references named "dup", and two of one cell at one point without
    // names (the same generated name): each later one is named apart, so
    // the bend's o1 meets the straight's o2.
    gdsb::Writer w;
    straight_and_bend(w);
    w.bgnstr("top");
    gdsb::Placement dup;
    dup.props = {{0, "dup"}};
    w.sref("straight_L10", 0, 0, dup);
    w.sref("bend", 10000, 0, dup);
    // The two unnamed bends at one point share the generated name bend_30000_0, and the second
    // becomes bend_30000_0#2.
    w.sref("bend", 30000, 0).sref("bend", 30000, 0);
    gdsb::Placement taken;
    taken.props = {{0, "dup#2"}};  // a name the first copy cannot take
    w.sref("bend", 50000, 0, taken);
    // A third placement named "dup".
    w.sref("bend", 60000, 0, dup);
    w.endstr();
    w.endlib();

    LayoutExtraction x = extract(w);
    // The second "dup" skips "dup#2" because a placement in the cell already has that name, so it
    // becomes "dup#3". The third "dup" becomes "dup#4".
    EXPECT_EQ(instances_of(x), (std::vector<std::pair<std::string, std::string>>{{"dup", "straight"},
                                                                                {"dup#3", "bend"},
                                                                                {"bend_30000_0", "bend"},
                                                                                {"bend_30000_0#2", "bend"},
                                                                                {"dup#2", "bend"},
                                                                                {"dup#4", "bend"}}));
    expect_positions_follow_instances(x);
    // copies holds the indices of the renamed instances: 1 for dup#3, 3 for bend_30000_0#2 and 5
    // for dup#4.
    EXPECT_EQ(x.copies, (std::vector<uint32_t>{1, 3, 5}));  // "dup#2" is a name of its own
    // The renaming lets bend dup#3's o1 at 10 um meet straight dup's o2.
    EXPECT_EQ(x.netlist.nets, (std::vector<Net>{net("dup", "o2", "dup#3", "o1")}));
    EXPECT_EQ(x.open_ports, (std::vector<InstancePort>{{"dup", "o1"}, {"bend_30000_0", "o1"}, {"bend_30000_0#2", "o1"},
                                                       {"dup#2", "o1"}, {"dup#4", "o1"}}));
}

TEST(Extract, PortTableAndPinGroups) {
    gdsb::Writer w;
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    const std::vector<std::string> three = {gdsb::port_entry(0, "o1", 180, 0, 0), gdsb::port_entry(1, "o2", 0, 10, 0),
                                            gdsb::port_entry(2, "o3", 0, 10, 5)};
    // Appends pin entries after the port entries. Each pin lists the port indices it joins.
    auto with_pins = [&](std::vector<std::string> values, const std::vector<std::string>& pins) {
        values.insert(values.end(), pins.begin(), pins.end());
        return values;
    };
    w.context_ref("mmi_B", with_pins(three, {gdsb::pin_entry(0, "p01", {0, 1}), gdsb::pin_entry(1, "p05", {0, 5}),
                                             gdsb::pin_entry(2, "p11", {1, 1}), gdsb::pin_entry(3, "one", {2}),
                                             gdsb::pin_entry(4, "none", {})}));
    w.context_ref("mmi_A", {gdsb::port_entry(0, "a1", 0, 0, 0), gdsb::pin_entry(0, "pa", {0, 0})});
    w.context_ref("pads_only", {gdsb::pin_entry(0, "p", {0, 1})});  // pins without ports
    w.context_ref("wg_gdsfactory_1", {gdsb::port_entry(0, "o1", 0, 0, 0), gdsb::port_entry(1, "o1", 0, 0, 0)});
    // Another cell of mmi has pins of its own, groups of its own instances;
    // a pin it repeats (in another order) counts once, else each open port
    // of it would be reported twice.
    w.context_ref("mmi_C", with_pins(three, {gdsb::pin_entry(0, "q01", {0, 1}), gdsb::pin_entry(1, "q10", {1, 0}),
                                             gdsb::pin_entry(2, "q12", {1, 2}), gdsb::pin_entry(3, "q22", {2, 2})}));
    w.endstr();
    w.endlib();
    // The bytes are read directly, with no file, and then turned into a layout.
    auto lib = zarvo::gds::read_gds(w.bytes);
    ASSERT_TRUE(lib);
    auto loaded = zarvo::gds::gds_layout_from_library(std::move(*lib));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    const zarvo::gds::GdsLayout& layout = *loaded;

    ComponentPortTable table = ports_by_base_name(layout);
    // Each base name maps to the port names of its first cell in file order. "wg" keeps its
    // repeated "o1".
    std::vector<std::pair<std::string, std::vector<std::string>>> got(table.begin(), table.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                       {"mmi", {"o1", "o2", "o3"}},  // the first cell in file order
                       {"wg", {"o1", "o1"}}}));

    // Each group holds the base name, the port names a pin joins, and the cell it came from. In
    // mmi_B, p01 joins o1 and o2 and p11 joins o2 with itself. p05 names index 5, which mmi_B
    // lacks, and pins with fewer than two indices add nothing. In mmi_C, q01 and q10 are one pair
    // and give a single group.
    EXPECT_EQ(equivalent_ports_from_pins(layout),
              (std::vector<PortGroup>{{"mmi", {"o1", "o2"}, "mmi_B"},
                                      {"mmi", {"o2", "o2"}, "mmi_B"},
                                      {"mmi", {"a1", "a1"}, "mmi_A"},
                                      {"mmi", {"o1", "o2"}, "mmi_C"},
                                      {"mmi", {"o2", "o3"}, "mmi_C"},
                                      {"mmi", {"o3", "o3"}, "mmi_C"}}));
}

TEST(Extract, RepeatedNamesShareConnectedAndExportedState) {
    // Two leaves named "p~dup" (one flattened out of "p"): a net on one
    // copy's o2 makes the text "p~dup,o2" connected for both, and binding
    // "p~dup,o1" to a top port exports both copies. A top port binds to a
    // joined port too, for want of an unconnected one.
    gdsb::Writer w;
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    w.context_ref("straight_L10", straight_ports(10000));
    w.context_ref("top", {gdsb::port_entry(0, "s", 180, 0, 0), gdsb::port_entry(1, "t", 0, 60000, 0)});
    w.endstr();
    straight_cell(w, "straight_L10", 10000);
    w.bgnstr("top");
    auto named = [](const char* n) {
        gdsb::Placement p;
        p.props = {{0, n}};
        return p;
    };
    // The direct "p~dup" sits at 0 and "x" at 10 um. Flattening p gives its "dup" at 50 um the
    // same name "p~dup".
    w.sref("straight_L10", 0, 0, named("p~dup"));
    w.sref("straight_L10", 10000, 0, named("x"));
    w.sref("p", 0, 0, named("p"));
    w.endstr();
    w.bgnstr("p").sref("straight_L10", 50000, 0, named("dup")).endstr();
    w.endlib();
    LayoutExtraction x = extract(w, 1, {"p"});
    // Only the direct copy's o2 at 10 um meets x's o1.
    EXPECT_EQ(x.netlist.nets, (std::vector<Net>{net("p~dup", "o2", "x", "o1")}));
    std::vector<std::pair<std::string, InstancePort>> ports(x.netlist.ports.begin(), x.netlist.ports.end());
    // s at (0, 0) binds p~dup,o1, and t at 60 um binds the flattened copy's o2. That text
    // "p~dup,o2" is already in the net.
    EXPECT_EQ(ports,
              (std::vector<std::pair<std::string, InstancePort>>{{"s", {"p~dup", "o1"}}, {"t", {"p~dup", "o2"}}}));
    // Only x's o2 is open, because "p~dup,o1" and "p~dup,o2" count as used for both copies.
    EXPECT_EQ(x.open_ports, (std::vector<InstancePort>{{"x", "o2"}}));
}

TEST(Extract, PortsAtNonRightAnglesMeetTheirPartners) {
    // kfactory 2.6 writes such ports with 'dcplx_trans' in micrometres.
    auto angled = [](int n, const std::string& name, const std::string& placement) {
        return "kfactory:ports:" + std::to_string(n) + "')={'cross_section'=>'xs','dcplx_trans'=>[dcplxtrans:" +
               placement + "],'info'=>{},'name'=>'" + name + "','port_type'=>'optical'}";
    };
    const std::string xs = "kfactory:cross_section:xs')={'width'=>#500}";
    gdsb::Writer w;
    w.begin_library(1e-9);
    w.bgnstr("$$$CONTEXT_INFO$$$");
    // "a" mixes a right-angle port at index 1 with an angled port at index 0.
    w.context_ref("a", {gdsb::port_entry(1, "ob", 180, 0, 0), angled(0, "oa", "r30 *1 10,5"), xs});
    w.context_ref("b", {angled(0, "ib", "r210 *1 0,0"), xs});
    w.context_ref("f", {angled(0, "pf", "r22.5 *1 0,0")});
    w.context_ref("g", {angled(0, "pg", "r202.5 *1 0,0")});
    w.context_ref("h", {angled(0, "ph", "r30 *1 0,0")});
    w.context_ref("top", {angled(0, "t", "r30 *1 200,0")});
    w.endstr();
    for (const char* cell : {"a", "b", "f", "g", "h"}) w.bgnstr(cell).endstr();
    auto named = [](const char* name, std::optional<double> angle = {}) {
        gdsb::Placement p;
        p.angle = angle;
        p.props = {{0, name}};
        return p;
    };
    w.bgnstr("top");
    w.sref("a", 0, 0, named("a1"));              // oa at (10, 5) um facing 30 degrees
    w.sref("b", 10000, 5000, named("b1"));       // ib there, facing 210
    w.sref("a", 100000, 0, named("a2", 180.0));  // oa turned to (90, -5), facing 210
    w.sref("a", 80000, -10000, named("a3"));     // oa at (90, -5), facing 30
    w.sref("f", 0, 50000, named("f1"));          // 22.5 and 202.5 degrees
    w.sref("g", 0, 50000, named("g1"));
    w.sref("h", 200000, 0, named("h1"));         // two ports facing the same way never meet
    w.sref("h", 200000, 0, named("h2"));
    w.endstr();
    w.endlib();
    LayoutExtraction x = extract(w);

    // Ports meet where their points agree and their directions differ by 180 degrees, as with 30
    // and 210 or 22.5 and 202.5. h1's and h2's ports share a point but both face 30 degrees.
    EXPECT_EQ(x.netlist.nets,
              (std::vector<Net>{net("a1", "oa", "b1", "ib"), net("a2", "oa", "a3", "oa"), net("f1", "pf", "g1", "pg")}));
    std::vector<std::pair<std::string, InstancePort>> ports(x.netlist.ports.begin(), x.netlist.ports.end());
    // With no partner, t at (200, 0) facing 30 degrees binds h2, the later of the two, and h1's
    // port stays open.
    EXPECT_EQ(ports, (std::vector<std::pair<std::string, InstancePort>>{{"t", {"h2", "ph"}}}));
    EXPECT_EQ(x.open_ports, (std::vector<InstancePort>{{"a1", "ob"}, {"a2", "ob"}, {"a3", "ob"}, {"h1", "ph"}}));
    const PortLocation turned = port_locations(x).at(InstancePort{"a2", "oa"});
    // Turning "a" by 180 degrees about its placement at (100, 0) takes oa from (10, 5) to (100 -
    // 10, 0 - 5).
    EXPECT_DOUBLE_EQ(turned.x, 90.0);
    EXPECT_DOUBLE_EQ(turned.y, -5.0);
    ASSERT_TRUE(turned.width.has_value());
    EXPECT_DOUBLE_EQ(*turned.width, 0.5);
}

namespace {

// The ports a leaf named `name` places, and the bytes of "name" and port
// name they hold.
void add_leaf_ports(const zarvo::gds::GdsLayout& layout, const std::string& cell, const std::string& name,
                    FlattenedSize& size) {
    // A cell with no port entry adds nothing. Otherwise each port adds one port plus the byte
    // lengths of the instance name and port name.
    auto ports = layout.cell_ports.find(cell);
    if (ports == layout.cell_ports.end()) return;
    for (const auto& port : ports->second) {
        ++size.ports;
        size.port_name_bytes += name.size() + port.name.size();
    }
}

// The instances the hierarchy walk visits, counted one by one along every
// path, as flatten_instances takes them, the bytes of their names
// ("prefix~name") built one by one, and the ports of the leaves among them.
uint64_t walked_instances(const zarvo::gds::GdsLayout& layout, const std::string& cell, const HierarchySet& hierarchy,
                          std::vector<std::string>& path, const std::string& prefix, uint64_t& name_bytes,
                          FlattenedSize& ports) {
    uint64_t n = 0;
    auto it = layout.cells.find(cell);
    // A cell the layout does not hold, such as "gone", adds no instances.
    if (it == layout.cells.end()) return 0;
    // path holds the cells on the current descent, so loops can be caught.
    path.push_back(cell);
    for (const auto& inst : it->second.instances) {
        ++n;
        // The full name is the prefix, "~" and the instance name, and its length is added. Name
        // bytes therefore grow with depth.
        const std::string name = prefix + "~" + inst.name;
        name_bytes += name.size();
        // An instance whose base cell name is outside the hierarchy is counted, adds its leaf
        // ports, and is not entered.
        if (!hierarchy.contains(zarvo::gds::base_cell_name(inst.cell))) {
            add_leaf_ports(layout, inst.cell, name, ports);
            continue;
        }
        // A cell already on the path is counted but not entered, which ends self and mutual loops.
        if (std::find(path.begin(), path.end(), inst.cell) != path.end()) continue;
        n += walked_instances(layout, inst.cell, hierarchy, path, name, name_bytes, ports);
    }
    // Popping restores the path for the next sibling placement.
    path.pop_back();
    return n;
}

}  // namespace

TEST(Extract, FlattenedInstanceCountIsCountedBeforeFlattening) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>> cells;  // file order; the first is the top
        HierarchySet hierarchy;
    };
    const Case cases[] = {
        {"diamond", {{"top", {"l", "r", "leaf"}}, {"l", {"leaf", "leaf"}}, {"r", {"leaf", "l"}}, {"leaf", {}}},
         {"l", "r"}},
        {"normalised names and missing cells",
         {{"top", {"sub_gdsfactory_x", "sub_gdsfactory_x", "gone"}}, {"sub_gdsfactory_x", {"leaf", "gone"}}, {"leaf", {}}},
         {"sub", "gone"}},
        {"not in the hierarchy", {{"top", {"a", "a"}}, {"a", {"b", "b"}}, {"b", {}}}, {"b"}},
        {"self and mutual loops below the top",
         {{"top", {"a", "b"}}, {"a", {"a", "b", "leaf"}}, {"b", {"a", "leaf"}}, {"leaf", {}}},
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        gdsb::Writer w;
        w.begin_library();
        for (const auto& [cell, placed] : c.cells) {
            w.bgnstr(cell);
            for (const std::string& p : placed) w.sref(p, 0, 0);
            w.endstr();
        }
        w.endlib();
        auto lib = zarvo::gds::read_gds(w.bytes);
        ASSERT_TRUE(lib.has_value());
        auto layout = zarvo::gds::gds_layout_from_library(std::move(*lib));
        ASSERT_TRUE(layout.has_value());
        // Every cell has ports, a missing one too: only the leaves place theirs.
        auto add_port = [&](const std::string& cell, std::string name) {
            zarvo::gds::CellPort port;
            port.name = std::move(name);
            layout->cell_ports[cell].push_back(std::move(port));
        };
        for (const auto& [cell, placed] : c.cells)
            for (size_t k = 0; k <= cell.size() % 3; ++k) add_port(cell, cell + "_o" + std::to_string(k));
        add_port("gone", "o1");
        const auto& top = layout->cells.at("top");
        uint64_t walked = 0, name_bytes = 0;
        FlattenedSize ports;
        // Top-level instances carry their bare names. Only those in the hierarchy are walked, and
        // the others add their own ports.
        for (const auto& inst : top.instances) {
            ++walked;
            name_bytes += inst.name.size();
            std::vector<std::string> path;
            if (c.hierarchy.contains(zarvo::gds::base_cell_name(inst.cell)))
                walked += walked_instances(*layout, inst.cell, c.hierarchy, path, inst.name, name_bytes, ports);
            else
                add_leaf_ports(*layout, inst.cell, inst.name, ports);
        }
        // A cap of 1000 is above every case's count, so the exact number comes back.
        EXPECT_EQ(flattened_instance_count(*layout, top, c.hierarchy, 1000), walked) << c.name;
        const FlattenedSize size = flattened_size(*layout, top, c.hierarchy, 1000);
        EXPECT_EQ(size.instances, walked) << c.name;
        EXPECT_EQ(size.name_bytes, name_bytes) << c.name;
        EXPECT_GT(ports.ports, 0u) << c.name;
        EXPECT_EQ(size.ports, ports.ports) << c.name;
        EXPECT_EQ(size.port_name_bytes, ports.port_name_bytes) << c.name;
        // Past the cap the count stops: any result above it.
        EXPECT_GT(flattened_instance_count(*layout, top, c.hierarchy, walked - 1), walked - 1) << c.name;
    }

    // Each cell placing two of the next: 2^61 instances, refused at once.
    gdsb::Writer w;
    w.begin_library();
    // Cells c0 to c59 each place two of the next, and c60 is empty.
    for (int i = 0; i < 60; ++i)
        w.bgnstr("c" + std::to_string(i)).sref("c" + std::to_string(i + 1), 0, 0).sref("c" + std::to_string(i + 1), 0, 0).endstr();
    w.bgnstr("c60").endstr();
    w.endlib();
    HierarchySet every;
    for (int i = 0; i <= 60; ++i) every.insert("c" + std::to_string(i));
    TempGds doubling(w, "doubling");
    auto refused = extract_layout(doubling.path, 1, every);
    ASSERT_FALSE(refused);
    // The refusal names the top cell and the limit of 20000000 instances.
    EXPECT_EQ(refused.error().to_string(),
              "GDS file error: flattening the hierarchy of cell \"c0\" takes the layout past 20000000 instances");
    // Without the hierarchy nothing is flattened: two instances.
    // Both references have the same generated name; the second is named apart.
    EXPECT_EQ(extract(w).netlist.instances.size(), 2u);

    // Few instances, but each deeper one's flattened name holds every name
    // above it: 2,000 names of 4 KB make 8 GB of names from an 8 MB file,
    // refused before any is built.
    gdsb::Writer chain;
    chain.begin_library();
    HierarchySet cells;
    constexpr int kDepth = 2000;
    for (int i = 0; i < kDepth; ++i) {
        gdsb::Placement named;
        // Each name is 4000 copies of one letter, moving through a to z with depth.
        named.props = {{0, std::string(4000, static_cast<char>('a' + i % 26))}};
        chain.bgnstr("c" + std::to_string(i)).sref("c" + std::to_string(i + 1), 0, 0, named).endstr();
        cells.insert("c" + std::to_string(i));
    }
    chain.bgnstr("c" + std::to_string(kDepth)).endstr();
    chain.endlib();
    TempGds deep(chain, "deep_names");
    {
        auto loaded = zarvo::gds::load_gds_layout(deep.path);
        ASSERT_TRUE(loaded.has_value());
        // The size is counted from the loaded layout alone, one instance per depth, before any
        // name is built.
        const FlattenedSize size = flattened_size(*loaded, loaded->cells.at("c0"), cells, 10000);
        EXPECT_EQ(size.instances, 2000u);
        // Summing 4001k - 1 over k from 1 to 2000 gives this total, about 8 GB.
        EXPECT_EQ(size.name_bytes, uint64_t{4001} * 2000 * 2001 / 2 - 2000);  // k names and k - 1 "~" at depth k
        // Whether the extraction is refused depends on memory_budget. When flattening_cost fits
        // the budget the test is skipped instead of expecting a refusal.
        if (flattening_cost(size) <= zarvo::netlist::memory_budget()) GTEST_SKIP() << "a machine with that much memory";
    }
    auto too_long = extract_layout(deep.path, 1, cells);
    ASSERT_FALSE(too_long);
    // Only the message's fixed start and end are checked, because the estimate and the budget vary
    // from machine to machine.
    EXPECT_TRUE(too_long.error().to_string().starts_with(
        "GDS file error: flattening the hierarchy of cell \"c0\" into 2000 instances would take about "))
        << too_long.error().to_string();
    EXPECT_TRUE(too_long.error().to_string().ends_with(" there is")) << too_long.error().to_string();
}
