/*
 * Tests report_to_rdb, which turns an LvsResult into a report database. The database gets a fixed
 * LVS category tree and one cell named after the given top cell. Each error becomes one item, in
 * the order instance, net, port, open, then short errors. Every item has a text value, and
 * geometric markers are added only when a port-location map and instance positions are passed.
 * value_texts and locations let the expectations compare plain strings against small hand-built
 * maps.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/lvs/report_to_rdb.hpp"
#include "rdb/lyrdb_writer.hpp"

using namespace zarvo;
using namespace zarvo::lvs;
using netlist::InstancePort;
using netlist::NetEndpoint;
using rdb::RdbValue;

namespace {

// Renders every value through rdb::value_text, so item contents can be compared as strings such as
// "text: '...'" or "box: (...)".
std::vector<std::string> value_texts(const rdb::RdbItem& item) {
    std::vector<std::string> out;
    for (const RdbValue& v : item.values) out.push_back(rdb::value_text(v));
    return out;
}

// insert_or_assign means a key listed twice keeps its last location.
extract::PortLocationMap locations(std::initializer_list<std::pair<InstancePort, extract::PortLocation>> entries) {
    extract::PortLocationMap m;
    for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
    return m;
}

}  // namespace

// Even with no errors and no maps, the full tree is built: a single LVS root with five children.
// The items list stays empty.
TEST(ReportToRdb, EmptyResultHasTheWholeTreeAndOneCell) {
    rdb::ReportDatabase db = report_to_rdb(LvsResult{}, "chip", nullptr, nullptr);
    EXPECT_EQ(db.description, "LVS Results");
    EXPECT_EQ(db.top_cell, "chip");
    ASSERT_EQ(db.cells.size(), 1u);
    EXPECT_EQ(db.cells[0].name, "chip");
    EXPECT_TRUE(db.items.empty());
    ASSERT_EQ(db.categories.size(), 1u);
    const auto& lvs = db.categories[0];
    EXPECT_EQ(lvs.name, "LVS");
    std::vector<std::string> children;
    // Encoding each child as "name/child-count" checks names, order and one level of nesting in a
    // single comparison.
    for (const auto& c : lvs.subcategories) children.push_back(c.name + "/" + std::to_string(c.subcategories.size()));
    EXPECT_EQ(children, (std::vector<std::string>{"instance/3", "net/2", "port/3", "open/0", "short/0"}));
    EXPECT_EQ(*lvs.subcategories[4].description, "Geometric shorts (unexpected overlaps)");
}

// Twelve errors go in: three instance, three net, two port, three open and two shorts. Twelve
// items come out in that order, and their markers are derived from the locations below.
TEST(ReportToRdb, ItemTextsAndMarkers) {
    LvsResult r;
    r.instance_errors.push_back({InstanceMismatch::MissingInLayout{"s1", "straight"}});
    r.instance_errors.push_back({InstanceMismatch::MissingInSchematic{"m", "mmi"}});
    r.instance_errors.push_back({InstanceMismatch::ComponentMismatch{"h", "wg", "bend"}});
    r.net_errors.push_back({MismatchKind::MissingInLayout, {NetEndpoint::make("a", {"p"}), NetEndpoint::make("b", {"q"})}});
    r.net_errors.push_back({MismatchKind::MissingInSchematic,
                            {NetEndpoint::make("a", {"p1", "p2"}), NetEndpoint::make("b", {"q"})}});
    // A net error with no ports still yields an item, whose text shows the empty set as {}.
    r.net_errors.push_back({MismatchKind::MissingInSchematic, {}});
    r.port_errors.push_back({PortMismatch::MissingInLayout{"o1", {"a", "p"}}});
    r.port_errors.push_back({PortMismatch::Mismatch{"o2", {"x", "y"}, {"b", "q"}}});
    r.open_errors.push_back({{"a", "p1"}, {"a", "p2"}});
    r.open_errors.push_back({{"a", "p"}, {"b", "q"}});
    r.open_errors.push_back({});
    // One short with a single ring, and one with two empty rings plus through names c and d; the
    // location count in the text follows the ring count.
    r.shorts.push_back({"x", "y", {{{0, 0}, {1, 0}, {1, 1}}}, {}, {}, {}});
    r.shorts.push_back({"x", "y", {{}, {}}, {}, {}, {"c", "d"}});

    auto locs = locations({
        {{"a", "p"}, {std::nullopt, 0, 0}},
        {{"a", "p1"}, {2.0, 0, 0}},
        {{"a", "p2"}, {std::nullopt, 0, 2}},
        {{"b", "q"}, {std::nullopt, 4, 1}},
        {{"m", "o1"}, {std::nullopt, 3, 4}},
        {{"h", "o1"}, {std::nullopt, 0, 0}},
        {{"h", "o2"}, {std::nullopt, 10, 0}},
    });
    // s1 at (1,2) is expected as the box (0.5,1.5;1.5,2.5), a 1 by 1 box centred on the position.
    Positions positions{{"s1", {1, 2}}};
    rdb::ReportDatabase db = report_to_rdb(r, "chip", &locs, &positions);
    ASSERT_EQ(db.items.size(), 12u);
    using V = std::vector<std::string>;
    EXPECT_EQ(value_texts(db.items[0]),
              (V{"text: 'Instance \\'s1\\' (straight) in schematic but not in layout'", "box: (0.5,1.5;1.5,2.5)"}));
    // m is located only through its port o1 at (3,4). A single point gets widened by 1 on each
    // side, giving (2,3;4,5).
    EXPECT_EQ(value_texts(db.items[1])[1], "box: (2,3;4,5)");
    // h's ports at (0,0) and (10,0) span x, while y has no extent, so only y is widened by 1:
    // (0,-1;10,1).
    EXPECT_EQ(value_texts(db.items[2]),
              (V{"text: 'Instance \\'h\\': schematic has \\'wg\\', layout has \\'bend\\''", "box: (0,-1;10,1)"}));
    EXPECT_EQ(db.items[3].category, "LVS.net.missing_in_layout");
    EXPECT_EQ(value_texts(db.items[3]),
              (V{"text: 'Net a,p <-> b,q in schematic but not in layout'", "edge: (0,0;4,1)"}));
    // A single pair needs no cross-pair listing, so no comment is attached.
    EXPECT_FALSE(db.items[3].comment.has_value());
    EXPECT_EQ(*db.items[4].comment, "Cross-pairs (2):\n  a,p1 <-> b,q\n  a,p2 <-> b,q");
    // a's two ports, at (0,0) and (0,2), each get an edge to their centre (0,1). One more edge
    // joins that centre to b,q at (4,1).
    EXPECT_EQ(value_texts(db.items[4]),
              (V{"text: 'Net a,{p1,p2} <-> b,q in layout but not in schematic'", "edge: (0,0;0,1)",
                 "edge: (0,2;0,1)", "edge: (0,1;4,1)"}));
    EXPECT_EQ(value_texts(db.items[5]), (V{"text: 'Net {} in layout but not in schematic'"}));
    // Port markers are 0.002-wide squares around the layout-side port location: a,p at (0,0) gives
    // ±0.001.
    EXPECT_EQ(value_texts(db.items[6]),
              (V{"text: 'Port \\'o1\\' (a,p) in schematic but not in layout'",
                 "polygon: (-0.001,-0.001;-0.001,0.001;0.001,0.001;0.001,-0.001)"}));
    EXPECT_EQ(value_texts(db.items[7]),
              (V{"text: 'Port \\'o2\\': schematic has x,y, layout has b,q'",
                 "polygon: (3.999,0.999;3.999,1.001;4.001,1.001;4.001,0.999)"}));
    // a,p1 carries 2.0 in its first location field, and its box is 2 wide by 1 high. a,p2 has no
    // such value and gets the 1 by 1 box.
    EXPECT_EQ(value_texts(db.items[8]),
              (V{"text: 'Open port: a,{p1,p2} is not connected'", "box: (-1,-0.5;1,0.5)", "box: (-0.5,1.5;0.5,2.5)"}));
    // With ports of two instances, the plural wording "Open ports" is used and the ports are
    // comma-separated.
    EXPECT_EQ(value_texts(db.items[9])[0], "text: 'Open ports: a,p, b,q are not connected'");
    EXPECT_EQ(value_texts(db.items[10]),
              (V{"text: 'Geometric short between \\'x\\' and \\'y\\' (1 location)'", "polygon: (0,0;1,0;1,1)"}));
    EXPECT_EQ(value_texts(db.items[11])[0],
              "text: 'Geometric short between \\'x\\' and \\'y\\' through \\'c\\', \\'d\\' (2 locations)'");
    // Every item is filed under the top cell passed in.
    for (const auto& item : db.items) EXPECT_EQ(item.cell, "chip");

    // Without maps, only the texts remain.
    rdb::ReportDatabase bare = report_to_rdb(r, "top", nullptr, nullptr);
    // Only the instance, net, port and open items (indices 0 to 9) are checked for having their
    // text alone; the short items are not checked here.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(bare.items[i].values.size(), 1u) << i;
}

// An instance box spans only that instance's own ports, however they are interleaved in the map.
// NaN coordinates are skipped.
TEST(ReportToRdb, InstanceBoxesSpanEachInstancesOwnPortsWhereverTheyLie) {
    LvsResult r;
    r.instance_errors.push_back({InstanceMismatch::MissingInSchematic{"a", "mmi"}});
    r.instance_errors.push_back({InstanceMismatch::ComponentMismatch{"b", "wg", "bend"}});
    r.instance_errors.push_back({InstanceMismatch::MissingInSchematic{"c", "mmi"}});  // no port located
    r.instance_errors.push_back({InstanceMismatch::MissingInSchematic{"d", "mmi"}});  // located nowhere
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The instances' ports interleave; other instances' ports lie between.
    auto locs = locations({
        {{"a", "o1"}, {std::nullopt, 1, 1}},
        {{"b", "o1"}, {std::nullopt, -5, 0}},
        {{"x", "o1"}, {std::nullopt, 100, 100}},
        {{"a", "o2"}, {std::nullopt, 3, nan}},
        {{"b", "o2"}, {std::nullopt, -5, 7}},
        {{"a", "o3"}, {std::nullopt, 2, 4}},
        {{"d", "o1"}, {std::nullopt, nan, nan}},
    });
    // No positions map is passed, so every box here comes from port locations.
    rdb::ReportDatabase db = report_to_rdb(r, "chip", &locs, nullptr);
    ASSERT_EQ(db.items.size(), 4u);
    using V = std::vector<std::string>;
    // a's ports give x values 1, 3, 2 and y values 1, NaN, 4. The NaN is ignored, so the box is
    // (1,1;3,4).
    EXPECT_EQ(value_texts(db.items[0])[1], "box: (1,1;3,4)");    // a NaN never replaces a number
    EXPECT_EQ(value_texts(db.items[1])[1], "box: (-6,0;-4,7)");  // widened along x
    // c has no port in the map, so its item holds the text only.
    EXPECT_EQ(value_texts(db.items[2]), (V{"text: 'Instance \\'c\\' (mmi) in layout but not in schematic'"}));
    // d's only port is all NaN. The box keeps its initial infinite bounds, inverted, instead of
    // being left out.
    EXPECT_EQ(value_texts(db.items[3])[1], "box: (inf,inf;-inf,-inf)");
}
