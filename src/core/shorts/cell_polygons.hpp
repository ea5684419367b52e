// The shapes drawn on a few chosen layers, read out of the GDSII library a
// loaded layout keeps: per structure through its references, in database
// units (with a cache for one run), and placed into top-cell micrometres
// with the owner they belong to.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/extract/flatten_instances.hpp"
#include "core/extract/instance_transform.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/lvs/port_counts.hpp"
#include "core/shorts/layer_spec.hpp"
#include "core/shorts/owner_registry.hpp"
#include "core/shorts/polygon.hpp"
#include "netlist/hash_combine.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::shorts {

// A BOUNDARY is on a layer when its LAYER and DATATYPE, read unsigned (0 to
// 65535, as GDS tools show them), equal the two numbers.
inline bool on_layer(const gds::GdsBoundary& b, const LayerSpec& layer) {
    return b.layer == layer.layer && b.datatype == layer.datatype;
}

// One structure's rings per requested layer: the XY points of each BOUNDARY
// as stored (closing point included), in the structure's frame and database
// units. Layers come in the order their first ring was found; a layer is
// present only with at least one ring.
struct CellPolygons {
    std::vector<std::pair<LayerSpec, std::vector<Ring>>> layers;

    bool empty() const { return layers.empty(); }
    std::vector<Ring>& rings_of(const LayerSpec& layer);  // added when absent
};

// Shapes past this many points in one run are refused: a few references
// nested a few dozen levels deep can ask for billions of shapes. A point
// costs 16 bytes (about 25 with its ring) and every gathered structure holds
// the shapes of all it references. A placed polygon holds no points of its
// own (its cell's ring and its placement) and counts as the points its
// record takes. So a run stays within a few gigabytes, while a chip of a
// million instances takes some millions.
inline constexpr uint64_t kMaxGatheredPoints = 100'000'000;

// What one shorts run or one derivation of equivalent ports has gathered,
// always for the same layer list. A structure reached again below itself
// (a hierarchy that references itself) is not entered again, the rule the
// extraction's flattening follows; its shapes are kept as first gathered.
// Rings of at least this many points keep their extent under each turn they
// are placed with (see transform_polygons).
inline constexpr size_t kTurnedExtentPoints = 16;

struct CellPolygonCache {
    std::unordered_map<std::string, std::unique_ptr<const CellPolygons>, lvs::TextHash, std::equal_to<>> cells;
    std::unordered_map<std::string_view, const gds::GdsStructure*> structures;  // first of each name
    std::unordered_map<std::string, uint64_t, lvs::TextHash, std::equal_to<>> counts;  // points per structure
    // What each structure draws itself, without its references: the shapes
    // of flattened cells, which belong to no instance.
    std::unordered_map<std::string, std::unique_ptr<const CellPolygons>, lvs::TextHash, std::equal_to<>> drawn;
    bool indexed = false;
    uint64_t points = 0;      // gathered so far, cached and placed
    bool too_large = false;   // kMaxGatheredPoints was passed; gathering stopped
    std::deque<CellPolygons> kept;  // other shapes that placed polygons point into

    // A ring under one turn (rotation bits, reflection): where its points go
    // before the offset, when all are finite.
    struct Turn {
        const Ring* ring;
        uint64_t rotation;
        bool mirror;
        bool operator==(const Turn&) const = default;
    };
    struct TurnHash {
        size_t operator()(const Turn& t) const noexcept {
            return netlist::hash_combine(std::hash<const void*>{}(t.ring), std::hash<uint64_t>{}(t.rotation * 2 + t.mirror));
        }
    };
    std::unordered_map<Turn, std::optional<Rect>, TurnHash> turned;

    const CellPolygons& keep(CellPolygons shapes) { return kept.emplace_back(std::move(shapes)); }
};

// The shapes of the structure named `name` and of everything it references
// through SREF and AREF elements (reflected, rotated and offset by each
// reference, an array's elements placed as the layout's cells place them,
// never magnified). A name the library lacks gives an empty result and is
// not cached. The result lives in the cache.
const CellPolygons& collect_cell_polygons(CellPolygonCache& cache, const gds::GdsLayout& layout,
                                          std::string_view name, std::span<const LayerSpec> layers);

// The BOUNDARY elements of the first structure named `name` itself, on the
// layers, in element order: no reference is followed. The result lives in
// the cache; a name the library lacks gives an empty one.
const CellPolygons& drawn_polygons(CellPolygonCache& cache, const gds::GdsLayout& layout, std::string_view name,
                                   std::span<const LayerSpec> layers);

// The points, closed, as a polygon without holes; nothing for fewer than 3.
std::optional<Polygon> polygon_from_points(std::span<const Point> points);

// One polygon placed in top-cell micrometres, without holes, with its owner
// index: a ring of a gathered cell (which the run's cache keeps) and the
// placement that puts it there. Its points are made when they are asked
// for, since most placed polygons are never looked at again.
struct OwnedPolygon {
    const Ring* ring = nullptr;  // database units, as gathered
    extract::InstanceTransform transform;
    double scale = 1.0;
    uint64_t owner = 0;
    LayerSpec layer;
    Rect bbox;  // of the placed, closed ring

    // The placed points, closed, into `out` (cleared first).
    void place(Ring& out) const;
    Polygon polygon() const;
};

// What a placed polygon counts for against kMaxGatheredPoints.
inline constexpr uint64_t kPlacedPolygonPoints = (sizeof(OwnedPolygon) + sizeof(Point) - 1) / sizeof(Point);

// Appends every ring of at least 3 points, mirrored, rotated and offset by
// `t` in database units, then multiplied by `scale`, closed. The cell must
// outlive the list (the cache's cells do; `CellPolygonCache::keep` holds
// others).
void transform_polygons(const CellPolygons& cell, const extract::InstanceTransform& t, double scale, uint64_t owner,
                        std::vector<OwnedPolygon>& out, CellPolygonCache& cache);

// What a walk of the flattened hierarchy needs, the same for every call.
struct OwnerWalk {
    const gds::GdsLayout& layout;
    const extract::HierarchySet& hierarchy;
    const std::unordered_map<std::string, std::string>& renames;  // layout name -> schematic name
    OwnerRegistry& owners;  // owners of the flattened cells' own shapes are added
    std::span<const LayerSpec> layers;
    double dbu;
};

// Walks the instances of `cell_name`, placed by `t`, down through every
// instance whose component is in the hierarchy set; each other instance is
// a leaf named by the "~" path from `prefix`, renamed when the map says so,
// and adds its cell's shapes under its owner when it has one. The shapes a
// flattened cell draws itself (`cell_name`'s among them) belong to an owner
// of their own without members, named by drawn_owner_name after the path
// its instances are reported under.
void collect_owner_polygons(const OwnerWalk& walk, std::string_view cell_name, std::string_view prefix,
                            const extract::InstanceTransform& t, CellPolygonCache& cache,
                            std::vector<OwnedPolygon>& out);

// One layer's polygons by owner: the owners in the order their first
// polygon comes, each with its placed polygons (views into the placed list,
// which must outlive it) and the rectangle over them. The union of an
// owner's polygons is made only when `of` asks for it: finding shorts never
// needs it.
struct OwnerPolygons {
    std::vector<uint64_t> owners;
    std::vector<std::optional<Rect>> rects;  // over the pieces placed by a finite transform

    size_t size() const { return owners.size(); }
    std::span<const Polygon> of(size_t k) const;

    std::vector<uint32_t> start;  // the k-th owner's placed polygons: [start[k], start[k + 1])
    std::vector<const OwnedPolygon*> placed;
    mutable std::vector<std::optional<std::vector<Polygon>>> unions;  // made on first use
};

// The polygons on `layer`, grouped per owner; owners without polygons
// there are absent.
OwnerPolygons group_polygons_by_owner(std::span<const OwnedPolygon> polygons, const LayerSpec& layer);

// The same for polygons all on one layer, in list order.
OwnerPolygons group_polygons_by_owner(std::span<const OwnedPolygon* const> pieces);

}  // namespace zarvo::shorts
