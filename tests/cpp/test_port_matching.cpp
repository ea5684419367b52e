#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/extract/port_grid.hpp"
#include "core/extract/port_matching.hpp"

using namespace zarvo::extract;
using zarvo::gds::CellPort;
using zarvo::netlist::InstancePort;
using zarvo::netlist::Net;

namespace {

ExtractedPort ep(std::string instance, std::string port, double x, double y, double orientation,
                 std::optional<std::string> type = std::nullopt) {
    return ExtractedPort{std::move(instance), std::move(port), std::nullopt, std::move(type), x, y, orientation};
}

std::vector<Net> connect(const std::vector<ExtractedPort>& ports, int64_t tolerance) {
    return connect_ports(ports, PortGrid::build(ports, tolerance), tolerance);
}

Net net(std::string a, std::string pa, std::string b, std::string pb) {
    return Net{InstancePort{std::move(a), std::move(pa)}, InstancePort{std::move(b), std::move(pb)}};
}

CellPort top_port(std::string name, int64_t x, int64_t y, std::optional<std::string> type = std::nullopt) {
    CellPort p;
    p.name = std::move(name);
    p.x = x;
    p.y = y;
    p.port_type = std::move(type);
    return p;
}

}  // namespace

TEST(PortGrid, BucketsAndQueries) {
    // Tolerance 5: cells of 5 nm, floor division for negative coordinates.
    std::vector<ExtractedPort> ports = {
        ep("a", "o", 0.0, 0.0, 0),       // nm (0, 0)      cell (0, 0)
        ep("b", "o", -0.001, 0.0, 0),    // nm (-1, 0)     cell (-1, 0)
        ep("c", "o", 0.004, 0.0, 0),     // nm (4, 0)      cell (0, 0)
        ep("d", "o", 0.016, 0.0, 0),     // nm (16, 0)     cell (3, 0): out of reach of (0, 0)
        ep("e", "o", 0.0, -0.0051, 0),   // nm (0, -5)     cell (0, -1)
        ep("f", "o", 0.011, 0.0, 0),     // nm (11, 0)     cell (2, 0): two cells on, in reach
    };
    PortGrid grid = PortGrid::build(ports, 5);
    EXPECT_EQ(grid.cell_size, 5);
    EXPECT_EQ(grid.positions[1], (GridPoint{-1, 0}));
    EXPECT_EQ(grid.positions[4], (GridPoint{0, -5}));
    EXPECT_EQ(grid.block_count(), 3u);
    std::vector<size_t> out;
    grid.query({0, 0}, out);
    // dx = -1 first (b), then dx = 0 with dy = -1 (e), dy = 0 (a, c), then dx = 2 (f).
    EXPECT_EQ(out, (std::vector<size_t>{1, 4, 0, 2, 5}));

    out.clear();
    PortGrid::build({}, 5).query({0, 0}, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(PortGrid::build(ports, 0).cell_size, 1);
    EXPECT_EQ(PortGrid::build(ports, -3).cell_size, 1);

    // Saturated positions at the edge of the range do not step outside it.
    std::vector<ExtractedPort> far = {ep("a", "o", 1e300, -1e300, 0), ep("b", "o", 1e300, -1e300, 180)};
    PortGrid edge = PortGrid::build(far, 1);
    out.clear();
    edge.query(edge.positions[0], out);
    EXPECT_EQ(out, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(connect(far, 1).size(), 1u);
}

TEST(PortMatching, FacingPortsConnect) {
    struct Case {
        double a, b;
        bool faces;
    };
    const Case cases[] = {{0, 180, true},    {0, 180.9, true}, {0, 181, false}, {90, -90, true},
                          {0, 540, true},    {0, 0, false},    {270, 90, true}, {-90, 450, true},
                          {0, std::nan(""), false}};
    for (const auto& c : cases) {
        auto nets = connect({ep("a", "o1", 1, 1, c.a), ep("b", "o2", 1, 1, c.b)}, 1);
        EXPECT_EQ(nets.size(), c.faces ? 1u : 0u) << c.a << " vs " << c.b;
    }
    // Electrical ports at one point join whichever way they point (one of
    // them electrical is enough); others must face each other.
    struct Typed {
        std::optional<std::string> a, b;
        double da, db;
        bool joins;
    };
    const Typed typed[] = {
        {"electrical", "electrical", 0, 0, true},   {"electrical", "electrical", 90, 0, true},
        {"electrical", std::nullopt, 270, 270, true}, {"electrical", "optical", 0, 0, false},
        {"electrical", "optical", 0, 180, false},   {"optical", "optical", 0, 0, false},
        {std::nullopt, std::nullopt, 0, 90, false}, {"electrical", "electrical", std::nan(""), 0, true},
    };
    for (const auto& t : typed) {
        auto nets = connect({ep("a", "e1", 1, 1, t.da, t.a), ep("b", "e2", 1, 1, t.db, t.b)}, 1);
        EXPECT_EQ(nets.size(), t.joins ? 1u : 0u) << t.a.value_or("-") << " " << t.da << " vs "
                                                 << t.b.value_or("-") << " " << t.db;
    }
    // Three electrical ports at one point: a net for every pair.
    EXPECT_EQ(connect({ep("a", "e", 0, 0, 0, "electrical"), ep("b", "e", 0, 0, 0, "electrical"),
                       ep("c", "e", 0, 0, 90, "electrical")},
                      1),
              (std::vector<Net>{net("a", "e", "b", "e"), net("a", "e", "c", "e"), net("b", "e", "c", "e")}));
    // p1 is the port extracted first.
    EXPECT_EQ(connect({ep("z", "o2", 0, 0, 180), ep("a", "o1", 0, 0, 0)}, 1),
              (std::vector<Net>{net("z", "o2", "a", "o1")}));
}

TEST(PortMatching, TypesInstancesAndTolerance) {
    EXPECT_TRUE(connect({ep("a", "o", 0, 0, 0, "optical"), ep("b", "o", 0, 0, 180, "electrical")}, 1).empty());
    EXPECT_EQ(connect({ep("a", "o", 0, 0, 0, "optical"), ep("b", "o", 0, 0, 180)}, 1).size(), 1u);
    EXPECT_EQ(connect({ep("a", "o", 0, 0, 0), ep("b", "o", 0, 0, 180, "electrical")}, 1).size(), 1u);
    EXPECT_TRUE(connect({ep("a", "o1", 0, 0, 0), ep("a", "o2", 0, 0, 180)}, 1).empty());  // same instance

    struct Case {
        double dx_um;
        int64_t tolerance;
        bool connects;
    };
    const Case cases[] = {
        {0.0, 0, true},       {0.0004, 0, true},   // rounds to 0 nm
        {0.0006, 0, false},   {0.0046, 5, true},   // 4.6 nm rounds to 5
        {0.0056, 5, false},   {-0.0046, 5, true},
        {0.001, 1, true},     {0.0, -1, false},    // a negative tolerance matches nothing
        {0.999, 1000, true},  {1.0011, 1000, false},
    };
    for (const auto& c : cases) {
        auto nets = connect({ep("a", "o", 10.0, 3.0, 0), ep("b", "o", 10.0 + c.dx_um, 3.0, 180)}, c.tolerance);
        EXPECT_EQ(nets.size(), c.connects ? 1u : 0u) << c.dx_um << " at " << c.tolerance;
        nets = connect({ep("a", "o", 3.0, 10.0, 0), ep("b", "o", 3.0, 10.0 + c.dx_um, 180)}, c.tolerance);
        EXPECT_EQ(nets.size(), c.connects ? 1u : 0u) << "y " << c.dx_um << " at " << c.tolerance;
    }
}

TEST(PortMatching, EveryQualifyingPairIsANet) {
    // One port facing two at the same point: two nets; the two alike do not face each other.
    auto nets = connect({ep("a", "o", 0, 0, 0), ep("b", "o", 0, 0, 180), ep("c", "o", 0, 0, 180)}, 1);
    EXPECT_EQ(nets, (std::vector<Net>{net("a", "o", "b", "o"), net("a", "o", "c", "o")}));
    // Nets come by lower index: c-d is found after a-b although d is extracted before b.
    nets = connect({ep("c", "o", 5, 5, 0), ep("a", "o", 0, 0, 0), ep("d", "o", 5, 5, 180), ep("b", "o", 0, 0, 180)},
                   1);
    EXPECT_EQ(nets, (std::vector<Net>{net("c", "o", "d", "o"), net("a", "o", "b", "o")}));
}

TEST(PortMatching, PathsThroughAnInstanceAtThePointAreNoJoint) {
    // A waveguide a, a zero-length straight s (both ports at the joint) and a
    // waveguide b: a-b is the path through s, in whatever order they come.
    const std::vector<ExtractedPort> pieces = {ep("a", "o2", 10, 0, 0), ep("s", "o1", 10, 0, 180),
                                               ep("s", "o2", 10, 0, 0), ep("b", "o1", 10, 0, 180)};
    std::vector<size_t> order = {0, 1, 2, 3};
    do {
        std::vector<ExtractedPort> ports;
        for (size_t k : order) ports.push_back(pieces[k]);
        std::vector<std::pair<std::string, std::string>> got;
        for (const Net& n : connect(ports, 1)) got.push_back(std::minmax(n.p1.to_string(), n.p2.to_string()));
        std::ranges::sort(got);
        EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"a,o2", "s,o1"}, {"b,o1", "s,o2"}}));
    } while (std::ranges::next_permutation(order).found);

    struct Case {
        const char* what;
        std::vector<ExtractedPort> ports;
        std::vector<Net> nets;
    };
    const Case cases[] = {
        // Electrical plates stacked at one point: each meets the others, no
        // instance has two ports there, every pair stays.
        {"three plates",
         {ep("m1", "e1", 0, 0, 180, "electrical"), ep("m2", "e1", 0, 0, 180, "electrical"),
          ep("m3", "e1", 0, 0, 180, "electrical")},
         {net("m1", "e1", "m2", "e1"), net("m1", "e1", "m3", "e1"), net("m2", "e1", "m3", "e1")}},
        // One port meets two alike: no path through a third.
        {"a splitting point",
         {ep("a", "o", 0, 0, 0), ep("b", "o", 0, 0, 180), ep("c", "o", 0, 0, 180)},
         {net("a", "o", "b", "o"), net("a", "o", "c", "o")}},
        // An instance meeting both ends by one port only is no path between them.
        {"one port of the third",
         {ep("a", "e", 0, 0, 0, "electrical"), ep("b", "e", 0, 0, 0, "electrical"), ep("t", "e1", 0, 0, 0, "electrical"),
          ep("t", "e2", 5, 0, 0, "electrical")},
         {net("a", "e", "b", "e"), net("a", "e", "t", "e1"), net("b", "e", "t", "e1")}},
        // Two zero-length straights at one point cannot be told in order: the
        // ends meet neither, the straights only each other, whatever the order.
        {"two straights at one point",
         {ep("a", "o2", 0, 0, 0), ep("s", "o1", 0, 0, 180), ep("s", "o2", 0, 0, 0), ep("t", "o1", 0, 0, 180),
          ep("t", "o2", 0, 0, 0), ep("b", "o1", 0, 0, 180)},
         {net("s", "o1", "t", "o2"), net("s", "o2", "t", "o1")}},
    };
    for (const Case& c : cases) EXPECT_EQ(connect(c.ports, 1), c.nets) << c.what;

    // Hundreds of zero-length straights at one point: judging every pair
    // against the others would cost their cube; such a pile pairs every way.
    std::vector<ExtractedPort> pile;
    for (int k = 0; k < 200; ++k) {
        pile.push_back(ep("s" + std::to_string(k), "o1", 0, 0, 180));
        pile.push_back(ep("s" + std::to_string(k), "o2", 0, 0, 0));
    }
    EXPECT_EQ(connect(pile, 1).size(), 200u * 199u);
}

TEST(PortMatching, TopPortsAndOpenPorts) {
    const double dbu = 0.001;
    std::vector<ExtractedPort> ports = {
        ep("a", "o1", 0, 0, 180),   // connected to b,o1
        ep("b", "o1", 0, 0, 0),
        ep("b", "o2", 10, 0, 0),    // unconnected: bound to "out" and to "again"
        ep("c", "o1", 20, 0, 0),    // two unconnected candidates at one point
        ep("d", "o1", 20, 0, 0),
        ep("e", "o1", 30, 0, 0),    // open
        ep("e", "o1", 30, 0, 0),    // a repeated pair is reported again
    };
    PortGrid grid = PortGrid::build(ports, 1);
    auto nets = connect_ports(ports, grid, 1);
    ASSERT_EQ(nets, (std::vector<Net>{net("a", "o1", "b", "o1")}));

    std::vector<CellPort> top = {top_port("in", 0, 0), top_port("out", 10000, 0), top_port("pick", 20000, 0),
                                 top_port("again", 10000, 1), top_port("nowhere", 99000, 0),
                                 top_port("out", 10000, 0)};
    TopPortMap bound = match_top_ports(top, ports, grid, nets, dbu, 1);
    std::vector<std::pair<std::string, InstancePort>> got(bound.begin(), bound.end());
    // "in" sits on a joined pair: exported and joined at once, it takes the
    // later of the two.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, InstancePort>>{
                       {"in", {"b", "o1"}}, {"out", {"b", "o2"}}, {"pick", {"d", "o1"}}, {"again", {"b", "o2"}}}));

    auto open = find_open_ports(ports, nets, bound);
    EXPECT_EQ(open, (std::vector<InstancePort>{{"c", "o1"}, {"e", "o1"}, {"e", "o1"}}));

    // A negative tolerance: no nets, no top ports, every port open.
    PortGrid none = PortGrid::build(ports, -1);
    auto no_nets = connect_ports(ports, none, -1);
    EXPECT_TRUE(no_nets.empty());
    TopPortMap no_top = match_top_ports(top, ports, none, no_nets, dbu, -1);
    EXPECT_TRUE(no_top.empty());
    EXPECT_EQ(find_open_ports(ports, no_nets, no_top).size(), ports.size());
}

TEST(PortMatching, TopPortsBindToAPortOfTheirType) {
    const double dbu = 0.001;
    std::vector<ExtractedPort> ports = {
        ep("wg", "o1", 0, 0, 180, "optical"),  // under an electrical port of a pad
        ep("pad", "e1", 0, 0, 180, "electrical"),
        ep("a", "o2", 10, 0, 0, "optical"),    // a joined pair, then an unconnected port
        ep("b", "o1", 10, 0, 180, "optical"),
        ep("c", "e1", 10, 0, 90, "electrical"),
        ep("d", "x", 20, 0, 0),                // no type
    };
    PortGrid grid = PortGrid::build(ports, 1);
    auto nets = connect_ports(ports, grid, 1);
    ASSERT_EQ(nets, (std::vector<Net>{net("a", "o2", "b", "o1")}));
    struct Case {
        std::optional<std::string> type;
        int64_t x;
        std::optional<InstancePort> bound;
    };
    const Case cases[] = {
        {"optical", 0, InstancePort{"wg", "o1"}},     {"electrical", 0, InstancePort{"pad", "e1"}},
        {std::nullopt, 0, InstancePort{"pad", "e1"}}, {"optical", 10000, InstancePort{"b", "o1"}},
        {"electrical", 10000, InstancePort{"c", "e1"}}, {std::nullopt, 10000, InstancePort{"c", "e1"}},
        {"pad", 10000, std::nullopt},                 {"electrical", 20000, InstancePort{"d", "x"}},
    };
    for (const auto& c : cases) {
        TopPortMap bound = match_top_ports({top_port("p", c.x, 0, c.type)}, ports, grid, nets, dbu, 1);
        std::optional<InstancePort> got;
        if (!bound.empty()) got = bound.begin()->second;
        EXPECT_EQ(got, c.bound) << c.type.value_or("-") << " at " << c.x;
    }
}

// The ports sorted by cell must find the grid's candidates in the grid's
// order, and so the same pairs in the same order, whatever the spread.
TEST(CellSortedPorts, FindsWhatThePortGridFinds) {
    std::mt19937_64 random(14);
    auto ports_near = [&](size_t n, int64_t spread_nm, int64_t offset_nm) {
        std::uniform_int_distribution<int64_t> at(-spread_nm, spread_nm), jitter(-3, 3), side(0, 3);
        std::uniform_int_distribution<uint32_t> instance(0, 40);
        std::vector<MatchPort> ports;
        for (size_t k = 0; k < n; ++k) {
            // Ports in twos at one point, facing, some a few nanometres off.
            const double x = static_cast<double>(offset_nm + at(random)) / 1000.0;
            const double y = static_cast<double>(at(random)) / 1000.0;
            const double d = 90.0 * static_cast<double>(side(random));
            ports.push_back(MatchPort{x, y, d, nullptr, instance(random)});
            ports.push_back(MatchPort{x + static_cast<double>(jitter(random)) / 1000.0,
                                      y + static_cast<double>(jitter(random)) / 1000.0, d + 180.0, nullptr,
                                      instance(random)});
        }
        return ports;
    };
    const std::optional<std::string> untyped;
    struct Case {
        size_t n;
        int64_t spread_nm, offset_nm;
    };
    const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {300, 4, 0}, {600, 60, -7}, {2000, 100000, 123456}};
    for (const Case& c : cases) {
        std::vector<MatchPort> ports = ports_near(c.n, c.spread_nm, c.offset_nm);
        for (MatchPort& p : ports) p.port_type = &untyped;
        const std::vector<GridPoint> positions = grid_positions(ports);
        for (int64_t tolerance : {-1, 0, 1, 2, 5, 1000}) {
            SCOPED_TRACE(std::to_string(c.n) + " ports over " + std::to_string(c.spread_nm) + " nm at " +
                         std::to_string(tolerance));
            const PortGrid grid = PortGrid::over(positions, tolerance);
            const auto sorted = CellSortedPorts::over(positions, tolerance);
            ASSERT_TRUE(sorted.has_value());
            EXPECT_EQ(connected_pairs(ports, *sorted, tolerance), connected_pairs(ports, grid, tolerance));
            // The candidates counted up front are the ones pairing looks at.
            uint64_t looked_at = 0;
            for (const GridPoint& p : positions) {
                std::vector<size_t> near;
                grid.query(p, near);
                looked_at += near.size();
            }
            EXPECT_EQ(candidate_tests(*sorted), looked_at);
            EXPECT_EQ(candidate_tests(grid), looked_at);
            std::uniform_int_distribution<int64_t> at(c.offset_nm - c.spread_nm - 20, c.offset_nm + c.spread_nm + 20);
            for (int q = 0; q < 200; ++q) {
                const GridPoint point = q < 50 && !positions.empty() ? positions[static_cast<size_t>(q) % positions.size()]
                                                                     : GridPoint{at(random), at(random) - c.offset_nm};
                std::vector<size_t> from_grid, from_sorted;
                grid.query(point, from_grid);
                sorted->query(point, from_sorted);
                ASSERT_EQ(from_sorted, from_grid) << point.first << ", " << point.second;
            }
        }
    }

    // Saturated positions sort when they lie together, and queries from the
    // far ends of the range find nothing or them.
    const std::vector<GridPoint> edge = {{INT64_MAX, INT64_MIN}, {INT64_MAX, INT64_MIN}, {INT64_MAX - 1, INT64_MIN + 1}};
    const auto at_edge = CellSortedPorts::over(edge, 1);
    ASSERT_TRUE(at_edge.has_value());
    const PortGrid edge_grid = PortGrid::over(edge, 1);
    EXPECT_EQ(candidate_tests(*at_edge), 9u);
    EXPECT_EQ(candidate_tests(edge_grid), 9u);
    for (GridPoint q : {edge[0], edge[2], GridPoint{INT64_MIN, INT64_MAX}, GridPoint{0, 0}, GridPoint{INT64_MAX, 0}}) {
        std::vector<size_t> from_grid, from_sorted;
        edge_grid.query(q, from_grid);
        at_edge->query(q, from_sorted);
        EXPECT_EQ(from_sorted, from_grid);
    }
    // Cells spread over the whole range cannot be numbered in one key.
    EXPECT_FALSE(CellSortedPorts::over({{INT64_MIN, 0}, {INT64_MAX, 0}}, 1).has_value());
    EXPECT_FALSE(CellSortedPorts::over({{0, 0}, {int64_t{1} << 40, int64_t{1} << 40}}, 1).has_value());
    EXPECT_TRUE(CellSortedPorts::over({{0, 0}, {int64_t{1} << 40, int64_t{1} << 40}}, 1000).has_value());
}

// Positions round to the nanometre each on its own, the tolerance test rounds
// their difference: ports 0.5 nm either side of a point round 2 nm apart and
// still pass a tolerance of 1. Every pair the test passes must be offered to
// it, by both lookups, and top ports must bind across the same gap.
TEST(PortMatching, EveryPairWithinTheToleranceIsOffered) {
    // The case as a layout with a 0.5 nm database unit meets it.
    EXPECT_EQ(connect({ep("a", "o", 0.0005, 0.0, 0), ep("b", "o", -0.0005, 0.0, 180)}, 1),
              (std::vector<Net>{net("a", "o", "b", "o")}));
    EXPECT_EQ(connect({ep("a", "o", 0.0, 0.0015, 90), ep("b", "o", 0.0, -0.0005, 270)}, 2).size(), 1u);
    {
        std::vector<ExtractedPort> ports = {ep("a", "o", -0.0005, 0.0, 0)};
        PortGrid grid = PortGrid::build(ports, 1);
        TopPortMap bound = match_top_ports({top_port("in", 1, 0)}, ports, grid, {}, 0.0005, 1);
        std::vector<std::pair<std::string, InstancePort>> got(bound.begin(), bound.end());
        EXPECT_EQ(got, (std::vector<std::pair<std::string, InstancePort>>{{"in", {"a", "o"}}}));
    }

    // Against every pair tried: ports on half- and tenth-nanometre grids and
    // anywhere, a few nanometres apart.
    std::mt19937_64 random(24);
    const std::optional<std::string> untyped;
    auto within = [](double a, double b, int64_t tolerance) {
        const double d = std::round((a - b) * 1000.0);
        return tolerance >= 0 && std::fabs(d) <= static_cast<double>(tolerance);
    };
    struct Case {
        double step_nm;  // positions are multiples of it (0: any double)
        int64_t span_steps;
    };
    for (const Case c : {Case{0.5, 12}, Case{0.1, 40}, Case{0.0, 0}, Case{0.25, 30}}) {
        std::uniform_int_distribution<int64_t> steps(-c.span_steps, c.span_steps);
        std::uniform_real_distribution<double> anywhere(-0.004, 0.004);
        std::uniform_int_distribution<int> side(0, 3);
        std::uniform_int_distribution<uint32_t> instance(0, 30);
        std::vector<MatchPort> ports;
        for (int k = 0; k < 400; ++k) {
            auto at = [&] { return c.step_nm == 0.0 ? anywhere(random) : static_cast<double>(steps(random)) * c.step_nm / 1000.0; };
            const double x = 7.0 + at(), y = -3.0 + at();
            ports.push_back(MatchPort{x, y, 90.0 * side(random), &untyped, instance(random)});
        }
        for (int64_t tolerance : {0, 1, 2, 3, 5}) {
            SCOPED_TRACE(std::to_string(c.step_nm) + " nm steps at " + std::to_string(tolerance));
            std::vector<std::pair<size_t, size_t>> expected;
            for (size_t i = 0; i < ports.size(); ++i)
                for (size_t j = i + 1; j < ports.size(); ++j) {
                    const MatchPort &a = ports[i], &b = ports[j];
                    if (a.instance != b.instance && within(a.x, b.x, tolerance) && within(a.y, b.y, tolerance) &&
                        std::fmod(std::fabs(a.orientation - b.orientation), 360.0) == 180.0)
                        expected.emplace_back(i, j);
                }
            const std::vector<GridPoint> positions = grid_positions(ports);
            auto from_grid = connected_pairs(ports, PortGrid::over(positions, tolerance), tolerance);
            auto from_sorted = connected_pairs(ports, *CellSortedPorts::over(positions, tolerance), tolerance);
            EXPECT_EQ(from_sorted, from_grid);
            // Bounded at exactly as many pairs, both give them; at one fewer, neither does.
            const PortGrid grid = PortGrid::over(positions, tolerance);
            const CellSortedPorts sorted = *CellSortedPorts::over(positions, tolerance);
            EXPECT_EQ(connected_pairs(ports, grid, tolerance, from_grid.size()), from_grid);
            EXPECT_EQ(connected_pairs(ports, sorted, tolerance, from_grid.size()), from_grid);
            EXPECT_EQ(connected_pairs(ports, grid, tolerance, from_grid.size() - 1), std::nullopt);
            EXPECT_EQ(connected_pairs(ports, sorted, tolerance, from_grid.size() - 1), std::nullopt);
            std::sort(from_grid.begin(), from_grid.end());
            EXPECT_EQ(from_grid, expected);
            EXPECT_FALSE(expected.empty());
        }
    }
}
