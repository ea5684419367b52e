#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/shorts/boolean_op.hpp"
#include "core/shorts/orient2d.hpp"
#include "core/shorts/polygon.hpp"
#include "core/shorts/touching_rects.hpp"

using namespace zarvo::shorts;

namespace {

Ring ring(std::initializer_list<std::pair<double, double>> points) {
    Ring r;
    for (auto [x, y] : points) r.push_back({x, y});
    return r;
}

Polygon poly(std::initializer_list<std::pair<double, double>> points, std::vector<Ring> holes = {}) {
    return close_rings(ring(points), std::move(holes));
}

Polygon rect(double x0, double y0, double x1, double y1) { return poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

Ring closed(Ring r) {
    r.push_back(r.front());
    return r;
}

// The area that a list covers: exteriors minus holes.
double area(const std::vector<Polygon>& list) {
    double sum = 0;
    for (const Polygon& p : list) {
        sum += std::fabs(ring_signed_area(p.exterior));
        for (const Ring& h : p.interiors) sum -= std::fabs(ring_signed_area(h));
    }
    return sum;
}

bool overlap(const Polygon& a, const Polygon& b) { return polygons_overlap(std::span(&a, 1), std::span(&b, 1)); }

// A comb of `teeth` teeth, each `width` wide at a pitch of 4 from x = x0,
// rising from a spine along y = 0 to y = 10 (flipped: hanging from
// y = 10.5 down to 0.5): long rings whose rectangles cover each other.
Polygon comb(int teeth, double x0, double width, bool flipped) {
    Ring r;
    const double base = flipped ? 10.5 : 0, tip = flipped ? 0.5 : 10, back = flipped ? 11.5 : -1;
    r.push_back({x0, back});
    for (int t = 0; t < teeth; ++t) {
        const double x = x0 + 4 * t;
        r.insert(r.end(), {{x, tip}, {x + width, tip}, {x + width, base}, {x + 4, base}});
    }
    r.back() = {x0 + 4 * teeth, back};
    return close_rings(std::move(r), {});
}

}  // namespace

TEST(Orient2d, ExactSignWhereTheFloatingEstimateFails) {
    // Points a few ulps off the diagonal through (12,12) and (24,24): the
    // plain floating-point determinant gets many of these signs wrong. The
    // reference is the determinant in integers (all values are multiples
    // of 2^-53 here).
    const double u = std::ldexp(1.0, -53);
    auto exact = [&](double px, double py) {
        auto n = [&](double v) { return static_cast<__int128>(std::ldexp(v, 53)); };
        __int128 ax = n(12), ay = n(12), bx = n(24), by = n(24), cx = n(px), cy = n(py);
        // orientation of (p, a, b): c = p
        __int128 d = (cx - bx) * (ay - by) - (cy - by) * (ax - bx);
        return (d > 0) - (d < 0);
    };
    int wrong_naive = 0;
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) {
            double px = 0.5 + i * u, py = 0.5 + j * u;
            int got = orientation_sign(px, py, 12, 12, 24, 24);
            ASSERT_EQ(got, exact(px, py)) << i << "," << j;
            double naive = (px - 24) * (12 - 24) - (py - 24) * (12 - 24);
            wrong_naive += ((naive > 0) - (naive < 0)) != got;
        }
    }
    EXPECT_GT(wrong_naive, 0);  // the case really needs the exact stages
    EXPECT_EQ(orientation_sign(0, 0, 1, 0, 0, 1), 1);
    EXPECT_EQ(orientation_sign(0, 0, 1, 0, 0, -1), -1);
    EXPECT_EQ(orientation_sign(0, 0, 1, 1, 3, 3), 0);
    // Far coordinates (the 32-bit limits in database units) stay exact.
    EXPECT_EQ(orientation_sign(-2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0, 0, 0), 0);
    EXPECT_EQ(orientation_sign(-2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0, 0, 1), 1);
}

TEST(PolygonBasics, CloseRingsBoundsAndSignedArea) {
    Ring small = closed(ring({{0.2, 0.2}, {0.3, 0.2}, {0.3, 0.3}}));
    Polygon p = close_rings(ring({{0, 0}, {1, 0}, {1, 1}}), {ring({}), small});
    EXPECT_EQ(p.exterior, ring({{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
    EXPECT_TRUE(p.interiors[0].empty());
    EXPECT_EQ(p.interiors[1].size(), 4u);  // already closed: unchanged
    EXPECT_EQ(close_rings(p.exterior, {}).exterior, p.exterior);

    Ring square = closed(ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(ring_signed_area(square), 1.0);
    EXPECT_EQ(ring_signed_area(Ring(square.rbegin(), square.rend())), -1.0);
    EXPECT_EQ(ring_signed_area(Ring(square.begin(), square.end() - 1)), 0.0);  // not closed
    EXPECT_EQ(ring_signed_area(ring({{0, 0}, {0, 0}})), 0.0);

    // Bounding rectangles: exteriors only; nothing without points.
    Polygon holed = poly({{0, 0}, {4, 0}, {4, 4}}, {closed(ring({{-9, -9}, {9, -9}, {9, 9}}))});
    EXPECT_EQ(*bounding_rect(holed), (Rect{0, 0, 4, 4}));
    std::vector<Polygon> list{Polygon{}, rect(5, -1, 6, 1), holed};
    EXPECT_EQ(*bounding_rect(std::span<const Polygon>(list)), (Rect{0, -1, 6, 4}));
    EXPECT_FALSE(bounding_rect(std::span<const Polygon>()).has_value());
    EXPECT_FALSE(bounding_rect(Polygon{}).has_value());
}

TEST(PointInRing, BoundaryInsideOutside) {
    Ring square = closed(ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    struct Case {
        Point p;
        PointPosition want;
    } cases[] = {
        {{1, 1}, PointPosition::Inside},      {{1, 0}, PointPosition::OnBoundary},  // bottom edge
        {{1, 2}, PointPosition::OnBoundary},  {{0, 1}, PointPosition::OnBoundary},
        {{2, 2}, PointPosition::OnBoundary},  {{3, 1}, PointPosition::Outside},
        {{-1, 0}, PointPosition::Outside},    {{3, 0}, PointPosition::Outside},  // on the edge's line only
        {{1, -1e-300}, PointPosition::Outside},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(point_in_ring(c.p, square), c.want) << c.p.x << "," << c.p.y;
        Ring reversed(square.rbegin(), square.rend());
        EXPECT_EQ(point_in_ring(c.p, reversed), c.want) << "reversed " << c.p.x << "," << c.p.y;
    }
    EXPECT_EQ(point_in_ring({0, 0}, {}), PointPosition::Outside);
    EXPECT_EQ(point_in_ring({1, 2}, ring({{1, 2}})), PointPosition::OnBoundary);
    EXPECT_EQ(point_in_ring({1, 3}, ring({{1, 2}})), PointPosition::Outside);
    // An unclosed ring lacks its last side: a point there is no boundary point.
    EXPECT_EQ(point_in_ring({0, 1}, ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}})), PointPosition::Inside);
}

TEST(SegmentsIntersect, ContactCasesAndGaps) {
    struct Case {
        const char* what;
        Point s0, s1, t0, t1;
        bool want;
    } cases[] = {
        {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"T contact", {0, 0}, {2, 0}, {1, 0}, {1, 5}, true},
        {"end to end, collinear", {0, 0}, {1, 0}, {1, 0}, {3, 0}, true},
        {"collinear overlap", {0, 0}, {3, 0}, {1, 0}, {2, 0}, true},
        {"collinear gap", {0, 0}, {1, 0}, {1.5, 0}, {3, 0}, false},
        {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false},
        {"end on the other's line only", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false},
        {"point on segment", {1, 1}, {1, 1}, {0, 0}, {2, 2}, true},
        {"point off segment", {3, 3}, {3, 3}, {0, 0}, {2, 2}, false},
        {"point beside segment", {1, 1.5}, {1, 1.5}, {0, 0}, {2, 2}, false},
        {"segment through point", {0, 0}, {2, 2}, {1, 1}, {1, 1}, true},
        {"apart, boxes overlap", {0, 0}, {4, 4}, {3, 0}, {4, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segments_intersect(c.s0, c.s1, c.t0, c.t1), c.want) << c.what;
        EXPECT_EQ(segments_intersect(c.t0, c.t1, c.s0, c.s1), c.want) << c.what << " (swapped)";
        EXPECT_EQ(segments_intersect(c.s1, c.s0, c.t1, c.t0), c.want) << c.what << " (reversed)";
    }
}

TEST(RingsCross, EdgesMeetOrNot) {
    Ring a = closed(ring({{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_TRUE(rings_cross(a, closed(ring({{1, 1}, {3, 1}, {3, 3}, {1, 3}}))));
    EXPECT_TRUE(rings_cross(a, closed(ring({{2, 2}, {3, 2}, {3, 3}}))));  // corner
    EXPECT_FALSE(rings_cross(a, closed(ring({{0.5, 0.5}, {1, 0.5}, {1, 1}}))));  // inside, no edge meets
    EXPECT_FALSE(rings_cross(a, closed(ring({{5, 5}, {6, 5}, {6, 6}}))));
    EXPECT_FALSE(rings_cross(ring({{1, 0}}), a));  // no edge
    EXPECT_FALSE(rings_cross(a, {}));
    EXPECT_TRUE(bboxes_disjoint(a, ring({{3, 0}})));
    EXPECT_FALSE(bboxes_disjoint(a, ring({{2, 0}})));
    EXPECT_FALSE(bboxes_disjoint(a, {}));
}

TEST(PolygonsOverlap, ContactHolesAndNearMisses) {
    Polygon unit = rect(0, 0, 1, 1);
    Ring hole = closed(ring({{2, 2}, {8, 2}, {8, 8}, {2, 8}}));
    Polygon frame = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {hole});
    struct Case {
        const char* what;
        Polygon a, b;
        bool want;
    } cases[] = {
        {"shared side", unit, rect(1, 0, 2, 1), true},
        {"shared corner", unit, rect(1, 1, 2, 2), true},
        {"vertex on the other's side", unit, poly({{1, 0.5}, {2, 0}, {2, 1}}), true},
        {"wholly inside, no edges touch", rect(0, 0, 10, 10), rect(4, 4, 5, 5), true},
        {"crossing bars", rect(0, 4, 10, 6), rect(4, 0, 6, 10), true},
        {"apart", unit, rect(1.5, 0, 2, 1), false},
        {"triangles apart, rectangles overlap", poly({{0, 0}, {4, 0}, {0, 4}}), poly({{4, 4}, {4, 1}, {1, 4}}), false},
        {"square in the hole", frame, rect(4, 4, 5, 5), false},
        {"first point on the hole's rim", frame, poly({{2, 4}, {3, 4}, {3, 5}, {2, 5}}), true},
        {"square across the hole's rim", frame, rect(1, 4, 3, 5), true},
        // Rings long enough that their edges are found through an index.
        {"long combs interleaved", comb(200, 0, 1, false), comb(200, 2, 1, true), false},
        {"long combs, teeth side by side", comb(200, 0, 1, false), comb(200, 1, 1, true), true},
        {"long combs meshed", comb(200, 0, 1, false), comb(200, 0.5, 1, true), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlap(c.a, c.b), c.want) << c.what;
        EXPECT_EQ(overlap(c.b, c.a), c.want) << c.what << " (swapped)";
    }
    // Lists are sets of area: any member pair decides; empty lists never overlap.
    std::vector<Polygon> left{rect(0, 0, 1, 1), rect(20, 0, 21, 1)};
    std::vector<Polygon> right{rect(50, 50, 51, 51), rect(21, 1, 22, 2)};
    EXPECT_TRUE(polygons_overlap(left, right));
    right.pop_back();
    EXPECT_FALSE(polygons_overlap(left, right));
    EXPECT_FALSE(polygons_overlap(left, std::vector<Polygon>{}));
    EXPECT_FALSE(polygons_overlap(std::vector<Polygon>{Polygon{}}, left));
}

TEST(BooleanOp, IntersectionsUnionsAndEmptyOperands) {
    std::vector<Polygon> a{rect(0, 0, 2, 2)}, b{rect(1, 1, 3, 3)}, side{rect(2, 0, 3, 2)};
    auto inter = boolean_op(a, b, BooleanOp::Intersect);
    ASSERT_EQ(inter.size(), 1u);
    EXPECT_DOUBLE_EQ(area(inter), 1.0);
    EXPECT_EQ(*bounding_rect(inter[0]), (Rect{1, 1, 2, 2}));
    EXPECT_EQ(inter[0].exterior.front(), inter[0].exterior.back());
    EXPECT_DOUBLE_EQ(area(boolean_op(a, b, BooleanOp::Union)), 7.0);
    EXPECT_DOUBLE_EQ(area(boolean_op(a, b, BooleanOp::Difference)), 3.0);
    EXPECT_DOUBLE_EQ(area(boolean_op(a, b, BooleanOp::Xor)), 6.0);
    EXPECT_DOUBLE_EQ(area(boolean_op(a, side, BooleanOp::Intersect)), 0.0);  // a shared side has no area
    EXPECT_TRUE(boolean_op({}, {}, BooleanOp::Union).empty());
    EXPECT_TRUE(boolean_op(a, {}, BooleanOp::Intersect).empty());

    // Even-odd within one operand: two overlapping rings of one list cancel.
    std::vector<Polygon> pair{rect(0, 0, 2, 2), rect(1, 0, 3, 2)};
    EXPECT_DOUBLE_EQ(area(boolean_op(pair, {}, BooleanOp::Union)), 4.0);
    // A hole comes back as a hole of its shape; an island in it as a shape of its own.
    std::vector<Polygon> ring_and_island{
        poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {closed(ring({{2, 2}, {8, 2}, {8, 8}, {2, 8}}))}), rect(4, 4, 6, 6)};
    auto out = boolean_op(ring_and_island, {}, BooleanOp::Union);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].interiors.size(), 1u);
    EXPECT_DOUBLE_EQ(area(out), 100.0 - 36.0 + 4.0);
    // Micrometre coordinates on a 1 nm grid come back exactly.
    auto nm = boolean_op(std::vector<Polygon>{rect(1000.001, 2.5, 1000.004, 2.502)},
                         std::vector<Polygon>{rect(1000.002, 2.501, 1000.009, 2.51)}, BooleanOp::Intersect);
    ASSERT_EQ(nm.size(), 1u);
    EXPECT_EQ(*bounding_rect(nm[0]), (Rect{1000.002, 2.501, 1000.004, 2.502}));
}

TEST(BooleanOp, PartsThatMeetOnlyAlongAnEdgeOrAtAPointComeApart) {
    // Each case: subject, clip, the pieces' areas in the fixed order.
    const Polygon u = poly({{0, 0}, {80, 0}, {80, 10}, {70, 10}, {70, 50}, {40, 50}, {40, 10}, {30, 10}, {30, 50}, {0, 50}});
    const Polygon frame = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {closed(ring({{2, 2}, {8, 2}, {8, 8}, {2, 8}}))});
    struct Case {
        std::vector<Polygon> subject, clip;
        std::vector<double> areas;
        std::vector<size_t> holes;
    };
    const std::vector<Case> cases{
        {{u}, {rect(-5, 10, 85, 30)}, {600, 600}, {0, 0}},   // the bar flush with the spine
        {{u}, {rect(-5, 11, 85, 31)}, {600, 600}, {0, 0}},
        {{u}, {rect(-5, 0, 85, 30)}, {2000}, {0}},           // the spine inside: one piece
        {{rect(0, 0, 1, 1), rect(1, 1, 2, 2)}, {rect(-1, -1, 3, 3)}, {1, 1}, {0, 0}},  // corners touch
        {{frame}, {rect(-1, 5, 11, 11)}, {32}, {0}},          // the frame's top, a U: one piece
        {{frame}, {rect(-1, -1, 11, 11)}, {64}, {1}},         // the frame with its hole
        {{frame}, {rect(2, 0, 8, 10)}, {12, 12}, {0, 0}},     // across the hole: two bars
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const auto out = boolean_op(c.subject, c.clip, BooleanOp::Intersect);
        std::vector<double> areas;
        std::vector<size_t> holes;
        for (const Polygon& p : out) {
            areas.push_back(area({p}));
            holes.push_back(p.interiors.size());
            EXPECT_TRUE(simple_ring(p.exterior)) << k;
        }
        EXPECT_EQ(areas, c.areas) << k;
        EXPECT_EQ(holes, c.holes) << k;
        EXPECT_EQ(out, boolean_op(c.clip, c.subject, BooleanOp::Intersect)) << k;
    }
}

TEST(UnionAll, OnePassGivesTheRegionOfTheFold) {
    // The fold one polygon at a time, as the reference.
    auto fold = [](const std::vector<Polygon>& list, std::vector<Polygon> start) {
        for (const Polygon& p : list) start = boolean_op(start, std::span(&p, 1), BooleanOp::Union);
        return start;
    };
    Polygon star = poly({{0, 0}, {2, 6}, {4, 0}, {-1, 4}, {5, 4}});  // pentagram: its centre is even-odd outside
    Polygon bowtie = poly({{10, 0}, {12, 2}, {12, 0}, {10, 2}});     // self-crossing
    Polygon cw = poly({{0, 1}, {0, 3}, {3, 3}, {3, 1}});              // clockwise, overlaps the star
    Polygon holed = poly({{20, 0}, {30, 0}, {30, 10}, {20, 10}}, {closed(ring({{22, 2}, {28, 2}, {28, 8}, {22, 8}}))});
    Polygon in_hole = rect(24, 4, 26, 6);
    Polygon line = poly({{40, 0}, {41, 0}, {42, 0}});                 // no area
    std::vector<Polygon> list{star, bowtie, cw, holed, in_hole, line, rect(11, 0, 11.5, 3)};
    auto one_pass = union_all(list, {});
    auto folded = fold(list, {});
    EXPECT_NEAR(area(one_pass), area(folded), 1e-9);
    EXPECT_GT(area(one_pass), 0);
    // Same region: nothing of one lies outside the other.
    EXPECT_NEAR(area(boolean_op(one_pass, folded, BooleanOp::Xor)), 0.0, 1e-9);

    // Simple pieces that only touch (an MMI body and its tapers) already are
    // their union; pieces that overlap are merged.
    std::vector<Polygon> mmi{rect(0, -1, 5, 1), poly({{0, 0.5}, {-3, 0.7}, {-3, 0.3}, {0, 0.4}}),
                             poly({{5, 0.4}, {8, 0.3}, {8, 0.7}, {5, 0.5}})};
    EXPECT_TRUE(is_own_union(mmi));
    EXPECT_EQ(union_all(mmi, {}), mmi);
    EXPECT_NEAR(area(boolean_op(union_all(mmi, {}), fold(mmi, {}), BooleanOp::Xor)), 0.0, 1e-12);
    mmi.push_back(rect(4, 0, 6, 2));
    EXPECT_FALSE(is_own_union(mmi));
    EXPECT_EQ(union_all(mmi, {}).size(), 1u);
    EXPECT_FALSE(is_own_union(std::vector<Polygon>{poly({{0, 0}, {2, 0}, {1, 0}, {1, 1}})}));  // folds back
    EXPECT_FALSE(is_own_union(std::vector<Polygon>{bowtie}));

    // Overlapping squares of opposite orientation join, they do not cancel.
    auto joined = union_all({rect(0, 0, 2, 2), poly({{1, 0}, {1, 2}, {3, 2}, {3, 0}})}, {});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_DOUBLE_EQ(area(joined), 6.0);
    EXPECT_TRUE(joined[0].interiors.empty());

    // A ring that passes one point twice: the engine hands back the piece it
    // splits off there turned clockwise, which must not cancel the square
    // that covers it. Adding shapes to an owner can only add area.
    Polygon twice = poly({{4, 3}, {1, 2}, {6, 1}, {5, 0}, {5, 6}, {1, 5}, {6, 1}, {4, 3}});
    Polygon square = rect(4.5, 0.5, 6.5, 2.5);
    for (const auto& list : {std::vector<Polygon>{twice, square}, std::vector<Polygon>{square, twice}}) {
        auto both = union_all(list, {});
        EXPECT_NEAR(area(boolean_op(std::span(&square, 1), both, BooleanOp::Difference)), 0.0, 1e-12);
        EXPECT_NEAR(area(both), area(fold(list, {})), 1e-9);
    }

    // The start list is one even-odd operand; an empty list returns it untouched.
    std::vector<Polygon> start{rect(0, 0, 1, 1), rect(0.5, 0, 1.5, 1)};
    EXPECT_EQ(union_all({}, start), start);
    EXPECT_NEAR(area(union_all({rect(5, 5, 6, 6)}, start)), area(fold({rect(5, 5, 6, 6)}, start)), 1e-12);
    EXPECT_TRUE(union_all({Polygon{}}, {}).empty());

    // By key (a list's place), order kept; a list that leaves nothing is empty.
    auto unioned = union_by_key({{rect(0, 0, 1, 1), rect(1, 0, 2, 1)}, {line}});
    ASSERT_EQ(unioned.size(), 2u);
    EXPECT_DOUBLE_EQ(area(unioned[0]), 2.0);
    EXPECT_TRUE(unioned[1].empty());
}

TEST(Geometry, BadInputGivesAnAnswer) {
    // Zero area, self-crossing, collinear, three points, the 32-bit limits:
    // every predicate and operation answers.
    const double lo = -2147483648.0, hi = 2147483647.0;
    std::vector<Polygon> odd{
        poly({{0, 0}, {1, 1}, {2, 2}}),                  // collinear
        poly({{0, 0}, {0, 0}, {0, 0}}),                  // one point three times
        poly({{0, 0}, {4, 4}, {4, 0}, {0, 4}}),          // bowtie
        poly({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}),  // the whole 32-bit plane
        poly({{lo, lo}, {lo, lo}, {hi, hi}}),
        Polygon{},
        poly({{1, 1}, {2, 1}}),
    };
    for (const Polygon& a : odd) {
        for (const Polygon& b : odd) {
            (void)overlap(a, b);
            for (BooleanOp op : {BooleanOp::Intersect, BooleanOp::Union, BooleanOp::Difference, BooleanOp::Xor}) {
                auto out = boolean_op(std::span(&a, 1), std::span(&b, 1), op);
                for (const Polygon& p : out) EXPECT_GE(p.exterior.size(), 4u);
            }
        }
    }
    auto all = union_all(odd, {});
    // So wide an operand gets a coarse grid, not a wrong answer.
    EXPECT_NEAR(area(all), (hi - lo) * (hi - lo), (hi - lo) * (hi - lo) * 1e-6);
    EXPECT_TRUE(overlap(odd[3], rect(0, 0, 1, 1)));
    EXPECT_TRUE(overlap(odd[0], rect(1, 1, 3, 3)));  // a line touching a square
}

TEST(TouchingRects, PairsOfDifferentGroupsThatShareAreaAsThePlainLoopsFindThem) {
    // Random rectangles in a few groups, with what the search must cope
    // with: one group's copies piled on one place, rectangles meeting only
    // along a side, ones without area, one that is not finite, one that
    // spans everything.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, 100), size(0.5, 12);
    std::uniform_int_distribution<uint32_t> pick(0, 5);
    std::vector<Rect> rects;
    std::vector<uint32_t> group;
    for (int k = 0; k < 400; ++k) {
        const double x = std::round(at(random)), y = std::round(at(random));
        rects.push_back({x, y, x + std::round(size(random)), y + std::round(size(random))});
        group.push_back(pick(random));
    }
    for (int k = 0; k < 300; ++k) {
        rects.push_back({40, 40, 45, 45});
        group.push_back(9);
    }
    rects.push_back({45, 40, 50, 45});  // meets the pile along a side
    group.push_back(1);
    rects.push_back({20, 20, 20, 30});  // no area
    group.push_back(2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    rects.push_back({nan, 0, 1, 1});
    group.push_back(3);
    rects.push_back({-1000, -1000, 1000, 1000});
    group.push_back(4);

    auto plain = [&](std::span<const Rect> a, std::span<const uint32_t> ga, std::span<const Rect> b,
                     std::span<const uint32_t> gb, bool one_list) {
        std::vector<IndexPair> out;
        for (uint32_t i = 0; i < a.size(); ++i) {
            for (uint32_t j = one_list ? i + 1 : 0; j < b.size(); ++j) {
                if (ga[i] != gb[j] && share_area(a[i], b[j])) out.emplace_back(i, j);
            }
        }
        return out;
    };
    auto sorted = [](std::vector<IndexPair> v) {
        std::ranges::sort(v);
        return v;
    };
    SearchBudget budget{1'000'000'000};
    const std::vector<IndexPair> one = sorted(area_pairs_across(rects, group, budget));
    EXPECT_EQ(one, plain(rects, group, rects, group, true));
    EXPECT_FALSE(budget.spent);
    EXPECT_GT(one.size(), 300u);

    // Two sides: the first 500 rectangles against the rest.
    std::span<const Rect> a(rects.data(), 500), b(rects.data() + 500, rects.size() - 500);
    std::span<const uint32_t> ga(group.data(), 500), gb(group.data() + 500, group.size() - 500);
    EXPECT_EQ(sorted(area_pairs_across(a, ga, b, gb, budget)), plain(a, ga, b, gb, false));

    // Which rectangles meet one: not strictly separated, finite ones only.
    const TouchIndex index(rects);
    for (const Rect& r : {Rect{40, 40, 41, 41}, Rect{45, 45, 60, 50}, Rect{-5, -5, -4, -4}, rects[17]}) {
        std::vector<uint32_t> want;
        for (uint32_t k = 0; k < rects.size(); ++k) {
            if (k != 702 && !strictly_separated(rects[k], r)) want.push_back(k);
        }
        EXPECT_EQ(index.touching(r, budget), want);
    }

    // A budget too small for the pile stops the search and says so.
    SearchBudget small{10'000};
    (void)area_pairs_across(rects, group, small);
    EXPECT_TRUE(small.spent);
}
