#include "core/shorts/short_detection.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_set>

#include "core/gds/gds_layout.hpp"
#include "core/shorts/boolean_op.hpp"
#include "core/shorts/cell_polygons.hpp"
#include "core/shorts/owner_registry.hpp"
#include "core/shorts/touching_rects.hpp"
#include "core/shorts/union_find.hpp"
#include "netlist/expansion_limit.hpp"
#include "netlist/interrupt.hpp"
#include "netlist/memory_budget.hpp"

namespace zarvo::shorts {

namespace {

using lvs::GeometricShort;

// Port positions sorted by x, for the "near a port" question; gathered on
// the first question, since most runs ask none.
class PortIndex {
public:
    explicit PortIndex(std::function<std::vector<Point>()> source) : source_(std::move(source)) {}

    // Some port within `margin` of c on both axes, tested exactly; the
    // window over x only has to be wide enough to hold every such port.
    bool near(const Point& c, double margin) const {
        if (!(margin >= 0)) return false;
        if (source_) gather();
        const double w = margin + (std::fabs(c.x) + margin) * 1e-12;
        auto it = std::ranges::lower_bound(ports_, c.x - w, {}, &Point::x);
        for (; it != ports_.end() && it->x <= c.x + w; ++it) {
            if (std::fabs(c.x - it->x) <= margin && std::fabs(c.y - it->y) <= margin) return true;
        }
        return false;
    }

private:
    void gather() const {
        ports_ = source_();
        source_ = nullptr;
        // A NaN coordinate is never within the margin of anything.
        std::erase_if(ports_, [](const Point& p) { return std::isnan(p.x) || std::isnan(p.y); });
        std::ranges::sort(ports_, {}, [](const Point& p) { return std::pair(p.x, p.y); });
    }

    mutable std::function<std::vector<Point>()> source_;
    mutable std::vector<Point> ports_;
};

std::vector<Point> positions(const extract::PortLocationMap& locations) {
    std::vector<Point> out;
    out.reserve(locations.size());
    for (const auto& [port, at] : locations) out.push_back({at.x, at.y});
    return out;
}

// One position per instance port, the last where one is placed twice, as a
// map by name keeps them.
std::vector<Point> positions(const extract::PortPlaces& places) {
    std::vector<std::pair<uint64_t, uint32_t>> keyed;  // (instance, port), place
    keyed.reserve(places.size());
    for (uint32_t k = 0; k < places.size(); ++k) {
        keyed.emplace_back(uint64_t{places.instance[k]} << 32 | places.port[k], k);
    }
    std::ranges::sort(keyed);
    std::vector<Point> out;
    out.reserve(keyed.size());
    for (size_t k = 0; k < keyed.size(); ++k) {
        if (k + 1 < keyed.size() && keyed[k + 1].first == keyed[k].first) continue;
        const extract::PortLocation& at = places.location[keyed[k].second];
        out.push_back({at.x, at.y});
    }
    return out;
}

Point centre(const Ring& ring) {
    double sx = 0, sy = 0;
    for (const Point& p : ring) {
        sx += p.x;
        sy += p.y;
    }
    const double n = static_cast<double>(ring.size());
    return {sx / n, sy / n};
}

std::vector<Ring> drop_near(std::vector<Ring> rings, const PortIndex& ports, double margin) {
    std::erase_if(rings, [&](const Ring& r) { return ports.near(centre(r), margin); });
    return rings;
}

// The pieces of the list, each once, ascending.
std::vector<uint32_t> distinct(std::vector<uint32_t> pieces) {
    std::ranges::sort(pieces);
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
}

uint64_t points_hash(const Ring& ring) {
    uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the coordinates' bits
    for (const Point& p : ring) {
        for (double v : {p.x, p.y}) {
            h ^= std::bit_cast<uint64_t>(v);
            h *= 0x100000001b3ULL;
        }
    }
    return h;
}

// By piece: whether it repeats an earlier piece of its owner point for
// point (one shape stacked by references, say), adding nothing to the
// owner's region. Only pieces of equal rectangles are compared, by the hash
// of their placed points, then point for point.
std::vector<char> repeated_pieces(const OwnerPolygons& shapes, std::span<const Rect> rects) {
    std::vector<char> copy(rects.size(), 0);
    std::vector<uint32_t> order;
    std::vector<std::pair<uint64_t, uint32_t>> hashed;
    std::vector<uint32_t> kept;
    Ring a, b;
    auto box = [&](uint32_t i) {
        const Rect& r = rects[i];
        return std::tuple(r.min_x, r.min_y, r.max_x, r.max_y);
    };
    for (uint32_t k = 0; k < shapes.owners.size(); ++k) {
        const uint32_t first = shapes.start[k], end = shapes.start[k + 1];
        if (end - first < 2) continue;
        order.clear();
        for (uint32_t i = first; i < end; ++i) {
            const Rect& r = rects[i];
            if (std::isfinite(r.min_x) && std::isfinite(r.min_y) && std::isfinite(r.max_x) && std::isfinite(r.max_y)) {
                order.push_back(i);
            }
        }
        std::ranges::sort(order, {}, [&](uint32_t i) { return std::pair(box(i), i); });
        for (size_t run = 0; run < order.size();) {
            size_t run_end = run + 1;
            while (run_end < order.size() && box(order[run_end]) == box(order[run])) ++run_end;
            if (run_end - run > 1) {
                hashed.clear();
                for (size_t m = run; m < run_end; ++m) {
                    shapes.placed[order[m]]->place(a);
                    hashed.emplace_back(points_hash(a), order[m]);
                }
                std::ranges::sort(hashed);
                for (size_t m = 0; m < hashed.size();) {
                    kept.clear();
                    size_t same = m;
                    for (; same < hashed.size() && hashed[same].first == hashed[m].first; ++same) {
                        const uint32_t i = hashed[same].second;
                        shapes.placed[i]->place(a);
                        bool repeated = false;
                        for (uint32_t j : kept) {
                            shapes.placed[j]->place(b);
                            if ((repeated = a == b)) break;
                        }
                        if (repeated) {
                            copy[i] = 1;
                        } else {
                            kept.push_back(i);
                        }
                    }
                    m = same;
                }
            }
            run = run_end;
        }
    }
    return copy;
}

// One layer's pieces grouped by owner (owners in the order their first
// piece was gathered), with each piece's rectangle and owner for the pair
// search. Nothing is merged: an owner's own pieces are only ever
// intersected, a few at a time, with another owner's.
struct LayerPieces {
    OwnerPolygons shapes;
    std::vector<Rect> rects;       // by piece (its place in shapes.placed)
    std::vector<uint32_t> owner;   // by piece: its owner's index
    std::vector<uint32_t> place;   // by piece: its owner's place in shapes.owners
    std::vector<char> copy;        // by piece: it repeats an earlier piece of its owner
    std::vector<std::pair<uint64_t, uint32_t>> by_owner;  // (owner index, place), sorted
    mutable std::unique_ptr<TouchIndex> index;  // over rects, made when an owner of many pieces needs it

    // Owners with no more pieces than this are searched piece by piece.
    static constexpr uint32_t kFewPieces = 32;

    explicit LayerPieces(std::span<const OwnedPolygon* const> pieces) : shapes(group_polygons_by_owner(pieces)) {
        rects.reserve(shapes.placed.size());
        owner.reserve(shapes.placed.size());
        place.reserve(shapes.placed.size());
        by_owner.reserve(shapes.owners.size());
        for (uint32_t k = 0; k < shapes.owners.size(); ++k) {
            by_owner.emplace_back(shapes.owners[k], k);
            for (uint32_t i = shapes.start[k]; i < shapes.start[k + 1]; ++i) {
                rects.push_back(shapes.placed[i]->bbox);
                owner.push_back(static_cast<uint32_t>(shapes.owners[k]));
                place.push_back(k);
            }
        }
        std::ranges::sort(by_owner);
        copy = repeated_pieces(shapes, rects);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (uint32_t i = 0; i < rects.size(); ++i) {
            if (copy[i]) rects[i] = {nan, nan, nan, nan};  // left out of every search
        }
    }

    bool empty() const { return shapes.owners.empty(); }
    std::optional<uint32_t> at(uint64_t o) const {
        auto it = std::ranges::lower_bound(by_owner, std::pair<uint64_t, uint32_t>(o, 0));
        if (it == by_owner.end() || it->first != o) return std::nullopt;
        return it->second;
    }
    // The pieces and every other piece of their owner whose rectangle meets
    // one of theirs: all that can cut or cover their edges where they are.
    std::vector<uint32_t> with_neighbours(std::vector<uint32_t> pieces, SearchBudget& budget) const {
        pieces = distinct(std::move(pieces));
        const uint32_t k = place[pieces.front()];
        const uint32_t first = shapes.start[k], end = shapes.start[k + 1];
        if (end - first == pieces.size()) return pieces;
        std::vector<uint32_t> out = pieces;
        if (end - first <= kFewPieces) {
            budget.take(uint64_t{end - first} * pieces.size());
            for (uint32_t j = first; j < end; ++j) {
                if (copy[j]) continue;
                for (uint32_t i : pieces) {
                    if (!strictly_separated(rects[i], rects[j])) {
                        out.push_back(j);
                        break;
                    }
                }
            }
        } else {
            if (!index) index = std::make_unique<TouchIndex>(rects);
            for (uint32_t i : pieces) {
                for (uint32_t j : index->touching(rects[i], budget)) {
                    if (j >= first && j < end) out.push_back(j);
                }
            }
        }
        return distinct(std::move(out));
    }

    // The placed pieces, made now: only pieces near another owner's ever are.
    std::vector<Polygon> polygons(std::span<const uint32_t> pieces) const {
        std::vector<Polygon> out;
        out.reserve(pieces.size());
        for (uint32_t i : pieces) out.push_back(shapes.placed[i]->polygon());
        return out;
    }
};

// The per-layer pieces, each layer's built once per run whichever passes use it.
class PiecesByLayer {
public:
    explicit PiecesByLayer(const std::vector<OwnedPolygon>& owned) {
        for (const OwnedPolygon& p : owned) {
            auto [it, added] = bucket_.try_emplace(layer_key(p.layer), std::vector<const OwnedPolygon*>{});
            it->second.push_back(&p);
        }
    }

    const LayerPieces& get(const LayerSpec& layer) {
        const uint64_t key = layer_key(layer);
        if (auto it = built_.find(key); it != built_.end()) return *it->second;
        static const std::vector<const OwnedPolygon*> kNone;
        auto pieces = bucket_.find(key);
        auto built = std::make_unique<LayerPieces>(pieces == bucket_.end() ? kNone : pieces->second);
        return *built_.emplace(key, std::move(built)).first->second;
    }

private:
    std::unordered_map<uint64_t, std::vector<const OwnedPolygon*>> bucket_;
    std::unordered_map<uint64_t, std::unique_ptr<LayerPieces>> built_;
};

Rect cover(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (!a) return b.value_or(Rect{});
    if (!b) return *a;
    return {std::min(a->min_x, b->min_x), std::min(a->min_y, b->min_y), std::max(a->max_x, b->max_x),
            std::max(a->max_y, b->max_y)};
}

// One owner's side of an overlap as the engine takes it: its pieces that
// share area with the other owner's, merged as the owner's whole region
// would be (on the grid of its whole extent, and not at all when the owner
// is one simple piece), so that the overlap comes out as it would from the
// two whole regions; with the extent of that region.
struct Side {
    std::vector<Polygon> region;
    Rect extent;
};

Side side_of(const LayerPieces& g, uint32_t place, std::vector<uint32_t> pieces, SearchBudget& budget) {
    std::vector<Polygon> polygons = g.polygons(g.with_neighbours(std::move(pieces), budget));
    const Rect& whole = *g.shapes.rects[place];  // present: the pieces have area
    if (g.shapes.start[place + 1] - g.shapes.start[place] == 1 && simple_ring(polygons.front().exterior)) {
        return {std::move(polygons), whole};
    }
    return {union_on_grid(polygons, whole), rounded_to_grid(whole)};
}

// The pairs (pieces_a[k], pieces_b[k]) whose shapes overlap or touch, by
// the exact test, which costs far less than the engine: the others add
// nothing to the overlap.
void keep_meeting(const LayerPieces& ga, std::vector<uint32_t>& pieces_a, const LayerPieces& gb,
                  std::vector<uint32_t>& pieces_b) {
    const std::vector<uint32_t> a = distinct(pieces_a), b = distinct(pieces_b);
    const std::vector<Polygon> made_a = ga.polygons(a), made_b = gb.polygons(b);
    auto made = [](const std::vector<uint32_t>& list, const std::vector<Polygon>& polygons, uint32_t piece) {
        return std::span(&polygons[std::ranges::lower_bound(list, piece) - list.begin()], 1);
    };
    size_t kept = 0;
    for (size_t k = 0; k < pieces_a.size(); ++k) {
        if (!polygons_overlap(made(a, made_a, pieces_a[k]), made(b, made_b, pieces_b[k]))) continue;
        pieces_a[kept] = pieces_a[k];
        pieces_b[kept] = pieces_b[k];
        ++kept;
    }
    pieces_a.resize(kept);
    pieces_b.resize(kept);
}

// The overlap of two owners' pieces on one or two layers, given as pairs of
// pieces whose rectangles share area: the overlap of the two owners' whole
// regions, found from the pieces that meet.
std::vector<Ring> overlap_pieces(const LayerPieces& ga, uint32_t place_a, std::vector<uint32_t> pieces_a,
                                 const LayerPieces& gb, uint32_t place_b, std::vector<uint32_t> pieces_b,
                                 SearchBudget& budget) {
    keep_meeting(ga, pieces_a, gb, pieces_b);
    if (pieces_a.empty()) return {};
    const Side a = side_of(ga, place_a, std::move(pieces_a), budget);
    const Side b = side_of(gb, place_b, std::move(pieces_b), budget);
    if (budget.spent) return {};
    return significant_overlaps_on_grid(a.region, b.region, cover(a.extent, b.extent), kMinOverlapArea);
}

// Owner indexes stay far below 2^32: a layout holds at most
// gds::kMaxLayoutInstances instances.
uint64_t pair_key(uint64_t lo, uint64_t hi) { return lo << 32 | hi; }

// Pair keys differ mostly in their high half, which hash tables that take
// the low bits would ignore: mix all of them in (splitmix64's finaliser).
struct PairKeyHash {
    size_t operator()(uint64_t k) const noexcept {
        k ^= k >> 30;
        k *= 0xbf58476d1ce4e5b9ULL;
        k ^= k >> 27;
        k *= 0x94d049bb133111ebULL;
        return k ^ (k >> 31);
    }
};
using PairSet = std::unordered_set<uint64_t, PairKeyHash>;

GeometricShort make_short(const OwnerRegistry& r, uint64_t a, uint64_t b, std::vector<Ring> pieces,
                          std::vector<std::string> through = {}) {
    return GeometricShort{std::string(r.names[a]), std::string(r.names[b]), std::move(pieces), r.owned_members(a),
                          r.owned_members(b), std::move(through)};
}

// The owners' polygons: top-cell instances (flattened ones through the
// hierarchy), then the top cell's own shapes under an owner of their own.
void gather(const gds::GdsLayout& layout, OwnerRegistry& registry, std::span<const LayerSpec> layers,
            const extract::HierarchySet& hierarchy, const std::unordered_map<std::string, std::string>& renames,
            CellPolygonCache& cache, std::vector<OwnedPolygon>& owned) {
    const auto top = gds::find_top_cell(layout);
    if (!top) return;
    const auto cell = layout.cells.find(*top);
    if (cell == layout.cells.end()) return;
    const OwnerWalk walk{layout, hierarchy, renames, registry, layers, layout.dbu};
    owned.reserve(cell->second.instances.size() * layers.size());  // a shape per layer is common
    // The top cell's instances mostly come in the netlist's order: the place
    // after the last one found is tried before the name is looked up.
    size_t next = 0;
    auto owner_of = [&](const std::string& name) -> std::optional<uint64_t> {
        if (!registry.netlist) return registry.owner_of(name);
        const auto& instances = registry.netlist->instances;
        if (next < instances.size() && (instances.begin() + next)->first == name) {
            return registry.instance_owner[next++];
        }
        auto it = instances.find(name);
        if (it == instances.end()) return registry.owner_of(name);
        next = static_cast<size_t>(it - instances.begin()) + 1;
        return registry.instance_owner[next - 1];
    };
    netlist::SparseInterruptCheck stop;  // a stopped call does not use what is gathered
    for (const gds::CellInstance& inst : cell->second.instances) {
        if (stop()) return;
        const extract::InstanceTransform t = extract::transform_of(inst);
        if (!hierarchy.empty() && hierarchy.contains(gds::component_name(layout, inst.cell))) {
            collect_owner_polygons(walk, inst.cell, inst.name, t, cache, owned);
            continue;
        }
        auto renamed = renames.find(inst.name);
        const std::optional<uint64_t> owner = owner_of(renamed == renames.end() ? inst.name : renamed->second);
        if (!owner) continue;
        transform_polygons(collect_cell_polygons(cache, layout, inst.cell, layers), t, layout.dbu, *owner, owned, cache);
    }

    const CellPolygons& drawn = drawn_polygons(cache, layout, *top, layers);
    if (drawn.empty()) return;
    const uint64_t owner = registry.add(kTopCellOwner, {});
    transform_polygons(drawn, extract::InstanceTransform{}, layout.dbu, owner, owned, cache);
}

// The memory the shorts of a run may take. Before a pass computes any
// overlap it knows the owner pairs whose pieces' rectangles share area, each
// a possible short: when those would pass the memory there is, the run is
// refused at once; the records made are counted as they come.
struct ShortMemory {
    uint64_t memory = netlist::memory_budget();
    uint64_t budget = std::min(memory, kMaxShortsBytes);
    uint64_t used = 0;
    std::optional<uint64_t> refused_pairs;  // the pairs that would have passed it

    bool admits(uint64_t pairs) {
        if (refused_pairs) return false;
        if (netlist::saturating_add(used, netlist::saturating_mul(pairs, kShortBytes)) <= budget) return true;
        refused_pairs = pairs + used / kShortBytes;
        return false;
    }
    // A record made: what it costs beyond kShortBytes, its points' share.
    bool take(const std::vector<Ring>& rings) {
        uint64_t points = 0;
        for (const Ring& r : rings) points += r.size();
        used = netlist::saturating_add(used, netlist::saturating_add(kShortBytes, netlist::saturating_mul(points, kShortPointBytes)));
        if (used <= budget) return true;
        refused_pairs = used / kShortBytes;
        return false;
    }
};

// Pairs of owners on one short layer whose shapes overlap away from ports:
// the pairs of pieces of different owners whose rectangles share area,
// gathered per pair of owners and decided in the order of a loop over the
// owners, then over the higher ones.
void short_layer_pass(const LayerPieces& g, const OwnerRegistry& registry, const PortIndex& ports, double margin,
                      PairSet& tested, SearchBudget& budget, ShortMemory& memory, std::vector<GeometricShort>& out) {
    struct Hit {
        uint32_t first, second;  // places of the lower and the higher owner index
        uint32_t lo_piece, hi_piece;
        auto key() const { return std::pair(first, second); }
    };
    std::vector<Hit> hits;
    for (auto [i, j] : area_pairs_across(g.rects, g.owner, budget)) {
        if (g.owner[i] < g.owner[j]) {
            hits.push_back({g.place[i], g.place[j], i, j});
        } else {
            hits.push_back({g.place[j], g.place[i], j, i});
        }
    }
    std::ranges::sort(hits, {}, &Hit::key);
    uint64_t candidates = 0;
    for (size_t k = 0; k < hits.size(); ++k) {
        if (k > 0 && hits[k].key() == hits[k - 1].key()) continue;
        if (!tested.contains(pair_key(g.shapes.owners[hits[k].first], g.shapes.owners[hits[k].second]))) ++candidates;
    }
    if (!memory.admits(candidates)) return;
    netlist::SparseInterruptCheck stop;  // a stopped call does not use what is found
    for (size_t k = 0; k < hits.size() && !stop();) {
        const Hit& h = hits[k];
        size_t end = k;
        std::vector<uint32_t> lo_pieces, hi_pieces;
        for (; end < hits.size() && hits[end].key() == h.key(); ++end) {
            lo_pieces.push_back(hits[end].lo_piece);
            hi_pieces.push_back(hits[end].hi_piece);
        }
        k = end;
        const uint64_t lo = g.shapes.owners[h.first], hi = g.shapes.owners[h.second];
        if (tested.contains(pair_key(lo, hi))) continue;
        std::vector<Ring> rings = drop_near(
            overlap_pieces(g, h.first, std::move(lo_pieces), g, h.second, std::move(hi_pieces), budget), ports, margin);
        if (rings.empty()) continue;  // tried again on a later layer
        if (!memory.take(rings)) return;
        tested.insert(pair_key(lo, hi));
        out.push_back(make_short(registry, lo, hi, std::move(rings)));
    }
}

struct ConnectedOverlap {
    std::vector<Ring> pieces;
    uint64_t lo, hi;
};

// Pairs of owners whose shapes overlap across the pair's two layers, in
// either direction; both directions' pieces go into one record.
void connected_pass(const LayerPieces& g1, const LayerPieces& g2, const PortIndex& ports, double margin,
                    PairSet& tested, SearchBudget& budget, ShortMemory& memory, std::vector<ConnectedOverlap>& out) {
    struct Hit {
        uint64_t lo, hi;
        bool backward;  // hi on the first layer, lo on the second
        uint32_t first_piece, second_piece;  // on the first layer, on the second
        auto key() const { return std::pair(lo, hi); }
    };
    std::vector<Hit> hits;
    for (auto [i, j] : area_pairs_across(g1.rects, g1.owner, g2.rects, g2.owner, budget)) {
        const uint64_t a = g1.owner[i], b = g2.owner[j];
        const uint64_t lo = std::min(a, b), hi = std::max(a, b);
        if (tested.contains(pair_key(lo, hi))) continue;
        hits.push_back({lo, hi, a != lo, i, j});
    }
    std::ranges::sort(hits, {}, &Hit::key);
    // A pair is decided where a loop over the first layer's owners, then
    // over the second's, meets it first: (lo, hi) or (hi, lo).
    struct Visit {
        std::pair<uint32_t, uint32_t> order;
        uint64_t a, b;  // a on the first layer
        size_t begin, end;  // its hits
    };
    std::vector<Visit> visits;
    for (size_t k = 0; k < hits.size();) {
        size_t end = k;
        while (end < hits.size() && hits[end].key() == hits[k].key()) ++end;
        const uint64_t lo = hits[k].lo, hi = hits[k].hi;
        std::optional<Visit> v;
        const auto lo1 = g1.at(lo), hi2 = g2.at(hi), hi1 = g1.at(hi), lo2 = g2.at(lo);
        if (lo1 && hi2) v = Visit{{*lo1, *hi2}, lo, hi, k, end};
        if (hi1 && lo2) {
            Visit w{{*hi1, *lo2}, hi, lo, k, end};
            if (!v || w.order < v->order) v = w;
        }
        visits.push_back(*v);
        k = end;
    }
    std::ranges::sort(visits, {}, &Visit::order);
    if (!memory.admits(visits.size())) return;
    netlist::SparseInterruptCheck stop;  // a stopped call does not use what is found
    for (const Visit& v : visits) {
        if (stop()) return;
        const uint64_t lo = std::min(v.a, v.b), hi = std::max(v.a, v.b);
        // The a-on-the-first-layer direction, then the other.
        std::vector<uint32_t> pieces[2][2];  // [direction][layer]
        for (size_t k = v.begin; k < v.end; ++k) {
            const Hit& h = hits[k];
            const int direction = h.backward == (v.a == lo) ? 1 : 0;
            pieces[direction][0].push_back(h.first_piece);
            pieces[direction][1].push_back(h.second_piece);
        }
        std::vector<Ring> rings;
        for (int d = 0; d < 2; ++d) {
            if (pieces[d][0].empty()) continue;
            const uint64_t on_first = d == 0 ? v.a : v.b, on_second = d == 0 ? v.b : v.a;
            std::vector<Ring> more = overlap_pieces(g1, *g1.at(on_first), std::move(pieces[d][0]), g2,
                                                    *g2.at(on_second), std::move(pieces[d][1]), budget);
            rings.insert(rings.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        rings = drop_near(std::move(rings), ports, margin);
        if (rings.empty()) continue;
        if (!memory.take(rings)) return;
        tested.insert(pair_key(lo, hi));
        out.push_back({std::move(rings), lo, hi});
    }
}

// Overlaps that share owners form one group; a group joining two or more
// owners with members reports each pair of them once, with all the group's
// pieces and the member-less owners it passes through.
void group_connected(std::vector<ConnectedOverlap> records, const OwnerRegistry& registry,
                     std::vector<GeometricShort>& out) {
    if (records.empty()) return;
    UnionFind sets(registry.size());
    for (const ConnectedOverlap& r : records) sets.unite(r.lo, r.hi);
    struct Group {
        std::vector<uint64_t> owners;  // first found first
        std::unordered_set<uint64_t> seen;
        std::vector<size_t> records;
    };
    tsl::ordered_map<uint64_t, Group> groups;
    for (size_t k = 0; k < records.size(); ++k) {
        Group& g = groups[sets.find(records[k].lo)];
        for (uint64_t owner : {records[k].lo, records[k].hi}) {
            if (g.seen.insert(owner).second) g.owners.push_back(owner);
        }
        g.records.push_back(k);
    }
    for (const auto& [root, g] : groups) {
        std::vector<uint64_t> with_members;
        std::vector<std::string> through;
        for (uint64_t owner : g.owners) {
            if (registry.members(owner).empty()) {
                through.emplace_back(registry.names[owner]);
            } else {
                with_members.push_back(owner);
            }
        }
        if (with_members.size() < 2) {
            for (size_t k : g.records) {
                out.push_back(make_short(registry, records[k].lo, records[k].hi, std::move(records[k].pieces)));
            }
            continue;
        }
        std::vector<Ring> all;
        for (size_t k : g.records) all.insert(all.end(), records[k].pieces.begin(), records[k].pieces.end());
        for (size_t i = 0; i < with_members.size(); ++i) {
            for (size_t j = i + 1; j < with_members.size(); ++j) {
                out.push_back(make_short(registry, with_members[i], with_members[j], all, through));
            }
        }
    }
}

}  // namespace

std::vector<Ring> keep_significant_overlaps(std::span<const Polygon> pieces) {
    std::vector<Ring> out;
    for (const Polygon& piece : pieces) {
        double area = std::fabs(ring_signed_area(piece.exterior));
        if (!piece.interiors.empty()) {
            double holes = 0;
            for (const Ring& hole : piece.interiors) holes += std::fabs(ring_signed_area(hole));
            area = std::fabs(area - holes);
        }
        if (area >= kMinOverlapArea) out.push_back(piece.exterior);
    }
    return out;
}

std::vector<Ring> drop_near_ports(std::vector<Ring> rings, const extract::PortLocationMap& port_locations,
                                  double margin) {
    return drop_near(std::move(rings), PortIndex([&] { return positions(port_locations); }), margin);
}

namespace {

std::unexpected<netlist::CoreError> piled_up() {
    return std::unexpected(netlist::gds_error(
        "the shapes on the layers checked for shorts pile up too densely to test: their rectangles meet in more than " +
        std::to_string(kMaxRectangleTests) + " pairs"));
}

}  // namespace

namespace {

netlist::Result<std::vector<GeometricShort>> detect(
    const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist, std::span<const LayerSpec> short_layers,
    std::span<const LayerPair> connected_layers, std::function<std::vector<Point>()> port_positions,
    double port_margin, const extract::HierarchySet& hierarchy, const extract::ComponentPortTable& port_table,
    const std::unordered_map<std::string, std::string>& renames) {
    // A pair of one layer with itself connects nothing new.
    std::vector<LayerPair> pairs;
    for (const LayerPair& p : connected_layers) {
        if (p.first != p.second) pairs.push_back(p);
    }
    if (short_layers.empty() && pairs.empty()) return std::vector<GeometricShort>{};
    const std::vector<LayerSpec> layers = layer_set(short_layers, pairs);

    const InstanceCellPorts cell_ports = instance_cell_ports(layout, netlist, hierarchy, renames);
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    OwnerRegistry registry = build_owner_registry(netlist, port_table, &cell_ports);
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    CellPolygonCache cache;
    std::vector<OwnedPolygon> owned;
    gather(layout, registry, layers, hierarchy, renames, cache, owned);
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    if (cache.too_large) {
        return std::unexpected(netlist::gds_error("the shapes on the layers checked for shorts expand past " +
                                                  std::to_string(kMaxGatheredPoints) + " points"));
    }
    std::vector<GeometricShort> result;
    if (owned.empty()) return result;

    const PortIndex ports(std::move(port_positions));
    PiecesByLayer by_layer(owned);
    if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    // A layer or pair met again finds nothing new: every owner pair it gave a
    // record for is tested, and the others give none again.
    std::unordered_set<uint64_t> seen_layers;
    SearchBudget budget{kMaxRectangleTests};
    ShortMemory memory;
    PairSet short_tested;
    for (const LayerSpec& layer : short_layers) {
        if (!seen_layers.insert(layer_key(layer)).second) continue;
        const LayerPieces& g = by_layer.get(layer);
        if (!g.empty()) short_layer_pass(g, registry, ports, port_margin, short_tested, budget, memory, result);
        if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    }
    std::set<std::pair<uint64_t, uint64_t>> seen_pairs;
    PairSet connected_tested;
    std::vector<ConnectedOverlap> records;
    for (const LayerPair& p : pairs) {
        const uint64_t k1 = layer_key(p.first), k2 = layer_key(p.second);
        if (seen_pairs.contains({k2, k1}) || !seen_pairs.insert({k1, k2}).second) continue;
        const LayerPieces& g1 = by_layer.get(p.first);
        const LayerPieces& g2 = by_layer.get(p.second);
        if (!g1.empty() && !g2.empty()) {
            connected_pass(g1, g2, ports, port_margin, connected_tested, budget, memory, records);
        }
        if (auto stop = netlist::interruption()) return std::unexpected(std::move(*stop));
    }
    if (budget.spent) return piled_up();
    if (memory.refused_pairs) {
        const uint64_t bytes = netlist::saturating_mul(*memory.refused_pairs, kShortBytes);
        return std::unexpected(netlist::gds_error(
            "the shapes on the layers checked for shorts overlap in as many as " + std::to_string(*memory.refused_pairs) +
            " pairs of owners, whose shorts would take about " + netlist::byte_size_text(bytes) +
            " of memory, more than the " + netlist::byte_size_text(memory.budget) +
            (memory.budget < memory.memory ? " the shorts of one run may take" : " there is")));
    }
    group_connected(std::move(records), registry, result);
    return result;
}

}  // namespace

netlist::Result<std::vector<GeometricShort>> detect_shorts(
    const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist, std::span<const LayerSpec> short_layers,
    std::span<const LayerPair> connected_layers, const extract::PortLocationMap& port_locations, double port_margin,
    const extract::HierarchySet& hierarchy, const extract::ComponentPortTable& port_table,
    const std::unordered_map<std::string, std::string>& renames) {
    return detect(layout, netlist, short_layers, connected_layers, [&] { return positions(port_locations); },
                  port_margin, hierarchy, port_table, renames);
}

netlist::Result<std::vector<GeometricShort>> detect_shorts(
    const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist, std::span<const LayerSpec> short_layers,
    std::span<const LayerPair> connected_layers, const extract::PortPlaces& port_places, double port_margin,
    const extract::HierarchySet& hierarchy, const extract::ComponentPortTable& port_table,
    const std::unordered_map<std::string, std::string>& renames) {
    return detect(layout, netlist, short_layers, connected_layers, [&] { return positions(port_places); },
                  port_margin, hierarchy, port_table, renames);
}

}  // namespace zarvo::shorts
