/*
 * Groups a cell's ports by the connected piece of its shapes they sit on. derive_equivalent_ports
 * builds the layer set and a Joining table once, then for each cell with two or more ports gathers
 * its polygons through one shared CellPolygonCache and passes them to cell_groups. cell_groups
 * unites overlapping polygons on joining layers with a union-find. It then gives each port the
 * first polygon whose grown box holds it, and appends one PortGroup for each piece holding at
 * least two ports.
 */
#include "core/shorts/equivalent_ports.hpp"

#include <algorithm>

#include "core/gds/gds_layout.hpp"
#include "core/shorts/cell_polygons.hpp"
#include "core/shorts/touching_rects.hpp"
#include "core/shorts/union_find.hpp"

namespace zarvo::shorts {

namespace {

// One usable ring on one chosen layer, kept with its box so that pairing and port lookup need not
// rescan its points.
struct Entry {
    size_t layer;  // position in the layer set
    Polygon polygon;
    Rect bbox;     // of the ring's own points
};

// Which layer pairs join their shapes: the same short layer, or the two
// sides of a connected pair in either order.
class Joining {
public:
    // Fills an n-by-n flag table indexed a * n_ + b. at() assumes every named layer is in
    // `layers`, which layer_set ensures, so no index reaches n_. A pair that names one layer twice
    // sets the diagonal and makes that layer join itself.
    Joining(std::span<const LayerSpec> layers, std::span<const LayerSpec> short_layers,
            std::span<const LayerPair> connected_layers)
        : n_(layers.size()), joins_(n_ * n_, false) {
        auto at = [&](const LayerSpec& l) {
            return static_cast<size_t>(std::ranges::find(layers, l) - layers.begin());
        };
        for (const LayerSpec& l : short_layers) joins_[at(l) * n_ + at(l)] = true;
        for (const LayerPair& p : connected_layers) {
            joins_[at(p.first) * n_ + at(p.second)] = true;
            joins_[at(p.second) * n_ + at(p.first)] = true;
        }
    }
    // A layer that is only part of a pair joins the other side but not itself, so two shapes on it
    // stay apart unless a shape on the other side bridges them.
    bool operator()(size_t a, size_t b) const { return joins_[a * n_ + b]; }

private:
    size_t n_;
    std::vector<bool> joins_;
};

// The cell's groups, appended to `out`.
void cell_groups(const std::string& component, const std::vector<gds::CellPort>& ports, const CellPolygons& shapes,
                 std::span<const LayerSpec> layers, const Joining& joins, std::vector<extract::PortGroup>& out) {
    std::vector<Entry> entries;
    for (const auto& [layer, rings] : shapes.layers) {
        const size_t l = static_cast<size_t>(std::ranges::find(layers, layer) - layers.begin());
        for (const Ring& ring : rings) {
            auto polygon = polygon_from_points(ring);
            // Rings that form no polygon are dropped, so entry indices count only usable rings.
            if (!polygon) continue;
            entries.push_back({l, std::move(*polygon), *bounding_rect(ring)});
        }
    }
    // Overlapping polygons on joining layers share a piece. Only pairs whose
    // rectangles touch can overlap; skipping pairs already joined changes no
    // piece.
    UnionFind pieces(entries.size());
    std::vector<std::optional<Rect>> rects;
    rects.reserve(entries.size());
    for (const Entry& e : entries) rects.push_back(e.bbox);
    for (auto [i, j] : touching_pairs(rects)) {
        // The find check is cheap and skips the exact overlap test once transitivity has already
        // joined the pair.
        if (!joins(entries[i].layer, entries[j].layer) || pieces.find(i) == pieces.find(j)) continue;
        if (polygons_overlap(std::span(&entries[i].polygon, 1), std::span(&entries[j].polygon, 1))) pieces.unite(i, j);
    }

    std::vector<Rect> reach;
    reach.reserve(entries.size());
    for (const Entry& e : entries) {
        // Each box is grown by kPortReach on every side: a box spanning x 0 to 100 holds ports
        // from x -10 to 110.
        reach.push_back({e.bbox.min_x - kPortReach, e.bbox.min_y - kPortReach, e.bbox.max_x + kPortReach,
                         e.bbox.max_y + kPortReach});
    }
    std::vector<Point> at;
    at.reserve(ports.size());
    // Port coordinates are converted to doubles to match the rectangle coordinates.
    for (const gds::CellPort& p : ports) at.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    // holder[k] is the index of the box holding port k, or empty when none does; such a port joins
    // no group.
    const auto holder = first_holding_rect(reach, at);

    // Keyed by the piece's root, so ports on different polygons of one piece collect in one list.
    tsl::ordered_map<uint64_t, std::vector<std::string>> names;  // piece -> its ports, first placed first
    for (size_t k = 0; k < ports.size(); ++k) {
        if (holder[k]) names[pieces.find(*holder[k])].push_back(ports[k].name);
    }
    for (auto it = names.begin(); it != names.end(); ++it) {
        // A piece with a single port gives no group.
        if (it->second.size() < 2) continue;
        // The lists are moved out because the map is not read again.
        std::vector<std::string> sorted = std::move(it.value());
        // stable_sort keeps duplicate names in placement order.
        std::ranges::stable_sort(sorted);
        out.push_back({component, std::move(sorted)});
    }
}

}  // namespace

netlist::Result<std::vector<extract::PortGroup>> derive_equivalent_ports(const gds::GdsLayout& layout,
                                                                         std::span<const LayerSpec> short_layers,
                                                                         std::span<const LayerPair> connected_layers) {
    std::vector<extract::PortGroup> out;
    // With no layers named nothing can join, so there are no groups and no error.
    if (short_layers.empty() && connected_layers.empty()) return out;
    const std::vector<LayerSpec> layers = layer_set(short_layers, connected_layers);
    const Joining joins(layers, short_layers, connected_layers);
    CellPolygonCache cache;
    for (const auto& [cell, ports] : layout.cell_ports) {
        // A cell with fewer than two ports can form no group, so its shapes are never gathered.
        if (ports.size() < 2) continue;
        const CellPolygons& shapes = collect_cell_polygons(cache, layout, cell, layers);
        // Once the cache reports too_large the whole call fails naming the current cell, and
        // groups already found are discarded.
        if (cache.too_large) {
            return std::unexpected(netlist::gds_error("the shapes of cell \"" + cell +
                                                      "\" on the layers for equivalent ports expand past " +
                                                      std::to_string(kMaxGatheredPoints) + " points"));
        }
        // A cell with no shapes on the layers has no pieces to hold its ports.
        if (!shapes.empty()) cell_groups(gds::component_name(layout, cell), ports, shapes, layers, joins, out);
    }
    return out;
}

}  // namespace zarvo::shorts
