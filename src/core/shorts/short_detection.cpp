#include "core/shorts/short_detection.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "core/gds/gds_layout.hpp"
#include "core/shorts/boolean_op.hpp"
#include "core/shorts/cell_polygons.hpp"
#include "core/shorts/owner_registry.hpp"
#include "core/shorts/touching_rects.hpp"
#include "core/shorts/union_find.hpp"

namespace zarvo::shorts {

namespace {

using lvs::GeometricShort;

// Port positions sorted by x, for the "near a port" question; sorted on the
// first question, since most runs ask none.
class PortIndex {
public:
    explicit PortIndex(const extract::PortLocationMap& locations) : locations_(locations) {}

    // Some port within `margin` of c on both axes, tested exactly; the
    // window over x only has to be wide enough to hold every such port.
    bool near(const Point& c, double margin) const {
        if (!(margin >= 0)) return false;
        if (!sorted_) sort();
        const double w = margin + (std::fabs(c.x) + margin) * 1e-12;
        auto it = std::ranges::lower_bound(ports_, c.x - w, {}, &Point::x);
        for (; it != ports_.end() && it->x <= c.x + w; ++it) {
            if (std::fabs(c.x - it->x) <= margin && std::fabs(c.y - it->y) <= margin) return true;
        }
        return false;
    }

private:
    void sort() const {
        const extract::PortLocationMap& locations = locations_;
        ports_.reserve(locations.size());
        for (const auto& [port, at] : locations) {
            // A NaN coordinate is never within the margin of anything.
            if (!std::isnan(at.x) && !std::isnan(at.y)) ports_.push_back({at.x, at.y});
        }
        std::ranges::sort(ports_, {}, [](const Point& p) { return std::pair(p.x, p.y); });
        sorted_ = true;
    }

    const extract::PortLocationMap& locations_;
    mutable std::vector<Point> ports_;
    mutable bool sorted_ = false;
};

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

// One layer's owners with their unioned polygons, in the order the owners'
// polygons were first gathered.
struct LayerOwners {
    static constexpr uint32_t kAbsent = UINT32_MAX;

    OwnerPolygons shapes;
    std::vector<uint32_t> position;  // by owner index: its place in shapes.owners, or kAbsent

    bool empty() const { return shapes.owners.empty(); }
    uint64_t owner(uint32_t k) const { return shapes.owners[k]; }
    bool has(uint64_t owner) const { return position[owner] != kAbsent; }
    uint32_t at(uint64_t owner) const { return position[owner]; }
    std::span<const Polygon> of(uint64_t owner) const { return shapes.of(position[owner]); }

    // The k-th owner's polygons as an intersection takes them: pieces that
    // only touch (left apart by the grouping) joined into one shape, so that
    // the pieces of an overlap do not depend on how the owner was drawn.
    // Joined on first use: most owners are never intersected.
    std::span<const Polygon> joined(uint32_t k) const {
        const std::span<const Polygon> own = shapes.of(k);
        if (own.size() < 2) return own;
        if (merged.empty()) merged.resize(shapes.owners.size());
        if (!merged[k]) merged[k] = merged_union(std::vector<Polygon>(own.begin(), own.end()));
        return *merged[k];
    }
    std::span<const Polygon> joined_of(uint64_t owner) const { return joined(position[owner]); }

    mutable std::vector<std::optional<std::vector<Polygon>>> merged;
};

// The per-layer owner maps, each built once per run whichever passes use it.
class OwnerLayers {
public:
    OwnerLayers(const std::vector<OwnedPolygon>& owned, uint64_t owner_count)
        : owned_(owned), owner_count_(owner_count) {}

    const LayerOwners& get(const LayerSpec& layer) {
        for (const auto& [l, owners] : built_) {
            if (l == layer) return *owners;
        }
        auto owners = std::make_unique<LayerOwners>();
        owners->shapes = group_polygons_by_owner(owned_, layer);
        const OwnerPolygons& grouped = owners->shapes;
        owners->position.assign(owner_count_, LayerOwners::kAbsent);
        for (size_t k = 0; k < grouped.owners.size(); ++k) owners->position[grouped.owners[k]] = static_cast<uint32_t>(k);
        return *built_.emplace_back(layer, std::move(owners)).second;
    }

private:
    const std::vector<OwnedPolygon>& owned_;
    uint64_t owner_count_;
    std::vector<std::pair<LayerSpec, std::unique_ptr<LayerOwners>>> built_;
};

// Owner indexes stay far below 2^32: a layout holds at most
// gds::kMaxLayoutInstances instances.
uint64_t pair_key(uint64_t lo, uint64_t hi) { return lo << 32 | hi; }

// Owners whose rectangles meet only along a side or at a corner (abutting
// pieces, joints at ports) overlap, if at all, within a line: no piece of
// theirs can reach the area threshold, so they are passed over before the
// exact tests.
bool may_share_area(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    return !a || !b || share_area(*a, *b);  // without a rectangle, nothing to judge by
}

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

std::vector<Ring> overlap_pieces(std::span<const Polygon> a, std::span<const Polygon> b) {
    return keep_significant_overlaps(boolean_op(a, b, BooleanOp::Intersect));
}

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
    for (const gds::CellInstance& inst : cell->second.instances) {
        const extract::InstanceTransform t = extract::transform_of(inst);
        if (!hierarchy.empty() && hierarchy.contains(gds::component_name(layout, inst.cell))) {
            collect_owner_polygons(walk, inst.cell, inst.name, t, cache, owned);
            continue;
        }
        auto renamed = renames.find(inst.name);
        const std::optional<uint64_t> owner = registry.owner_of(renamed == renames.end() ? inst.name : renamed->second);
        if (!owner) continue;
        transform_polygons(collect_cell_polygons(cache, layout, inst.cell, layers), t, layout.dbu, *owner, owned, cache);
    }

    const CellPolygons& drawn = drawn_polygons(cache, layout, *top, layers);
    if (drawn.empty()) return;
    const uint64_t owner = registry.add(kTopCellOwner, {});
    transform_polygons(drawn, extract::InstanceTransform{}, layout.dbu, owner, owned, cache);
}

// Pairs of owners on one short layer whose shapes overlap away from ports.
void short_layer_pass(const LayerOwners& g, const OwnerRegistry& registry, const PortIndex& ports, double margin,
                      PairSet& tested, std::vector<GeometricShort>& out) {
    struct Candidate {
        uint32_t first, second;  // positions in the layer's owner order, of the lower and the higher index
        uint64_t lo, hi;
    };
    std::vector<Candidate> candidates;
    for (auto [i, j] : touching_pairs(g.shapes.rects)) {
        if (!may_share_area(g.shapes.rects[i], g.shapes.rects[j])) continue;
        uint64_t a = g.owner(i), b = g.owner(j);
        if (a < b) {
            candidates.push_back({i, j, a, b});
        } else {
            candidates.push_back({j, i, b, a});
        }
    }
    // The order of a loop over the owners, then over the higher ones.
    std::ranges::sort(candidates, {}, [](const Candidate& c) { return std::pair(c.first, c.second); });
    for (const Candidate& c : candidates) {
        if (tested.contains(pair_key(c.lo, c.hi))) continue;
        if (!polygons_overlap(g.shapes.of(c.first), g.shapes.of(c.second))) continue;
        std::vector<Ring> rings = drop_near(overlap_pieces(g.joined(c.first), g.joined(c.second)), ports, margin);
        if (rings.empty()) continue;  // tried again on a later layer
        tested.insert(pair_key(c.lo, c.hi));
        out.push_back(make_short(registry, c.lo, c.hi, std::move(rings)));
    }
}

struct ConnectedOverlap {
    std::vector<Ring> pieces;
    uint64_t lo, hi;
};

// Pairs of owners whose shapes overlap across the pair's two layers, in
// either direction; both directions' pieces go into one record.
void connected_pass(const LayerOwners& g1, const LayerOwners& g2, const PortIndex& ports, double margin,
                    PairSet& tested, std::vector<ConnectedOverlap>& out) {
    struct Directions {
        bool lo_hi = false;  // lo on the first layer touches hi on the second
        bool hi_lo = false;
    };
    tsl::ordered_map<uint64_t, Directions, PairKeyHash> touching;
    for (auto [i, j] : touching_pairs(g1.shapes.rects, g2.shapes.rects)) {
        const uint64_t a = g1.owner(i), b = g2.owner(j);
        if (a == b || !may_share_area(g1.shapes.rects[i], g2.shapes.rects[j])) continue;
        const uint64_t lo = std::min(a, b), hi = std::max(a, b);
        if (tested.contains(pair_key(lo, hi))) continue;
        Directions& d = touching[pair_key(lo, hi)];
        (a == lo ? d.lo_hi : d.hi_lo) = true;
    }
    // A pair is decided where a loop over the first layer's owners, then
    // over the second's, meets it first: (lo, hi) or (hi, lo).
    struct Visit {
        std::pair<uint32_t, uint32_t> order;
        uint64_t a, b;  // a on the first layer
        Directions d;
    };
    std::vector<Visit> visits;
    visits.reserve(touching.size());
    for (const auto& [key, d] : touching) {
        const uint64_t lo = key >> 32, hi = key & 0xffffffffu;
        std::optional<Visit> v;
        if (g1.has(lo) && g2.has(hi)) v = Visit{{g1.at(lo), g2.at(hi)}, lo, hi, d};
        if (g1.has(hi) && g2.has(lo)) {
            Visit w{{g1.at(hi), g2.at(lo)}, hi, lo, d};
            if (!v || w.order < v->order) v = w;
        }
        visits.push_back(*v);
    }
    std::ranges::sort(visits, {}, &Visit::order);
    for (const Visit& v : visits) {
        const uint64_t lo = std::min(v.a, v.b), hi = std::max(v.a, v.b);
        const bool forward = v.a == lo ? v.d.lo_hi : v.d.hi_lo;   // a's first layer against b's second
        const bool backward = v.a == lo ? v.d.hi_lo : v.d.lo_hi;  // b's first layer against a's second
        std::vector<Ring> pieces;
        if (forward && polygons_overlap(g1.of(v.a), g2.of(v.b))) {
            pieces = overlap_pieces(g1.joined_of(v.a), g2.joined_of(v.b));
        }
        if (backward && g1.has(v.b) && g2.has(v.a) && polygons_overlap(g1.of(v.b), g2.of(v.a))) {
            std::vector<Ring> more = overlap_pieces(g1.joined_of(v.b), g2.joined_of(v.a));
            pieces.insert(pieces.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        pieces = drop_near(std::move(pieces), ports, margin);
        if (pieces.empty()) continue;
        tested.insert(pair_key(lo, hi));
        out.push_back({std::move(pieces), lo, hi});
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
    return drop_near(std::move(rings), PortIndex(port_locations), margin);
}

netlist::Result<std::vector<GeometricShort>> detect_shorts(
    const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist, std::span<const LayerSpec> short_layers,
    std::span<const LayerPair> connected_layers, const extract::PortLocationMap& port_locations, double port_margin,
    const extract::HierarchySet& hierarchy, const extract::ComponentPortTable& port_table,
    const std::unordered_map<std::string, std::string>& renames) {
    // A pair of one layer with itself connects nothing new.
    std::vector<LayerPair> pairs;
    for (const LayerPair& p : connected_layers) {
        if (p.first != p.second) pairs.push_back(p);
    }
    if (short_layers.empty() && pairs.empty()) return std::vector<GeometricShort>{};
    const std::vector<LayerSpec> layers = layer_set(short_layers, pairs);

    const InstanceCellPorts cell_ports = instance_cell_ports(layout, netlist, hierarchy, renames);
    OwnerRegistry registry = build_owner_registry(netlist, port_table, &cell_ports);
    CellPolygonCache cache;
    std::vector<OwnedPolygon> owned;
    gather(layout, registry, layers, hierarchy, renames, cache, owned);
    if (cache.too_large) {
        return std::unexpected(netlist::gds_error("the shapes on the layers checked for shorts expand past " +
                                                  std::to_string(kMaxGatheredPoints) + " points"));
    }
    std::vector<GeometricShort> result;
    if (owned.empty()) return result;

    const PortIndex ports(port_locations);
    OwnerLayers by_layer(owned, registry.size());
    PairSet short_tested;
    for (const LayerSpec& layer : short_layers) {
        const LayerOwners& g = by_layer.get(layer);
        if (!g.empty()) short_layer_pass(g, registry, ports, port_margin, short_tested, result);
    }
    PairSet connected_tested;
    std::vector<ConnectedOverlap> records;
    for (const LayerPair& p : pairs) {
        const LayerOwners& g1 = by_layer.get(p.first);
        const LayerOwners& g2 = by_layer.get(p.second);
        if (!g1.empty() && !g2.empty()) connected_pass(g1, g2, ports, port_margin, connected_tested, records);
    }
    group_connected(std::move(records), registry, result);
    return result;
}

}  // namespace zarvo::shorts
