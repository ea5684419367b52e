#include "core/shorts/boolean_op.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <polyclipping/clipper.hpp>

#include "core/shorts/orient2d.hpp"
#include "core/shorts/touching_rects.hpp"

namespace zarvo::shorts {

namespace {

using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// The finite points of the operands, for fitting the grid.
struct Extent {
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();
    double max_abs = 0;
    bool any = false;

    void add(std::span<const Polygon> polygons) {
        for (const Polygon& polygon : polygons) {
            add(polygon.exterior);
            for (const Ring& hole : polygon.interiors) add(hole);
        }
    }
    void add(const Ring& ring) {
        for (const Point& p : ring) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
            max_abs = std::max({max_abs, std::fabs(p.x), std::fabs(p.y)});
            any = true;
        }
    }
};

// Points are scaled by a power of ten and offset by the scaled centre of
// the operands, so that they stay within the engine's fast 64-bit range
// while the grid is as fine as that allows. A power of ten keeps points on
// a decimal database grid exactly on the engine's grid.
struct Grid {
    double scale = 1.0;
    cInt ox = 0;
    cInt oy = 0;

    static constexpr double kHalfSpan = 1e9;    // below the engine's 0x3FFFFFFF
    static constexpr double kMaxScaled = 4e18;  // llround stays in range
    static constexpr int kFinest = 9;

    explicit Grid(const Extent& e) {
        if (!e.any) return;
        const double cx = e.min_x / 2 + e.max_x / 2;
        const double cy = e.min_y / 2 + e.max_y / 2;
        const double half = std::max({e.max_x / 2 - e.min_x / 2, e.max_y / 2 - e.min_y / 2});
        for (int k = kFinest; k >= -330; --k) {
            scale = std::pow(10.0, k);
            if (scale > 0 && half * scale <= kHalfSpan && e.max_abs * scale <= kMaxScaled) break;
        }
        if (!(scale > 0)) scale = std::numeric_limits<double>::min();
        ox = std::llround(cx * scale);
        oy = std::llround(cy * scale);
    }

    IntPoint to_int(const Point& p) const {
        return {std::llround(p.x * scale) - ox, std::llround(p.y * scale) - oy};
    }
    Point to_float(const IntPoint& q) const {
        return {static_cast<double>(q.X + ox) / scale, static_cast<double>(q.Y + oy) / scale};
    }
};

Extent extent_of(const Rect& r) {
    Extent e;
    e.add(Ring{{r.min_x, r.min_y}, {r.max_x, r.max_y}});
    return e;
}

// A ring as an engine path: every point but the last, which a closed ring
// repeats; the engine closes paths itself.
Path to_path(const Ring& ring, const Grid& grid) {
    Path path;
    if (ring.size() < 2) return path;
    path.reserve(ring.size() - 1);
    for (size_t k = 0; k + 1 < ring.size(); ++k) {
        const Point& p = ring[k];
        if (std::isfinite(p.x) && std::isfinite(p.y)) path.push_back(grid.to_int(p));
    }
    return path;
}

void add_paths(const Polygon& polygon, const Grid& grid, Paths& out) {
    if (Path p = to_path(polygon.exterior, grid); !p.empty()) out.push_back(std::move(p));
    for (const Ring& hole : polygon.interiors) {
        if (Path p = to_path(hole, grid); !p.empty()) out.push_back(std::move(p));
    }
}

Ring to_ring(const Path& path, const Grid& grid) {
    Ring ring;
    ring.reserve(path.size() + 1);
    for (const IntPoint& q : path) ring.push_back(grid.to_float(q));
    return ring;
}

bool path_less(const Path& a, const Path& b) {
    return std::ranges::lexicographical_compare(a, b, [](const IntPoint& p, const IntPoint& q) {
        return p.X != q.X ? p.X < q.X : p.Y < q.Y;
    });
}

// A contour starting at its least vertex (least x, then least y).
Path from_least(const Path& path) {
    auto least = std::ranges::min_element(path, [](const IntPoint& p, const IntPoint& q) {
        return p.X != q.X ? p.X < q.X : p.Y < q.Y;
    });
    Path out(least, path.end());
    out.insert(out.end(), path.begin(), least);
    return out;
}

// The engine's shapes in one fixed form, whatever order and start points
// its sweep produced: each contour from its least vertex, holes and shapes
// sorted by their contours. With strictly simple output (shapes that touch
// at a point come apart), the pieces depend on the region and the grid
// alone, not on how the operands were drawn. Islands inside holes are
// shapes of their own, taken level by level (no recursion: nesting depth is
// the input's to choose).
std::vector<Polygon> tree_to_polygons(const ClipperLib::PolyTree& tree, const Grid& grid) {
    std::vector<Paths> shapes;  // outer contour, then its holes
    std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
    // A vertex within about a grid step of its neighbours' line is where an
    // edge inside an operand met the boundary, rounded off it: not a corner.
    auto cleaned = [](const Path& contour) {
        Path path;
        ClipperLib::CleanPolygon(contour, path);
        return path.size() < 3 ? Path{} : from_least(path);
    };
    for (size_t k = 0; k < outers.size(); ++k) {
        const ClipperLib::PolyNode* outer = outers[k];
        for (const ClipperLib::PolyNode* hole : outer->Childs) outers.insert(outers.end(), hole->Childs.begin(), hole->Childs.end());
        Paths shape;
        shape.reserve(1 + outer->Childs.size());
        shape.push_back(cleaned(outer->Contour));
        if (shape.front().empty()) continue;
        for (const ClipperLib::PolyNode* hole : outer->Childs) {
            if (Path h = cleaned(hole->Contour); !h.empty()) shape.push_back(std::move(h));
        }
        std::sort(shape.begin() + 1, shape.end(), path_less);
        shapes.push_back(std::move(shape));
    }
    std::ranges::sort(shapes, [](const Paths& a, const Paths& b) { return path_less(a.front(), b.front()); });
    std::vector<EngineShape> out;
    out.reserve(shapes.size());
    for (const Paths& shape : shapes) {
        EngineShape& contours = out.emplace_back();
        contours.reserve(shape.size());
        for (const Path& path : shape) contours.push_back(to_ring(path, grid));
    }
    return shapes_to_polygons(std::move(out));
}

int sign(__int128 v) { return (v > 0) - (v < 0); }

// A path that turns the same way at every vertex, never straight, and goes
// round once: a convex polygon, whose even-odd region is simply its inside.
bool convex_simple(const Path& p) {
    const size_t n = p.size();
    if (n < 3) return false;
    int turn = 0;
    int flips = 0;
    int first_dx = 0, last_dx = 0;
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& a = p[i];
        const IntPoint& b = p[(i + 1) % n];
        const IntPoint& c = p[(i + 2) % n];
        if (a == b) return false;
        const __int128 cross = static_cast<__int128>(b.X - a.X) * (c.Y - b.Y) -
                               static_cast<__int128>(b.Y - a.Y) * (c.X - b.X);
        const int s = sign(cross);
        if (s == 0 || (turn != 0 && s != turn)) return false;
        turn = s;
        const int dx = sign(static_cast<__int128>(b.X) - a.X);
        if (dx == 0) continue;
        if (last_dx != 0 && dx != last_dx) ++flips;
        if (first_dx == 0) first_dx = dx;
        last_dx = dx;
    }
    if (first_dx != last_dx) ++flips;
    return flips == 2;  // the edge direction goes round exactly once
}

ClipperLib::ClipType clip_type(BooleanOp op) {
    switch (op) {
        case BooleanOp::Intersect: return ClipperLib::ctIntersection;
        case BooleanOp::Union: return ClipperLib::ctUnion;
        case BooleanOp::Difference: return ClipperLib::ctDifference;
        case BooleanOp::Xor: return ClipperLib::ctXor;
    }
    return ClipperLib::ctIntersection;
}

struct IntRect {
    cInt min_x, min_y, max_x, max_y;
    bool holds(const IntPoint& p) const { return min_x <= p.X && p.X <= max_x && min_y <= p.Y && p.Y <= max_y; }
};

IntRect int_rect(const Path& p) {
    IntRect r{p[0].X, p[0].Y, p[0].X, p[0].Y};
    for (const IntPoint& q : p) r = {std::min(r.min_x, q.X), std::min(r.min_y, q.Y), std::max(r.max_x, q.X), std::max(r.max_y, q.Y)};
    return r;
}

// Whether `inner` lies inside `outer`, judged at a vertex of it off the
// other's boundary (contours of one result cross nowhere; where every vertex
// lies on it, the two coincide and neither holds the other).
bool inside(const Path& inner, const Path& outer, const IntRect& outer_rect) {
    for (const IntPoint& p : inner) {
        if (!outer_rect.holds(p)) return false;
        const int at = ClipperLib::PointInPolygon(p, outer);
        if (at != -1) return at == 1;
    }
    return false;
}

// The contours of an engine result, each turned so that it winds +1 round
// its inside: contours inside an even number of others counter-clockwise,
// the others (holes) clockwise. Neither the engine's orientation nor its
// nesting is relied on: in strictly simple mode it can hand back a piece
// split off an outer contour turned the wrong way, under the wrong parent.
void oriented_contours(const ClipperLib::PolyTree& tree, Paths& out) {
    const size_t first = out.size();
    std::vector<const ClipperLib::PolyNode*> stack(tree.Childs.begin(), tree.Childs.end());
    while (!stack.empty()) {  // a stack of its own: nesting depth is the input's to choose
        const ClipperLib::PolyNode* node = stack.back();
        stack.pop_back();
        stack.insert(stack.end(), node->Childs.begin(), node->Childs.end());
        if (node->Contour.size() >= 3) out.push_back(node->Contour);
    }
    const std::span<Path> made(out.data() + first, out.size() - first);
    std::vector<IntRect> rects;
    rects.reserve(made.size());
    for (const Path& p : made) rects.push_back(int_rect(p));
    for (size_t i = 0; i < made.size(); ++i) {
        bool hole = false;
        for (size_t j = 0; j < made.size(); ++j) {
            if (j != i && inside(made[i], made[j], rects[j])) hole = !hole;
        }
        if (ClipperLib::Orientation(made[i]) == hole) ClipperLib::ReversePath(made[i]);
    }
}

// The engine's strictly simple mode costs time that grows with the square
// of a result's vertices; past this many input points it is left off where
// the result is only an operand (the region is the same, only how the
// engine splits it at points where it touches itself may differ).
constexpr size_t kStrictlySimplePoints = 4096;

size_t point_count(const Paths& paths) {
    size_t n = 0;
    for (const Path& p : paths) n += p.size();
    return n;
}

ClipperLib::Clipper operand_engine(size_t points) {
    return ClipperLib::Clipper(points <= kStrictlySimplePoints ? ClipperLib::ioStrictlySimple : 0);
}

// One operand's paths (one polygon, or a list taken as one) brought to a
// region whose paths wind +1 inside and 0 outside, so that a non-zero
// operation over several such parts covers every place one of them covers.
// A convex path only needs turning; others are resolved under the even-odd
// rule.
void add_part(Paths own, Paths& parts) {
    if (own.empty()) return;
    if (own.size() == 1 && convex_simple(own.front())) {
        if (!ClipperLib::Orientation(own.front())) ClipperLib::ReversePath(own.front());
        parts.push_back(std::move(own.front()));
        return;
    }
    ClipperLib::Clipper engine = operand_engine(point_count(own));
    engine.AddPaths(own, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    engine.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    oriented_contours(tree, parts);
}

Paths polygon_paths(const Polygon& p, const Grid& grid) {
    Paths own;
    add_paths(p, grid, own);
    return own;
}

// The region of parts that wind +1 inside, in the one fixed form: a strictly
// simple union of them.
std::vector<Polygon> fixed_form(const Paths& parts, const Grid& grid) {
    ClipperLib::PolyTree tree;
    ClipperLib::Clipper engine(ClipperLib::ioStrictlySimple);
    engine.AddPaths(parts, ClipperLib::ptSubject, true);
    engine.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return tree_to_polygons(tree, grid);
}

// One engine pass: each part is first brought to a region whose rings wind
// +1 inside and 0 outside; one union under the non-zero rule then covers
// every place that some part covers.
std::vector<Polygon> engine_union(std::vector<Polygon> polygons, std::vector<Polygon> start) {
    Extent extent;
    extent.add(start);
    extent.add(polygons);
    if (!extent.any) return {};
    const Grid grid(extent);
    try {
        Paths parts;
        Paths own;
        for (const Polygon& p : start) add_paths(p, grid, own);
        add_part(std::move(own), parts);
        for (const Polygon& p : polygons) add_part(polygon_paths(p, grid), parts);
        return fixed_form(parts, grid);
    } catch (const ClipperLib::clipperException&) {
        return {};
    }
}

// Rings up to this many points are tested for crossings pair by pair.
constexpr size_t kSimpleTestLimit = 64;

}  // namespace

bool simple_ring(std::span<const Point> ring) {
    if (ring.size() < 4 || ring.size() > kSimpleTestLimit + 1 || !(ring.front() == ring.back())) return false;
    const size_t n = ring.size() - 1;  // edges
    // A ring that turns the same way at every vertex and goes round once is
    // convex, hence simple: no pair of edges needs testing.
    int turn = 0;
    bool convex = true;
    int flips = 0, first_dx = 0, last_dx = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = ring[i];
        const Point& b = ring[i + 1];
        const Point& c = ring[(i + 2) % n];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || a == b) return false;
        const int o = orientation_sign(a.x, a.y, b.x, b.y, c.x, c.y);
        // Consecutive edges may not fold back onto each other: on one line,
        // the second must go on in the direction of the first.
        if (o == 0) {
            const bool on = a.x != b.x ? (b.x > a.x) == (c.x > b.x) && c.x != b.x
                                       : (b.y > a.y) == (c.y > b.y) && c.y != b.y;
            if (!on) return false;
            convex = false;
        } else if (turn != 0 && o != turn) {
            convex = false;
        }
        turn = o == 0 ? turn : o;
        const int dx = (b.x > a.x) - (b.x < a.x);
        if (dx == 0) continue;
        if (last_dx != 0 && dx != last_dx) ++flips;
        if (first_dx == 0) first_dx = dx;
        last_dx = dx;
    }
    if (first_dx != last_dx) ++flips;
    if (convex && flips == 2) return true;
    for (size_t i = 0; i < n; ++i) {
        const Point& a0 = ring[i];
        const Point& a1 = ring[i + 1];
        const Rect ra{std::min(a0.x, a1.x), std::min(a0.y, a1.y), std::max(a0.x, a1.x), std::max(a0.y, a1.y)};
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;  // the closing pair shares ring[0]
            const Point& b0 = ring[j];
            const Point& b1 = ring[j + 1];
            const Rect rb{std::min(b0.x, b1.x), std::min(b0.y, b1.y), std::max(b0.x, b1.x), std::max(b0.y, b1.y)};
            if (!strictly_separated(ra, rb) && segments_intersect(a0, a1, b0, b1)) return false;
        }
    }
    return true;
}

Polygon shape_to_polygon(EngineShape shape) {
    if (shape.empty()) return Polygon{};
    Ring exterior = std::move(shape.front());
    std::vector<Ring> holes(std::make_move_iterator(shape.begin() + 1), std::make_move_iterator(shape.end()));
    return close_rings(std::move(exterior), std::move(holes));
}

std::vector<Polygon> shapes_to_polygons(std::vector<EngineShape> shapes) {
    std::vector<Polygon> out;
    out.reserve(shapes.size());
    for (EngineShape& shape : shapes) out.push_back(shape_to_polygon(std::move(shape)));
    return out;
}

std::vector<Polygon> boolean_op(std::span<const Polygon> subject, std::span<const Polygon> clip, BooleanOp op) {
    Extent extent;
    extent.add(subject);
    extent.add(clip);
    if (!extent.any) return {};
    const Grid grid(extent);
    Paths subject_paths, clip_paths;
    for (const Polygon& p : subject) add_paths(p, grid, subject_paths);
    for (const Polygon& p : clip) add_paths(p, grid, clip_paths);
    ClipperLib::PolyTree tree;
    try {
        ClipperLib::Clipper engine(ClipperLib::ioStrictlySimple);
        engine.AddPaths(subject_paths, ClipperLib::ptSubject, true);
        engine.AddPaths(clip_paths, ClipperLib::ptClip, true);
        engine.Execute(clip_type(op), tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    } catch (const ClipperLib::clipperException&) {
        return {};  // only raised for coordinates outside its range, which the grid rules out
    }
    return tree_to_polygons(tree, grid);
}

std::vector<Polygon> union_all(std::vector<Polygon> polygons, std::vector<Polygon> start) {
    if (polygons.empty()) return start;
    if (start.empty() && is_own_union(polygons)) return polygons;  // the engine would only restate it
    return engine_union(std::move(polygons), std::move(start));
}

std::vector<Polygon> union_on_grid(std::span<const Polygon> polygons, const Rect& extent) {
    const Grid grid(extent_of(extent));
    try {
        Paths parts;
        for (const Polygon& p : polygons) add_part(polygon_paths(p, grid), parts);
        if (parts.empty()) return {};
        ClipperLib::Clipper engine = operand_engine(point_count(parts));
        engine.AddPaths(parts, ClipperLib::ptSubject, true);
        ClipperLib::PolyTree tree;
        engine.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        return tree_to_polygons(tree, grid);
    } catch (const ClipperLib::clipperException&) {
        return {};
    }
}

Rect rounded_to_grid(const Rect& extent) {
    const Grid grid(extent_of(extent));
    const Point lo = grid.to_float(grid.to_int({extent.min_x, extent.min_y}));
    const Point hi = grid.to_float(grid.to_int({extent.max_x, extent.max_y}));
    return {lo.x, lo.y, hi.x, hi.y};
}

std::vector<Polygon> intersect_on_grid(std::span<const Polygon> a, std::span<const Polygon> b, const Rect& extent) {
    const Grid grid(extent_of(extent));
    Paths a_paths, b_paths;
    for (const Polygon& p : a) add_paths(p, grid, a_paths);
    for (const Polygon& p : b) add_paths(p, grid, b_paths);
    if (a_paths.empty() || b_paths.empty()) return {};
    try {
        ClipperLib::Clipper engine(ClipperLib::ioStrictlySimple);
        engine.AddPaths(a_paths, ClipperLib::ptSubject, true);
        engine.AddPaths(b_paths, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        engine.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        return tree_to_polygons(tree, grid);
    } catch (const ClipperLib::clipperException&) {
        return {};  // only raised for coordinates outside its range, which the grid rules out
    }
}

std::vector<std::vector<Polygon>> union_by_key(std::vector<std::vector<Polygon>> lists) {
    for (std::vector<Polygon>& list : lists) list = union_all(std::move(list), {});
    return lists;
}

bool apart(std::span<const Rect> rects) {
    if (rects.size() <= 16) {
        for (size_t i = 0; i < rects.size(); ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                if (share_area(rects[i], rects[j])) return false;
            }
        }
        return true;
    }
    std::vector<std::optional<Rect>> maybe(rects.begin(), rects.end());
    for (auto [i, j] : touching_pairs(maybe)) {
        if (share_area(rects[i], rects[j])) return false;
    }
    return true;
}

bool is_own_union(std::span<const Polygon> polygons) {
    std::vector<Rect> rects;
    rects.reserve(polygons.size());
    for (const Polygon& p : polygons) {
        if (!p.interiors.empty() || !simple_ring(p.exterior)) return false;
        rects.push_back(*bounding_rect(p.exterior));
    }
    return apart(rects);
}

}  // namespace zarvo::shorts
