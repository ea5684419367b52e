/*
 * Checks that cell ports placed under an instance transform are rotated, mirrored, offset and
 * scaled from database units as expected, that a parent transform and a child instance compose
 * into one transform, and that flattening a cell hierarchy yields leaf instances with "~"-joined
 * names and composed transforms. Small builders make ports, instances and cells. leaves_of gathers
 * what flatten_instances passes to its callback into comparable Leaf records. Table cases run in a
 * loop, and each failure message names its case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/extract/flatten_instances.hpp"
#include "core/extract/placed_port.hpp"
#include "core/extract/rounding.hpp"

using namespace zarvo::extract;
using zarvo::gds::CellInstance;
using zarvo::gds::CellPort;
using zarvo::gds::GdsLayout;
using zarvo::gds::LayoutCell;

namespace {

// Width defaults to empty, and port_type is always "optical", which UnitsWidthAndRounding expects
// to see carried onto the placed port.
CellPort port(std::string name, int64_t x, int64_t y, int32_t rotation, std::optional<int64_t> width = {}) {
    CellPort p;
    p.name = std::move(name);
    p.x = x;
    p.y = y;
    p.rotation = rotation;
    p.width = width;
    p.port_type = "optical";
    return p;
}

// Wraps one port in a one-element list and takes the first result. at(0) throws if transform_ports
// returns nothing. A dbu of 1 leaves coordinates unscaled.
PlacedPort place_one(const CellPort& p, InstanceTransform t, double dbu = 1.0) {
    return transform_ports({p}, t, dbu).at(0);
}

CellInstance inst(std::string name, std::string cell, int64_t x = 0, int64_t y = 0, double rotation = 0.0,
                  bool mirror = false) {
    // The fixed 1.0 fills the CellInstance field between rotation and mirror for every instance
    // built here.
    return CellInstance{std::move(name), std::move(cell), x, y, rotation, 1.0, mirror};
}

void add_cell(GdsLayout& layout, const std::string& name, std::vector<CellInstance> instances) {
    // insert_or_assign replaces any cell of the same name, so a test can redefine a cell after the
    // layout is built.
    layout.cells.insert_or_assign(name, LayoutCell{name, std::move(instances), {}});
}

// Copies the LeafInstance fields, and the defaulted == lets a whole vector of leaves be compared
// in one expectation.
struct Leaf {
    std::string name, cell, component;
    InstanceTransform transform;
    bool operator==(const Leaf&) const = default;
};

std::vector<Leaf> leaves_of(const GdsLayout& layout, const std::string& cell, const std::string& prefix,
                            InstanceTransform t, const HierarchySet& hierarchy) {
    std::vector<Leaf> leaves;
    // Leaves are appended in callback order, so comparisons also check the order of the walk.
    flatten_instances(layout, cell, prefix, t, hierarchy, [&](const LeafInstance& l) {
        leaves.push_back(Leaf{l.name, l.cell, l.component, l.transform});
    });
    return leaves;
}

}  // namespace

TEST(PortPlacement, RotationAndMirror) {
    struct Case {
        const char* what;
        CellPort port;
        InstanceTransform t;
        double x, y, orientation;
    };
    // For example, "rotated 90" turns (10,0) into (0,10) and direction 0 into 90. Mirroring alone
    // flips y, so (3,4) becomes (3,-4) and 90 becomes 270. Directions above 360 wrap (180+180
    // gives 0, 270+180 gives 90), but a negative rotation stays negative.
    const Case cases[] = {
        {"rotated 90", port("o", 10, 0, 0), {0, 0, 90.0, false}, 0, 10, 90},
        {"rotated 90, mirrored", port("o", 10, 5, 90), {0, 0, 90.0, true}, 5, 10, 0},
        {"rotated 90, mirrored, direction 0", port("o", 10, 5, 0), {0, 0, 90.0, true}, 5, 10, 90},
        {"mirrored only, direction 90", port("o", 3, 4, 90), {0, 0, 0.0, true}, 3, -4, 270},
        {"mirrored only, direction 0", port("o", 3, 4, 0), {0, 0, 0.0, true}, 3, -4, 0},
        {"negative rotation kept", port("o", 10, 0, 0), {0, 0, -90.0, false}, 0, -10, -90},
        {"offset after rotation", port("o", 10, 0, 180), {100, 200, 180.0, false}, 90, 200, 0},
        {"direction above a turn", port("o", 0, 0, 270), {0, 0, 180.0, false}, 0, 0, 90},
    };
    for (const auto& c : cases) {
        PlacedPort p = place_one(c.port, c.t);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
        // Exact equality on doubles means quarter-turn placements must come out with no
        // trigonometric residue.
        EXPECT_EQ(p.orientation, c.orientation) << c.what;
    }
}

TEST(PortPlacement, UnitsWidthAndRounding) {
    // Scaled by 0.001: x = (1500 + 1000) * 0.001 = 2.5, y = -250 * 0.001 = -0.25, width = 100 *
    // 0.001 = 0.1.
    PlacedPort p = place_one(port("o1", 1500, -250, 0, 100), {1000, 0, 0.0, false}, 0.001);
    EXPECT_DOUBLE_EQ(p.x, 2.5);
    EXPECT_DOUBLE_EQ(p.y, -0.25);
    ASSERT_TRUE(p.width.has_value());
    EXPECT_DOUBLE_EQ(*p.width, 0.1);
    EXPECT_EQ(p.name, "o1");
    EXPECT_EQ(p.port_type, "optical");
    EXPECT_FALSE(place_one(port("o2", 0, 0, 0), {}, 0.001).width.has_value());

    // Rounded placement lands on the grid: 7 at 45 degrees is 4.9497..., so 5.
    auto [x, y] = place_point({0, 0, 45.0, false}, 7, 0);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    // Halves round away from zero. Saturation clamps values out of int64 range to its limits and
    // maps NaN to 0. to_nanometres(0.0046) giving 5 shows the scaled value is rounded, not
    // truncated.
    EXPECT_EQ(round_to_int64(2.5), 3);
    EXPECT_EQ(round_to_int64(-2.5), -3);
    EXPECT_EQ(to_int64_saturating(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(to_int64_saturating(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(to_int64_saturating(std::nan("")), 0);
    EXPECT_EQ(to_nanometres(0.0046), 5);
    // The full int64 span must still report as exceeding, so this case rules out an answer that
    // comes from an overflowed difference.
    EXPECT_TRUE(exceeds_tolerance(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
    EXPECT_FALSE(exceeds_tolerance(-5, 5));
    EXPECT_TRUE(exceeds_tolerance(0, -1));
}

TEST(PortPlacement, Composition) {
    // A mirrored parent turned 90 and a child turned 30: 90 - 30 + 360 = 420, i.e. 60.
    InstanceTransform t = compose({100, 0, 90.0, true}, inst("c", "x", 10, 5, 30.0, false));
    // The child offset (10,5) is mirrored to (10,-5), turned 90 to (5,10), then shifted by (100,0)
    // to give (105,10).
    EXPECT_EQ(t, (InstanceTransform{105, 10, 60.0, true}));
    // Here 270 + 180 = 450 wraps to 90, and the child's mirror carries through because the parent
    // has none.
    t = compose({0, 0, 270.0, false}, inst("c", "x", 0, 0, 180.0, true));
    EXPECT_EQ(t, (InstanceTransform{0, 0, 90.0, true}));
    // Mirror twice is no mirror.
    EXPECT_FALSE(compose({0, 0, 0.0, true}, inst("c", "x", 0, 0, 0.0, true)).mirror);
}

TEST(FlattenInstances, NamesAndTransformsThroughTwoLevels) {
    GdsLayout layout;
    add_cell(layout, "A", {inst("b", "B", 10, 0, 90.0), inst("w", "wg")});
    add_cell(layout, "B", {inst("c", "wg", 5, 0)});
    add_cell(layout, "wg", {});
    const InstanceTransform top{1000, 0, 0.0, false};

    // A and B are in the hierarchy set, so b is walked into and its child becomes "a~b~c". Cell wg
    // is not in the set, so w is a leaf. tc works out as: (5,0) turned 90 is (0,5), plus (1010,0)
    // gives (1010,5).
    auto leaves = leaves_of(layout, "A", "a", top, {"A", "B"});
    InstanceTransform tb = compose(top, layout.cells.at("A").instances[0]);
    InstanceTransform tc = compose(tb, layout.cells.at("B").instances[0]);
    EXPECT_EQ(tc, (InstanceTransform{1010, 5, 90.0, false}));
    EXPECT_EQ(leaves, (std::vector<Leaf>{{"a~b~c", "wg", "wg", tc},
                                         {"a~w", "wg", "wg", compose(top, layout.cells.at("A").instances[1])}}));

    // Without a hierarchy set every child is a leaf and nothing recurses.
    leaves = leaves_of(layout, "A", "a", top, {});
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].name, "a~b");
    EXPECT_EQ(leaves[0].component, "B");

    // A flattened child whose cell is missing contributes nothing; so does a missing start cell.
    add_cell(layout, "C", {inst("gone", "Missing"), inst("w", "wg")});
    // "gone" names a cell that the set marks for flattening but the layout lacks, so it is dropped
    // rather than reported as a leaf. The start transform is value-initialised.
    leaves = leaves_of(layout, "C", "c", {}, {"Missing"});
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].name, "c~w");
    EXPECT_TRUE(leaves_of(layout, "nowhere", "x", {}, {"A"}).empty());
}

TEST(FlattenInstances, SelfReferenceEnds) {
    GdsLayout layout;
    // "loop" holds itself and a leaf; "ping" and "pong" hold each other.
    add_cell(layout, "loop", {inst("self", "loop"), inst("leaf", "wg")});
    add_cell(layout, "ping", {inst("to_pong", "pong"), inst("leaf", "wg")});
    add_cell(layout, "pong", {inst("to_ping", "ping"), inst("leaf", "wg")});
    add_cell(layout, "wg", {});

    // The self instance reaches a cell already on the current path, so it yields nothing and only
    // the sibling leaf remains.
    auto leaves = leaves_of(layout, "loop", "top", {}, {"loop"});
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].name, "top~leaf");

    // The walk is depth-first in instance order. ping reaches pong, pong's to_ping stops at the
    // repeated ping, and pong's leaf comes before ping's own.
    leaves = leaves_of(layout, "ping", "top", {}, {"ping", "pong"});
    std::vector<std::string> names;
    for (const auto& l : leaves) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"top~to_pong~leaf", "top~leaf"}));

    // A cell used twice side by side is not a cycle: both copies are walked.
    add_cell(layout, "pair", {inst("p1", "loop"), inst("p2", "loop")});
    // The cycle check is per path, not global, so both p1 and p2 walk loop and leaves[0] is
    // "top~p1~leaf".
    leaves = leaves_of(layout, "pair", "top", {}, {"loop"});
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[1].name, "top~p2~leaf");
}

TEST(FlattenInstances, DeepHierarchyDoesNotExhaustTheStack) {
    // Each level adds "~i" to the name and 1 to x, giving 1 + 2*200000 characters and x = 200000.
    // The test relies on flatten_instances not taking one call frame per level.
    constexpr int kDepth = 200000;
    GdsLayout layout;
    for (int d = 0; d < kDepth; ++d)
        add_cell(layout, "n" + std::to_string(d), {inst("i", d + 1 < kDepth ? "n" + std::to_string(d + 1) : "wg", 1, 0)});
    add_cell(layout, "wg", {});
    HierarchySet hierarchy;
    for (int d = 0; d < kDepth; ++d) hierarchy.insert("n" + std::to_string(d));
    auto leaves = leaves_of(layout, "n0", "t", {}, hierarchy);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].name.size(), 1 + 2 * static_cast<size_t>(kDepth));
    EXPECT_EQ(leaves[0].transform.x, kDepth);
}
