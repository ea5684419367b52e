// The geometry kernel of short detection: rings and polygons of float
// points, bounding rectangles, signed areas, and exact point-in-ring,
// segment and overlap tests. Coordinates carry no unit here: short
// detection passes micrometres, automatic equivalent ports database units.
// Every decision rests on exact comparisons and the exact orientation sign;
// contact counts as overlap.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "core/lvs/lvs_result.hpp"

namespace zarvo::shorts {

using Point = lvs::Point;
// Consecutive points form the edges; no edge joins the last point back to
// the first, so only a closed ring (first point repeated) has all its sides.
using Ring = std::vector<Point>;

struct Polygon {
    Ring exterior;
    std::vector<Ring> interiors;  // holes

    bool operator==(const Polygon&) const = default;
};

struct Rect {
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;

    bool operator==(const Rect&) const = default;
};

// One is entirely left of, right of, below or above the other. Rectangles
// that share only a side or a corner are not separated.
inline bool strictly_separated(const Rect& a, const Rect& b) {
    return a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y;
}

// The rectangles have a common area. When they do not, whatever lies in both
// lies on a line: polygons inside them overlap, if at all, without area.
inline bool share_area(const Rect& a, const Rect& b) {
    return std::min(a.max_x, b.max_x) > std::max(a.min_x, b.min_x) &&
           std::min(a.max_y, b.max_y) > std::max(a.min_y, b.min_y);
}

// Every non-empty ring whose last point differs from its first gets the
// first point appended.
Polygon close_rings(Ring exterior, std::vector<Ring> interiors);

// Over the ring's points; over the exterior points of a polygon or of every
// polygon of a list. Nothing without points.
std::optional<Rect> bounding_rect(std::span<const Point> ring);
std::optional<Rect> bounding_rect(const Polygon& polygon);
std::optional<Rect> bounding_rect(std::span<const Polygon> polygons);

// Positive for a counter-clockwise ring; 0 for fewer than 3 points or a ring
// that is not closed.
double ring_signed_area(std::span<const Point> ring);

enum class PointPosition { OnBoundary = 0, Inside = 1, Outside = 2 };

// Winding number with every point on an edge reported OnBoundary.
PointPosition point_in_ring(const Point& p, std::span<const Point> ring);

// Some point lies inside the polygon (outside its holes) or on a boundary,
// a hole's rim included.
bool any_vertex_inside(std::span<const Point> points, const Polygon& polygon);

// The closed segments s0-s1 and t0-t1 share at least one point; either may
// be a single point.
bool segments_intersect(const Point& s0, const Point& s1, const Point& t0, const Point& t1);

// Both rings have points and their rectangles are strictly separated.
bool bboxes_disjoint(std::span<const Point> r, std::span<const Point> s);

// Some edge of r meets some edge of s.
bool rings_cross(std::span<const Point> r, std::span<const Point> s);

// The two lists, each taken as one set of area, overlap or touch. Hole rims
// are tested against the other side's exteriors only, and containment by
// each polygon's first exterior point.
bool polygons_overlap(std::span<const Polygon> a, std::span<const Polygon> b);

}  // namespace zarvo::shorts
