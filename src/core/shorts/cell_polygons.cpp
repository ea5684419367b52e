#include "core/shorts/cell_polygons.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/gds/layout_cell.hpp"
#include "core/shorts/boolean_op.hpp"

namespace zarvo::shorts {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

const CellPolygons kNoPolygons;

const gds::GdsStructure* find_structure(CellPolygonCache& cache, const gds::GdsLayout& layout,
                                        std::string_view name) {
    if (!cache.indexed) {
        cache.structures.reserve(layout.library.structures.size());
        for (const gds::GdsStructure& s : layout.library.structures) cache.structures.try_emplace(s.name, &s);
        cache.indexed = true;
    }
    auto it = cache.structures.find(name);
    return it == cache.structures.end() ? nullptr : it->second;
}

const LayerSpec* matching_layer(const gds::GdsBoundary& b, std::span<const LayerSpec> layers) {
    for (const LayerSpec& l : layers) {
        if (on_layer(b, l)) return &l;
    }
    return nullptr;
}

// Counts points against the run's bound; false once it is passed.
bool take_points(CellPolygonCache& cache, uint64_t n) {
    if (cache.too_large) return false;
    if (n > kMaxGatheredPoints - std::min(cache.points, kMaxGatheredPoints)) {
        cache.too_large = true;
        return false;
    }
    cache.points += n;
    return true;
}

// The least and greatest x and y of the ring's points reflected and rotated
// as OwnedPolygon::place does it, before the offset; nothing when one is not
// finite.
std::optional<Rect> turned_extent(const Ring& ring, double c, double s, bool mirror) {
    Rect r{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const Point& p : ring) {
        const double y = mirror ? -p.y : p.y;
        const double u = p.x * c - y * s, v = p.x * s + y * c;
        if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
        r = {std::min(r.min_x, u), std::min(r.min_y, v), std::max(r.max_x, u), std::max(r.max_y, v)};
    }
    return r;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The structure a reference places (SREF or AREF), or nothing for other
// elements and for arrays without elements, which place nothing.
const std::string* referenced(const gds::GdsElement& element) {
    if (const auto* sref = std::get_if<gds::GdsSref>(&element)) return &sref->sname;
    if (const auto* aref = std::get_if<gds::GdsAref>(&element)) {
        return gds::array_placement(*aref).size() == 0 ? nullptr : &aref->sname;
    }
    return nullptr;
}

// Depth first through the references below `start`, with a stack of its own
// so that deep hierarchies cannot exhaust the call stack. A structure reached
// again below itself is not entered again (the rule of the extraction's
// flattening); one that the pass already knows is not entered either. The
// pass sees each boundary, each reference (SREF or AREF) to a known
// structure, and each structure when it is done, after everything below it.
template <class Pass>
void depth_first(CellPolygonCache& cache, const gds::GdsLayout& layout, const gds::GdsStructure* start, Pass& pass) {
    struct Frame {
        const gds::GdsStructure* structure;
        size_t next;
        typename Pass::State state;
    };
    std::vector<Frame> stack;
    std::unordered_set<const gds::GdsStructure*> on_path;
    stack.push_back(Frame{start, 0, {}});
    on_path.insert(start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.structure->elements.size()) {
            const gds::GdsStructure* done = frame.structure;
            pass.done(*done, std::move(frame.state));
            on_path.erase(done);
            stack.pop_back();
            if (stack.empty()) return;
            Frame& parent = stack.back();
            pass.reference(parent.state, parent.structure->elements[parent.next - 1]);
            continue;
        }
        const gds::GdsElement& element = frame.structure->elements[frame.next++];
        if (const auto* b = std::get_if<gds::GdsBoundary>(&element)) {
            pass.boundary(frame.state, *b);
        } else if (const std::string* name = referenced(element)) {
            if (pass.knows(*name)) {
                pass.reference(frame.state, element);
                continue;
            }
            const gds::GdsStructure* child = find_structure(cache, layout, *name);
            if (!child || on_path.contains(child)) continue;
            on_path.insert(child);
            stack.push_back(Frame{child, 0, {}});  // `frame` is not used after this
        }
    }
}

uint64_t saturating_multiply(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// How many copies of its structure a reference places.
uint64_t placements(const gds::GdsElement& reference) {
    if (const auto* aref = std::get_if<gds::GdsAref>(&reference)) return gds::array_placement(*aref).size();
    return 1;
}

// How many points each structure's shapes come to, without gathering them:
// asked first, so that a few bytes of nested references cannot make the
// gathering itself exhaust memory.
struct CountPass {
    using State = uint64_t;
    CellPolygonCache& cache;
    std::span<const LayerSpec> layers;
    uint64_t added = 0;  // points of the structures newly counted

    bool knows(std::string_view name) const { return cache.counts.contains(name); }
    void boundary(State& n, const gds::GdsBoundary& b) const {
        if (b.xy.size() >= 3 && matching_layer(b, layers)) n = saturating_add(n, b.xy.size());
    }
    void reference(State& n, const gds::GdsElement& reference) const {
        const uint64_t each = cache.counts.find(*referenced(reference))->second;
        n = saturating_add(n, saturating_multiply(each, placements(reference)));
    }
    void done(const gds::GdsStructure& s, State n) {
        cache.counts.emplace(s.name, n);
        added = saturating_add(added, n);
    }
};

// The child's rings placed by a reference: reflection, then rotation, then
// the placement's origin (for an array, each element's, column by column,
// row by row, as the layout's cells place them); no rounding, no
// magnification.
void append_referenced(CellPolygons& out, const CellPolygons& child, const gds::GdsElement& reference) {
    if (child.empty()) return;
    const auto* sref = std::get_if<gds::GdsSref>(&reference);
    const auto* aref = std::get_if<gds::GdsAref>(&reference);
    const std::optional<gds::GdsStrans>& strans = sref ? sref->strans : aref->strans;
    double angle = 0;
    bool mirror = false;
    if (strans) {
        mirror = strans->reflection;
        if (strans->angle) angle = *strans->angle * kDegreesToRadians;
    }
    const double c = std::cos(angle), s = std::sin(angle);
    auto place = [&](double ox, double oy) {
        for (const auto& [layer, rings] : child.layers) {
            std::vector<Ring>& into = out.rings_of(layer);
            for (const Ring& ring : rings) {
                Ring placed;
                placed.reserve(ring.size());
                for (const Point& p : ring) {
                    const double y = mirror ? -p.y : p.y;
                    placed.push_back({p.x * c - y * s + ox, p.x * s + y * c + oy});
                }
                into.push_back(std::move(placed));
            }
        }
    };
    if (sref) {
        place(sref->xy.x, sref->xy.y);
        return;
    }
    const gds::ArrayPlacement at = gds::array_placement(*aref);
    for (int64_t i = 0; i < at.columns; ++i) {
        for (int64_t j = 0; j < at.rows; ++j) place(static_cast<double>(at.x(i, j)), static_cast<double>(at.y(i, j)));
    }
}

// The shapes themselves, stored in the cache as each structure is done.
struct GatherPass {
    using State = CellPolygons;
    CellPolygonCache& cache;
    std::span<const LayerSpec> layers;
    const CellPolygons* last = nullptr;

    bool knows(std::string_view name) const { return cache.cells.contains(name); }
    void boundary(State& shapes, const gds::GdsBoundary& b) const {
        if (b.xy.size() < 3) return;
        const LayerSpec* layer = matching_layer(b, layers);
        if (!layer) return;
        Ring ring;
        ring.reserve(b.xy.size());
        for (const gds::GdsPoint& p : b.xy) ring.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
        shapes.rings_of(*layer).push_back(std::move(ring));
    }
    void reference(State& shapes, const gds::GdsElement& reference) const {
        append_referenced(shapes, *cache.cells.find(*referenced(reference))->second, reference);
    }
    void done(const gds::GdsStructure& s, State shapes) {
        auto stored = std::make_unique<const CellPolygons>(std::move(shapes));
        last = stored.get();
        cache.cells.insert_or_assign(s.name, std::move(stored));
    }
};

}  // namespace

std::vector<Ring>& CellPolygons::rings_of(const LayerSpec& layer) {
    for (auto& [l, rings] : layers) {
        if (l == layer) return rings;
    }
    return layers.emplace_back(layer, std::vector<Ring>{}).second;
}

const CellPolygons& collect_cell_polygons(CellPolygonCache& cache, const gds::GdsLayout& layout,
                                          std::string_view name, std::span<const LayerSpec> layers) {
    if (auto hit = cache.cells.find(name); hit != cache.cells.end()) return *hit->second;
    if (cache.too_large) return kNoPolygons;
    const gds::GdsStructure* start = find_structure(cache, layout, name);
    if (!start) return kNoPolygons;
    // Counted first, along the same paths as the gathering below, so that
    // the gathering starts only when its shapes fit the bound.
    CountPass count{cache, layers};
    if (!cache.counts.contains(name)) depth_first(cache, layout, start, count);
    if (!take_points(cache, count.added)) return kNoPolygons;
    GatherPass gather{cache, layers};
    depth_first(cache, layout, start, gather);
    return *gather.last;
}

std::optional<Polygon> polygon_from_points(std::span<const Point> points) {
    if (points.size() < 3) return std::nullopt;
    return close_rings(Ring(points.begin(), points.end()), {});
}

void OwnedPolygon::place(Ring& out) const {
    out.clear();
    out.reserve(ring->size() + 1);
    const double a = transform.rotation * kDegreesToRadians;
    const double c = std::cos(a), s = std::sin(a);
    const double tx = static_cast<double>(transform.x), ty = static_cast<double>(transform.y);
    for (const Point& p : *ring) {
        const double y = transform.mirror ? -p.y : p.y;
        out.push_back({(p.x * c - y * s + tx) * scale, (p.x * s + y * c + ty) * scale});
    }
    if (!(out.front() == out.back())) out.push_back(out.front());
}

Polygon OwnedPolygon::polygon() const {
    Polygon p;
    place(p.exterior);
    return p;
}

void transform_polygons(const CellPolygons& cell, const extract::InstanceTransform& t, double scale, uint64_t owner,
                        std::vector<OwnedPolygon>& out, CellPolygonCache& cache) {
    if (cell.empty()) return;
    uint64_t rings = 0;
    for (const auto& [layer, list] : cell.layers) rings += list.size();
    if (!take_points(cache, rings * kPlacedPolygonPoints)) return;
    // A placed point is the turned point offset, then scaled: both steps keep
    // the order of floats when the scale is positive, so a ring's rectangle
    // comes from its extremes under the turn, which many placements share.
    const double a = t.rotation * kDegreesToRadians;
    const double c = std::cos(a), s = std::sin(a);
    const bool ordered = scale > 0 && std::isfinite(scale) && std::isfinite(c) && std::isfinite(s);
    const double tx = static_cast<double>(t.x), ty = static_cast<double>(t.y);
    Ring placed;
    for (const auto& [layer, list] : cell.layers) {
        for (const Ring& ring : list) {
            if (ring.size() < 3) continue;
            OwnedPolygon p{&ring, t, scale, owner, layer, {}};
            const std::optional<Rect>* turned = nullptr;
            if (ordered && ring.size() >= kTurnedExtentPoints) {
                auto [it, fresh] = cache.turned.try_emplace({&ring, std::bit_cast<uint64_t>(t.rotation), t.mirror});
                if (fresh) it->second = turned_extent(ring, c, s, t.mirror);
                turned = &it->second;
            }
            if (turned && *turned) {
                const Rect& e = **turned;
                p.bbox = {(e.min_x + tx) * scale, (e.min_y + ty) * scale, (e.max_x + tx) * scale,
                          (e.max_y + ty) * scale};
            } else {
                p.place(placed);
                p.bbox = *bounding_rect(placed);
            }
            out.push_back(p);
        }
    }
}

const CellPolygons& drawn_polygons(CellPolygonCache& cache, const gds::GdsLayout& layout, std::string_view name,
                                   std::span<const LayerSpec> layers) {
    if (auto hit = cache.drawn.find(name); hit != cache.drawn.end()) return *hit->second;
    const gds::GdsStructure* structure = find_structure(cache, layout, name);
    if (!structure) return kNoPolygons;
    CellPolygons shapes;
    const GatherPass pass{cache, layers};
    for (const gds::GdsElement& element : structure->elements) {
        if (const auto* b = std::get_if<gds::GdsBoundary>(&element)) pass.boundary(shapes, *b);
    }
    auto stored = std::make_unique<const CellPolygons>(std::move(shapes));
    const CellPolygons& out = *stored;
    cache.drawn.emplace(std::string(name), std::move(stored));
    return out;
}

namespace {

size_t path_depth(std::string_view path) { return static_cast<size_t>(std::ranges::count(path, '~')) + 1; }

// The first `depth` "~" parts of `name`, or nothing when it has no more parts
// than that.
std::optional<std::string_view> leading_parts(std::string_view name, size_t depth) {
    size_t at = 0;
    for (size_t k = 0; k < depth; ++k) {
        at = name.find('~', k == 0 ? 0 : at + 1);
        if (at == std::string_view::npos) return std::nullopt;
    }
    return name.substr(0, at);
}

}  // namespace

void collect_owner_polygons(const OwnerWalk& walk, std::string_view cell_name, std::string_view prefix,
                            const extract::InstanceTransform& t, CellPolygonCache& cache,
                            std::vector<OwnedPolygon>& out) {
    // A flattened cell's own shapes wait for the first leaf after it: below
    // it, that leaf's reported name begins with the path the schematic gives
    // the cell (renaming follows the hierarchy level by level), which names
    // their owner; a cell with no leaf below keeps its layout path.
    struct Drawn {
        std::string path;
        const CellPolygons* shapes;
        extract::InstanceTransform transform;
    };
    std::vector<Drawn> waiting;
    auto settle = [&](std::string_view leaf, std::string_view reported) {
        for (const Drawn& d : waiting) {
            std::string_view path = d.path;
            if (leaf.size() > path.size() && leaf.starts_with(path) && leaf[path.size()] == '~') {
                path = leading_parts(reported, path_depth(d.path)).value_or(path);
            }
            const uint64_t owner = walk.owners.add_named(drawn_owner_name(path), {});
            transform_polygons(*d.shapes, d.transform, walk.dbu, owner, out, cache);
        }
        waiting.clear();
    };
    auto branch = [&](const extract::LeafInstance& b) {
        const CellPolygons& shapes = drawn_polygons(cache, walk.layout, b.cell, walk.layers);
        if (!shapes.empty()) waiting.push_back({b.name, &shapes, b.transform});
    };
    auto add = [&](const extract::LeafInstance& leaf) {
        auto renamed = walk.renames.find(leaf.name);
        const std::string& owner_name = renamed == walk.renames.end() ? leaf.name : renamed->second;
        if (!waiting.empty()) settle(leaf.name, owner_name);
        const std::optional<uint64_t> owner = walk.owners.owner_of(owner_name);
        if (!owner) return;
        const CellPolygons& shapes = collect_cell_polygons(cache, walk.layout, leaf.cell, walk.layers);
        transform_polygons(shapes, leaf.transform, walk.dbu, *owner, out, cache);
    };
    if (!walk.layout.cells.contains(std::string(cell_name))) return;
    const CellPolygons& own = drawn_polygons(cache, walk.layout, cell_name, walk.layers);
    if (!own.empty()) waiting.push_back({std::string(prefix), &own, t});
    const extract::LeafAction on_leaf = add, on_branch = branch;
    extract::flatten_instances(walk.layout, cell_name, prefix, t, walk.hierarchy, on_leaf, &on_branch);
    settle({}, {});
}

std::span<const Polygon> OwnerPolygons::of(size_t k) const {
    std::optional<std::vector<Polygon>>& made = unions[k];
    if (!made) {
        std::vector<Polygon> own;
        own.reserve(start[k + 1] - start[k]);
        for (uint32_t i = start[k]; i < start[k + 1]; ++i) own.push_back(placed[i]->polygon());
        made = union_all(std::move(own), {});
    }
    return *made;
}

OwnerPolygons group_polygons_by_owner(std::span<const OwnedPolygon* const> pieces) {
    // Pieces by owner, each owner's in list order, owners in the order of
    // their first piece: sorted, so that the work follows the pieces and not
    // the number of owners.
    std::vector<uint32_t> order(pieces.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto by_owner = [&](uint32_t i) { return std::pair(pieces[i]->owner, i); };
    if (!std::ranges::is_sorted(order, {}, by_owner)) std::ranges::sort(order, {}, by_owner);
    struct Run {
        uint32_t begin, end;  // in `order`; its first piece is order[begin]
    };
    std::vector<Run> runs;
    for (uint32_t k = 0; k < order.size(); ++k) {
        if (runs.empty() || pieces[order[runs.back().begin]]->owner != pieces[order[k]]->owner) runs.push_back({k, k});
        runs.back().end = k + 1;
    }
    auto first = [&](const Run& r) { return order[r.begin]; };
    if (!std::ranges::is_sorted(runs, {}, first)) std::ranges::sort(runs, {}, first);
    OwnerPolygons out;
    out.owners.reserve(runs.size());
    out.rects.reserve(runs.size());
    out.start.reserve(runs.size() + 1);
    out.placed.reserve(pieces.size());
    for (const Run& r : runs) {
        out.owners.push_back(pieces[order[r.begin]]->owner);
        out.start.push_back(static_cast<uint32_t>(out.placed.size()));
        std::optional<Rect> rect;
        for (uint32_t k = r.begin; k < r.end; ++k) {
            const OwnedPolygon* p = pieces[order[k]];
            out.placed.push_back(p);
            const Rect& b = p->bbox;
            if (!(std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) && std::isfinite(b.max_y))) {
                continue;  // a piece placed by a broken transform has no points the engine takes
            }
            rect = rect ? Rect{std::min(rect->min_x, b.min_x), std::min(rect->min_y, b.min_y),
                               std::max(rect->max_x, b.max_x), std::max(rect->max_y, b.max_y)}
                        : b;
        }
        out.rects.push_back(rect);
    }
    out.start.push_back(static_cast<uint32_t>(out.placed.size()));
    out.unions.resize(out.owners.size());
    return out;
}

OwnerPolygons group_polygons_by_owner(std::span<const OwnedPolygon> polygons, const LayerSpec& layer) {
    std::vector<const OwnedPolygon*> on_layer;
    for (const OwnedPolygon& p : polygons) {
        if (p.layer == layer) on_layer.push_back(&p);
    }
    return group_polygons_by_owner(on_layer);
}

}  // namespace zarvo::shorts
