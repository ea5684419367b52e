#include "core/shorts/boolean_op.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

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

__int128 cross(const IntPoint& a, const IntPoint& b) {
    return static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(a.Y) * b.X;
}

// Twice the signed area of a contour, exactly.
__int128 double_area(const Path& path) {
    __int128 sum = 0;
    for (size_t k = 0, n = path.size(); k < n; ++k) sum += cross(path[k], path[(k + 1) % n]);
    return sum;
}

bool point_less(const IntPoint& p, const IntPoint& q) { return p.X != q.X ? p.X < q.X : p.Y < q.Y; }

struct Edge {
    IntPoint from, to;
};

// The line an edge lies on, as its primitive direction (x positive, or x
// zero and y positive) and offset, with where the edge starts and ends
// along it and which way it runs.
struct LineEdge {
    cInt ux, uy;
    __int128 offset;
    cInt lo, hi;  // along the line: x, or y on a vertical line
    int way;      // +1 along the direction, -1 against it
    IntPoint lo_point, hi_point;
    auto line() const { return std::tuple(ux, uy, offset); }
};

LineEdge on_line(const Edge& e) {
    cInt dx = e.to.X - e.from.X, dy = e.to.Y - e.from.Y;
    const cInt g = std::gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    dx /= g;
    dy /= g;
    int way = 1;
    if (dx < 0 || (dx == 0 && dy < 0)) {
        dx = -dx;
        dy = -dy;
        way = -1;
    }
    const cInt a = dx != 0 ? e.from.X : e.from.Y, b = dx != 0 ? e.to.X : e.to.Y;
    const __int128 offset = static_cast<__int128>(dy) * e.from.X - static_cast<__int128>(dx) * e.from.Y;
    return a < b ? LineEdge{dx, dy, offset, a, b, way, e.from, e.to} : LineEdge{dx, dy, offset, b, a, way, e.to, e.from};
}

// Where a stretch of a line is run both ways, the runs cancel: what is left
// is the region's boundary, without the zero-width joins between its parts.
// Whether anything cancelled.
bool cancel_opposite_runs(std::vector<Edge>& edges) {
    std::vector<LineEdge> lines;
    lines.reserve(edges.size());
    for (const Edge& e : edges) lines.push_back(on_line(e));
    std::vector<uint32_t> order(edges.size());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::ranges::sort(order, {}, [&](uint32_t k) { return std::pair(lines[k].line(), k); });
    std::vector<char> drop(edges.size(), 0);
    std::vector<Edge> added;
    bool cancelled = false;
    for (size_t run = 0; run < order.size();) {
        size_t end = run + 1;
        bool both = false;
        while (end < order.size() && lines[order[end]].line() == lines[order[run]].line()) {
            both |= lines[order[end]].way != lines[order[run]].way;
            ++end;
        }
        if (both) {
            // The runs' net count over each stretch between their ends.
            std::vector<std::pair<cInt, IntPoint>> stops;
            for (size_t m = run; m < end; ++m) {
                const LineEdge& l = lines[order[m]];
                stops.emplace_back(l.lo, l.lo_point);
                stops.emplace_back(l.hi, l.hi_point);
            }
            std::ranges::sort(stops, {}, &std::pair<cInt, IntPoint>::first);
            stops.erase(std::unique(stops.begin(), stops.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        stops.end());
            std::vector<int> net(stops.size(), 0);  // change at each stop
            for (size_t m = run; m < end; ++m) {
                const LineEdge& l = lines[order[m]];
                auto at = [&](cInt t) { return std::ranges::lower_bound(stops, t, {}, &std::pair<cInt, IntPoint>::first) - stops.begin(); };
                net[at(l.lo)] += l.way;
                net[at(l.hi)] -= l.way;
                drop[order[m]] = 1;
            }
            int count = 0;
            for (size_t k = 0; k + 1 < stops.size(); ++k) {
                count += net[k];
                for (int c = 0; c < std::abs(count); ++c) {
                    if (count > 0) {
                        added.push_back({stops[k].second, stops[k + 1].second});
                    } else {
                        added.push_back({stops[k + 1].second, stops[k].second});
                    }
                }
            }
            cancelled = true;
        }
        run = end;
    }
    if (!cancelled) return false;
    size_t kept = 0;
    for (size_t k = 0; k < edges.size(); ++k) {
        if (!drop[k]) edges[kept++] = edges[k];
    }
    edges.resize(kept);
    edges.insert(edges.end(), added.begin(), added.end());
    return true;
}

// Which of the edges leaving a vertex a loop arriving along `back` (from
// the vertex to where it came from) goes on with, so that the region on
// its left stays one part: the first one clockwise from `back`, `back`
// itself (a spike) last.
bool turns_before(const IntPoint& back, const IntPoint& a, const IntPoint& b) {
    auto rank = [&](const IntPoint& w) {
        const __int128 c = cross(back, w);
        if (c > 0) return 1;
        if (c < 0) return 3;
        const __int128 dot = static_cast<__int128>(back.X) * w.X + static_cast<__int128>(back.Y) * w.Y;
        return dot > 0 ? 0 : 2;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra > rb;
    return (ra == 1 || ra == 3) && cross(a, b) < 0;
}

// A contour cut where it meets itself: along a stretch run both ways (a
// zero-width join the engine leaves between two parts of a result) and at
// a vertex it passes more than once. Each loop keeps the region on its
// left; a contour that meets itself nowhere comes back as it is.
Paths split_contour(const Path& contour) {
    std::vector<Edge> edges;
    edges.reserve(contour.size());
    for (size_t k = 0, n = contour.size(); k < n; ++k) {
        const IntPoint& a = contour[k];
        const IntPoint& b = contour[(k + 1) % n];
        if (!(a == b)) edges.push_back({a, b});
    }
    const bool cancelled = cancel_opposite_runs(edges);
    std::vector<uint32_t> by_start(edges.size());
    for (uint32_t k = 0; k < by_start.size(); ++k) by_start[k] = k;
    std::ranges::sort(by_start, [&](uint32_t i, uint32_t j) {
        return point_less(edges[i].from, edges[j].from) || (edges[i].from == edges[j].from && i < j);
    });
    bool repeated = false;
    for (size_t k = 1; k < by_start.size() && !repeated; ++k) {
        repeated = edges[by_start[k]].from == edges[by_start[k - 1]].from;
    }
    if (!cancelled && !repeated) return {contour};
    std::vector<char> used(edges.size(), 0);
    Paths loops;
    for (uint32_t first = 0; first < edges.size(); ++first) {
        if (used[first]) continue;
        Path loop;
        uint32_t e = first;
        while (true) {
            used[e] = 1;
            loop.push_back(edges[e].from);
            const IntPoint at = edges[e].to;
            const IntPoint back{edges[e].from.X - at.X, edges[e].from.Y - at.Y};
            auto it = std::ranges::lower_bound(by_start, at, point_less, [&](uint32_t k) { return edges[k].from; });
            std::optional<uint32_t> next;
            for (; it != by_start.end() && edges[*it].from == at; ++it) {
                if (used[*it] && *it != first) continue;
                const IntPoint w{edges[*it].to.X - at.X, edges[*it].to.Y - at.Y};
                const IntPoint v = next ? IntPoint{edges[*next].to.X - at.X, edges[*next].to.Y - at.Y} : IntPoint{};
                if (!next || turns_before(back, w, v)) next = *it;
            }
            if (!next || *next == first) break;
            e = *next;
        }
        if (loop.size() >= 3) loops.push_back(std::move(loop));
    }
    return loops;
}

// The engine's shapes in one fixed form, whatever order and start points
// its sweep produced: each contour cut into loops where it meets itself,
// the holes given to the part that holds them, each contour from its least
// vertex, holes and shapes sorted by their contours. So the pieces depend
// on the region and the grid alone, not on how the operands were drawn or
// how the engine joined its output. Islands inside holes are shapes of
// their own, taken level by level (no recursion: nesting depth is the
// input's to choose). A result that is only ever an operand needs none of
// the cutting: `cut` off, its contours are taken as the engine nests them.
std::vector<Paths> tree_shapes(const ClipperLib::PolyTree& tree, bool cut = true) {
    std::vector<Paths> shapes;  // outer contour, then its holes
    std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
    // A vertex within about a grid step of its neighbours' line is where an
    // edge inside an operand met the boundary, rounded off it: not a corner.
    auto cleaned = [](const Path& contour) {
        Path path;
        ClipperLib::CleanPolygon(contour, path);
        return path.size() < 3 ? Path{} : from_least(path);
    };
    Paths parts, holes;
    std::vector<__int128> part_areas;
    for (size_t k = 0; k < outers.size(); ++k) {
        const ClipperLib::PolyNode* outer = outers[k];
        for (const ClipperLib::PolyNode* hole : outer->Childs) outers.insert(outers.end(), hole->Childs.begin(), hole->Childs.end());
        parts.clear();
        holes.clear();
        part_areas.clear();
        if (!cut) {
            Paths shape{cleaned(outer->Contour)};
            if (shape.front().empty()) continue;
            for (const ClipperLib::PolyNode* hole : outer->Childs) {
                if (Path h = cleaned(hole->Contour); !h.empty()) shape.push_back(std::move(h));
            }
            std::sort(shape.begin() + 1, shape.end(), path_less);
            shapes.push_back(std::move(shape));
            continue;
        }
        auto sort_out = [&](const Path& contour) {
            for (const Path& loop : split_contour(contour)) {
                Path path = cleaned(loop);
                if (path.empty()) continue;
                const __int128 a = double_area(path);
                if (a > 0) {
                    parts.push_back(std::move(path));
                    part_areas.push_back(a);
                } else if (a < 0) {
                    holes.push_back(std::move(path));
                }
            }
        };
        sort_out(outer->Contour);
        for (const ClipperLib::PolyNode* hole : outer->Childs) sort_out(hole->Contour);
        if (parts.empty()) continue;
        std::vector<Paths> made(parts.size());
        for (size_t p = 0; p < parts.size(); ++p) made[p].push_back(std::move(parts[p]));
        std::vector<IntRect> rects;
        if (made.size() > 1) {
            for (const Paths& m : made) rects.push_back(int_rect(m.front()));
        }
        for (Path& h : holes) {
            size_t owner = 0;
            if (made.size() > 1) {
                // The least part that holds the hole: parts of one contour
                // may lie in another's hole.
                std::optional<size_t> best;
                for (size_t p = 0; p < made.size(); ++p) {
                    if (!inside(h, made[p].front(), rects[p])) continue;
                    if (!best || part_areas[p] < part_areas[*best]) best = p;
                }
                owner = best.value_or(0);
            }
            made[owner].push_back(std::move(h));
        }
        for (Paths& shape : made) {
            std::sort(shape.begin() + 1, shape.end(), path_less);
            shapes.push_back(std::move(shape));
        }
    }
    std::ranges::sort(shapes, [](const Paths& a, const Paths& b) { return path_less(a.front(), b.front()); });
    return shapes;
}

std::vector<Polygon> to_polygons(const std::vector<Paths>& shapes, const Grid& grid) {
    std::vector<EngineShape> out;
    out.reserve(shapes.size());
    for (const Paths& shape : shapes) {
        EngineShape& contours = out.emplace_back();
        contours.reserve(shape.size());
        for (const Path& path : shape) contours.push_back(to_ring(path, grid));
    }
    return shapes_to_polygons(std::move(out));
}

std::vector<Polygon> tree_to_polygons(const ClipperLib::PolyTree& tree, const Grid& grid, bool cut = true) {
    return to_polygons(tree_shapes(tree, cut), grid);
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

// The engine for results: its strictly simple mode costs time that grows
// with the square of a result's vertices and still leaves zero-width joins,
// so results are cut into simple parts by tree_shapes instead.
ClipperLib::Clipper result_engine() { return ClipperLib::Clipper(0); }

// An area in the operands' unit squared as twice its count of grid cells:
// the grid is a power of ten, so a decimal threshold lands on a whole
// number, which an area reckoned on the grid is compared with exactly.
// Anything above none counts at least a half cell.
__int128 doubled_grid_area(double area, const Grid& grid) {
    const long double cells = 2.0L * area * grid.scale * grid.scale;
    if (!(cells > 0)) return 0;
    if (cells >= 1e30L) return static_cast<__int128>(1) << 100;  // no result on the grid reaches it
    const long double whole = std::nearbyint(cells);
    const long double near = std::fabs(cells - whole) <= 1e-9L * std::max(1.0L, cells) ? whole : std::ceil(cells);
    return std::max<__int128>(1, static_cast<__int128>(near));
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
        ClipperLib::Clipper engine = result_engine();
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
        return tree_to_polygons(tree, grid, false);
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

std::vector<Ring> significant_overlaps_on_grid(std::span<const Polygon> a, std::span<const Polygon> b,
                                              const Rect& extent, double min_area) {
    const Grid grid(extent_of(extent));
    Paths a_paths, b_paths;
    for (const Polygon& p : a) add_paths(p, grid, a_paths);
    for (const Polygon& p : b) add_paths(p, grid, b_paths);
    if (a_paths.empty() || b_paths.empty()) return {};
    std::vector<Paths> shapes;
    try {
        ClipperLib::Clipper engine = result_engine();
        engine.AddPaths(a_paths, ClipperLib::ptSubject, true);
        engine.AddPaths(b_paths, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        engine.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        shapes = tree_shapes(tree);
    } catch (const ClipperLib::clipperException&) {
        return {};  // only raised for coordinates outside its range, which the grid rules out
    }
    const __int128 least = doubled_grid_area(min_area, grid);
    std::vector<Ring> out;
    for (const Paths& shape : shapes) {
        __int128 area = double_area(shape.front());
        area = area < 0 ? -area : area;
        for (size_t k = 1; k < shape.size(); ++k) {
            const __int128 hole = double_area(shape[k]);
            area -= hole < 0 ? -hole : hole;
        }
        if ((area < 0 ? -area : area) >= least) out.push_back(close_rings(to_ring(shape.front(), grid), {}).exterior);
    }
    return out;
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
