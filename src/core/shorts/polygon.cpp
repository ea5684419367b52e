/*
 * Exact tests behind short detection: bounding rectangles, signed area, point-in-ring by winding
 * number, closed-segment intersection and overlap of two polygon lists. Every decision uses exact
 * comparisons and the sign from orientation_sign, so mere contact counts as meeting.
 * polygons_overlap drives the rest: it drops pairs by rectangle, then tries containment of a first
 * exterior point, then exterior edge crossings through exterior_edges_meet, then an exterior
 * against the other side's hole rims. Rings are taken as given, so an unclosed ring lacks its
 * closing edge until close_rings adds it.
 */
#include "core/shorts/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/shorts/orient2d.hpp"
#include "core/shorts/touching_rects.hpp"

namespace zarvo::shorts {

namespace {

// Only the sign is used; every caller treats 0 as collinear.
int orientation(const Point& a, const Point& b, const Point& c) {
    return orientation_sign(a.x, a.y, b.x, b.y, c.x, c.y);
}

// Inclusive in either order of a and b: between(2, 5, 1) holds. A NaN in any argument makes it
// false.
bool between(double v, double a, double b) { return std::min(a, b) <= v && v <= std::max(a, b); }

// p lies within the rectangle spanned by the segment a-b, bounds included.
bool within(const Point& p, const Point& a, const Point& b) {
    return between(p.x, a.x, b.x) && between(p.y, a.y, b.y);
}

// Normalises the corners, so an edge drawn right to left or downward gives the same rectangle.
Rect edge_rect(const Point& a, const Point& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void extend(Rect& r, const Point& p) {
    r.min_x = std::min(r.min_x, p.x);
    r.min_y = std::min(r.min_y, p.y);
    r.max_x = std::max(r.max_x, p.x);
    r.max_y = std::max(r.max_y, p.y);
}

// On the exterior or inside it and not inside a hole; a hole's rim counts
// as contained.
bool contains(const Polygon& polygon, const Point& p) {
    if (polygon.exterior.empty()) return false;
    switch (point_in_ring(p, polygon.exterior)) {
        case PointPosition::OnBoundary: return true;
        case PointPosition::Outside: return false;
        case PointPosition::Inside: break;
    }
    // The first hole that does not report Outside decides: its rim counts as contained, its inside
    // does not.
    for (const Ring& hole : polygon.interiors) {
        PointPosition in_hole = point_in_ring(p, hole);
        if (in_hole != PointPosition::Outside) return in_hole == PointPosition::OnBoundary;
    }
    return true;
}

// The edges of `ring` whose rectangle is not strictly separated from `near`:
// only those can meet anything inside it.
std::vector<size_t> edges_near(std::span<const Point> ring, const Rect& near) {
    std::vector<size_t> out;
    // k + 1 < size gives one edge per consecutive pair, so rings of 0 or 1 point yield no edges.
    for (size_t k = 0; k + 1 < ring.size(); ++k) {
        if (!strictly_separated(edge_rect(ring[k], ring[k + 1]), near)) out.push_back(k);
    }
    return out;
}

// Past this many edge pairs the edges of `a` are indexed by their
// rectangles instead of being tried against every edge of `b`: two long
// rings lying over each other's rectangles (a spiral and what it winds
// round) would otherwise cost the product of their lengths.
constexpr size_t kIndexedEdgePairs = 4096;

// Some edge of b meets some edge of a. Edges far from the other ring are
// passed over first, and only edges whose rectangles meet are tested; that
// changes no answer.
bool exterior_edges_meet(std::span<const Point> b, std::span<const Point> a) {
    auto rect_a = bounding_rect(a);
    auto rect_b = bounding_rect(b);
    if (!rect_a || !rect_b) return false;
    // Despite its name, near_b holds indexes into a: the edges of a near b's rectangle, and near_a
    // those of b near a's.
    std::vector<size_t> near_b = edges_near(a, *rect_b);
    if (near_b.empty()) return false;
    const std::vector<size_t> near_a = edges_near(b, *rect_a);
    std::vector<Rect> rects;
    bool finite = near_a.size() * near_b.size() > kIndexedEdgePairs;  // and worth indexing
    for (size_t k : near_b) {
        if (!finite) break;
        const Rect& r = rects.emplace_back(edge_rect(a[k], a[k + 1]));
        finite = std::isfinite(r.min_x) && std::isfinite(r.min_y) && std::isfinite(r.max_x) && std::isfinite(r.max_y);
    }
    if (finite) {  // the index leaves out what is not finite, the plain loop does not
        const TouchIndex index(rects);
        // With an unlimited budget the index never stops early, so the answer matches the plain
        // loop's.
        SearchBudget unbounded{UINT64_MAX};
        for (size_t i : near_a) {
            for (uint32_t m : index.touching(edge_rect(b[i], b[i + 1]), unbounded)) {
                // m indexes rects, which was filled in near_b's order, so near_b[m] maps it back
                // to an edge of a.
                const size_t k = near_b[m];
                if (segments_intersect(b[i], b[i + 1], a[k], a[k + 1])) return true;
            }
        }
        return false;
    }
    for (size_t i : near_a) {
        const Point& f0 = b[i];
        const Point& f1 = b[i + 1];
        const Rect rf = edge_rect(f0, f1);
        for (size_t k : near_b) {
            if (strictly_separated(rf, edge_rect(a[k], a[k + 1]))) continue;
            if (segments_intersect(f0, f1, a[k], a[k + 1])) return true;
        }
    }
    return false;
}

}  // namespace

Polygon close_rings(Ring exterior, std::vector<Ring> interiors) {
    auto close = [](Ring& r) {
        // Exact comparison; a one-point ring already has front equal to back and stays as it is.
        if (!r.empty() && !(r.front().x == r.back().x && r.front().y == r.back().y)) r.push_back(r.front());
    };
    close(exterior);
    for (Ring& r : interiors) close(r);
    return Polygon{std::move(exterior), std::move(interiors)};
}

std::optional<Rect> bounding_rect(std::span<const Point> ring) {
    if (ring.empty()) return std::nullopt;
    // Seeded from the first point, so no infinite sentinel bounds are needed.
    Rect r{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (const Point& p : ring.subspan(1)) extend(r, p);
    return r;
}

std::optional<Rect> bounding_rect(const Polygon& polygon) { return bounding_rect(polygon.exterior); }

std::optional<Rect> bounding_rect(std::span<const Polygon> polygons) {
    std::optional<Rect> out;
    for (const Polygon& polygon : polygons) {
        auto r = bounding_rect(polygon.exterior);
        if (!r) continue;
        if (!out) {
            out = r;
        } else {
            // Extending by the two opposite corners of each polygon's rectangle covers all of it.
            extend(*out, {r->min_x, r->min_y});
            extend(*out, {r->max_x, r->max_y});
        }
    }
    return out;
}

double ring_signed_area(std::span<const Point> ring) {
    if (ring.size() < 3) return 0.0;
    if (!(ring.front().x == ring.back().x && ring.front().y == ring.back().y)) return 0.0;
    // Coordinates are taken relative to the first point before the shoelace sum. Example: the unit
    // square (0,0),(1,0),(1,1),(0,1),(0,0) gives terms 0, 1, 1, 0, sum 2, area 1.
    const Point s = ring.front();
    double sum = 0.0;
    for (size_t k = 0; k + 1 < ring.size(); ++k) {
        const Point& p = ring[k];
        const Point& q = ring[k + 1];
        sum += (p.x - s.x) * (q.y - s.y) - (p.y - s.y) * (q.x - s.x);
    }
    return sum * 0.5;
}

PointPosition point_in_ring(const Point& p, std::span<const Point> ring) {
    if (ring.empty()) return PointPosition::Outside;
    if (ring.size() == 1) {
        return ring[0].x == p.x && ring[0].y == p.y ? PointPosition::OnBoundary : PointPosition::Outside;
    }
    // Half-open crossing rule: an upward edge counts only while b.y is above p.y, a downward one
    // includes b.y equal to p.y, so a vertex at p's height is counted once.
    long long winding = 0;
    for (size_t k = 0; k + 1 < ring.size(); ++k) {
        const Point& a = ring[k];
        const Point& b = ring[k + 1];
        if (a.y <= p.y) {
            if (b.y < p.y) continue;
            int o = orientation(a, b, p);
            // In the counter-clockwise unit square, p = (0.5, 0.5) is left of the upward edge
            // (1,0)-(1,1), giving winding 1 and Inside.
            if (o > 0 && b.y != p.y) ++winding;
            // The branch already puts p.y between a.y and b.y, so a collinear p only needs its x
            // checked; horizontal edges at p's height land here too.
            if (o == 0 && between(p.x, a.x, b.x)) return PointPosition::OnBoundary;
        } else {
            if (b.y > p.y) continue;
            int o = orientation(a, b, p);
            if (o < 0) --winding;
            if (o == 0 && between(p.x, a.x, b.x)) return PointPosition::OnBoundary;
        }
    }
    return winding == 0 ? PointPosition::Outside : PointPosition::Inside;
}

bool any_vertex_inside(std::span<const Point> points, const Polygon& polygon) {
    return std::ranges::any_of(points, [&](const Point& p) { return contains(polygon, p); });
}

bool segments_intersect(const Point& s0, const Point& s1, const Point& t0, const Point& t1) {
    // A zero-length s is one point: it meets t only by lying on t.
    if (s0.x == s1.x && s0.y == s1.y) return orientation(t0, t1, s0) == 0 && within(s0, t0, t1);
    int o1 = orientation(s0, s1, t0);
    int o2 = orientation(s0, s1, t1);
    // t's ends differ in side of s's line (or one lies on it); they meet only if s's ends also
    // differ in side of t's line.
    if (o1 != o2) return orientation(t0, t1, s0) != orientation(t0, t1, s1);
    // All four points are collinear: any overlap puts t0 or t1 inside s, except s lying wholly
    // inside t, which s1 in t catches.
    if (o1 == 0) return within(t0, s0, s1) || within(t1, s0, s1) || within(s1, t0, t1);
    return false;
}

bool bboxes_disjoint(std::span<const Point> r, std::span<const Point> s) {
    auto a = bounding_rect(r);
    auto b = bounding_rect(s);
    return a && b && strictly_separated(*a, *b);
}

bool rings_cross(std::span<const Point> r, std::span<const Point> s) {
    if (bboxes_disjoint(r, s) || r.size() < 2 || s.empty()) return false;
    // Present because s has at least one point.
    const Rect rect_s = *bounding_rect(s);
    for (size_t k = 0; k + 1 < r.size(); ++k) {
        const Point& e0 = r[k];
        const Point& e1 = r[k + 1];
        // Only edges of r are filtered by rectangle; each is then tried against every edge of s.
        if (strictly_separated(edge_rect(e0, e1), rect_s)) continue;
        for (size_t j = 0; j + 1 < s.size(); ++j) {
            if (segments_intersect(s[j], s[j + 1], e0, e1)) return true;
        }
    }
    return false;
}

bool polygons_overlap(std::span<const Polygon> a_list, std::span<const Polygon> b_list) {
    auto rect_a_list = bounding_rect(a_list);
    auto rect_b_list = bounding_rect(b_list);
    // The lists' overall rectangles apart rules out every pair at once.
    if (rect_a_list && rect_b_list && strictly_separated(*rect_a_list, *rect_b_list)) return false;
    for (const Polygon& a : a_list) {
        auto rect_a = bounding_rect(a);
        if (rect_b_list && rect_a && strictly_separated(*rect_a, *rect_b_list)) continue;
        for (const Polygon& b : b_list) {
            if (bboxes_disjoint(b.exterior, a.exterior)) continue;
            // Containment without crossing edges leaves the whole inner exterior inside, so its
            // first point is enough to find it.
            if (!b.exterior.empty() && contains(a, b.exterior.front())) return true;
            if (!a.exterior.empty() && contains(b, a.exterior.front())) return true;
            // Fewer than two points give b no edges.
            if (b.exterior.size() >= 2 && exterior_edges_meet(b.exterior, a.exterior)) return true;
            // A hole rim crossing the other exterior means that exterior reaches into the hole's
            // edge.
            for (const Ring& hole : b.interiors) {
                if (rings_cross(a.exterior, hole)) return true;
            }
            for (const Ring& hole : a.interiors) {
                if (rings_cross(b.exterior, hole)) return true;
            }
        }
    }
    return false;
}

}  // namespace zarvo::shorts
