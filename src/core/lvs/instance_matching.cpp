#include "core/lvs/instance_matching.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <vector>

namespace zarvo::lvs {

using netlist::OrderedMap;
using Instances = OrderedMap<std::string, std::string>;

namespace {

bool is_u64_text(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

Point as_point(std::pair<double, double> p) { return {p.first, p.second}; }

double distance(Point a, Point b) {
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

constexpr double kMatchDistance = 1.0;  // micrometres

struct Placed {
    const std::string* name;
    Point at;
};

// The layout instances of one component on a grid of 2 um cells: every
// point within the match distance of a query (even after rounding of the
// difference) lies in the 3x3 cells around it. Points too far out for a
// cell index go to `far`; they can only be near each other.
struct LayoutGroup {
    std::vector<Placed> items;
    std::vector<bool> used;
    std::unordered_map<uint64_t, std::vector<size_t>> cells;
    std::vector<size_t> far;
};

constexpr double kCell = 2.0;
constexpr double kCellLimit = 4.0e18;  // |coordinate| / kCell below this fits an int64

bool cell_of(Point p, int64_t& cx, int64_t& cy) {
    double fx = std::floor(p.x / kCell);
    double fy = std::floor(p.y / kCell);
    if (!(std::fabs(fx) < kCellLimit / kCell) || !(std::fabs(fy) < kCellLimit / kCell)) return false;
    cx = static_cast<int64_t>(fx);
    cy = static_cast<int64_t>(fy);
    return true;
}

uint64_t cell_key(int64_t cx, int64_t cy) {
    // Two's-complement mix of the two indexes; collisions only merge buckets.
    return static_cast<uint64_t>(cx) * 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(cy);
}

void build_cells(LayoutGroup& g) {
    g.used.assign(g.items.size(), false);
    for (size_t k = 0; k < g.items.size(); ++k) {
        Point p = g.items[k].at;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;  // never within reach
        int64_t cx, cy;
        if (cell_of(p, cx, cy)) g.cells[cell_key(cx, cy)].push_back(k);
        else g.far.push_back(k);
    }
}

// The nearest unused layout instance at most the match distance away; on
// equal distances the first in layout order.
std::optional<size_t> nearest(const LayoutGroup& g, Point at) {
    std::optional<size_t> best;
    double best_d = std::numeric_limits<double>::infinity();
    auto consider = [&](size_t k) {
        if (g.used[k]) return;
        double d = distance(at, g.items[k].at);
        if (d < best_d || (d == best_d && best && k < *best)) {
            best_d = d;
            best = k;
        }
    };
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) return std::nullopt;
    int64_t cx, cy;
    if (cell_of(at, cx, cy)) {
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto it = g.cells.find(cell_key(cx + dx, cy + dy));
                if (it == g.cells.end()) continue;
                for (size_t k : it->second) consider(k);
            }
        }
    } else {
        for (size_t k : g.far) consider(k);
    }
    if (best && best_d <= kMatchDistance) return best;
    return std::nullopt;
}

void match_by_position(const Instances& schematic, const Instances& layout,
                       const LayoutPositions& layout_positions,
                       OrderedMap<std::string, std::vector<Placed>>& schematic_groups,
                       RenameMap& renames) {
    std::unordered_map<std::string_view, LayoutGroup> layout_groups;
    for (const auto& [name, component] : layout) {
        if (schematic.contains(name)) continue;
        auto pos = layout_positions.find(name);
        if (pos == layout_positions.end()) continue;
        layout_groups[component].items.push_back({&name, as_point(pos->second)});
    }
    for (auto& [component, group] : layout_groups) build_cells(group);

    for (const auto& [component, wanted] : schematic_groups) {
        auto it = layout_groups.find(component);
        if (it == layout_groups.end()) continue;
        LayoutGroup& group = it->second;
        for (const Placed& s : wanted) {
            if (auto k = nearest(group, s.at)) {
                group.used[*k] = true;
                renames.emplace(*group.items[*k].name, *s.name);
            }
        }
    }
}

struct ArrayGroup {
    std::vector<const std::string*> names;
    std::vector<std::string_view> indexes;
};

using ArrayKey = std::pair<std::string_view, std::string_view>;  // component, base

struct ArrayKeyHash {
    size_t operator()(const ArrayKey& k) const noexcept {
        size_t h = std::hash<std::string_view>{}(k.first);
        return h ^ (std::hash<std::string_view>{}(k.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

using ArrayGroups = OrderedMap<ArrayKey, ArrayGroup, ArrayKeyHash>;

void match_arrays(const Instances& schematic, const Instances& layout,
                  const Positions& schematic_positions, const LayoutPositions& layout_positions,
                  RenameMap& renames) {
    std::unordered_set<std::string_view> renamed_to;
    for (const auto& [from, to] : renames) renamed_to.insert(to);

    ArrayGroups schematic_groups;
    for (const auto& [name, component] : schematic) {
        if (layout.contains(name) || renamed_to.contains(name)) continue;
        auto parsed = parse_array_index(name);
        if (!parsed) continue;
        ArrayGroup& g = schematic_groups[{component, parsed->base}];
        g.names.push_back(&name);
        g.indexes.push_back(parsed->index);
    }
    if (schematic_groups.empty()) return;

    ArrayGroups layout_groups;
    for (const auto& [name, component] : layout) {
        if (schematic.contains(name) || renames.contains(name)) continue;
        auto parsed = parse_array_index(name);
        if (!parsed) continue;
        ArrayGroup& g = layout_groups[{component, parsed->base}];
        g.names.push_back(&name);
        g.indexes.push_back(parsed->index);
    }

    struct Candidate {
        std::string_view component;
        const ArrayGroup* group;
        std::unordered_map<std::string_view, size_t> by_index;
        std::optional<Point> anchor;
        bool used = false;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(layout_groups.size());
    for (const auto& [key, group] : layout_groups) {
        Candidate c{key.first, &group, {}, std::nullopt};
        for (size_t k = 0; k < group.indexes.size(); ++k) c.by_index.emplace(group.indexes[k], k);
        if (auto origin = c.by_index.find("0.0"); origin != c.by_index.end()) {
            auto pos = layout_positions.find(*group.names[origin->second]);
            if (pos != layout_positions.end()) c.anchor = as_point(pos->second);
        }
        candidates.push_back(std::move(c));
    }

    for (const auto& [key, group] : schematic_groups) {
        std::optional<Point> anchor;
        if (auto pos = schematic_positions.find(std::string(key.second)); pos != schematic_positions.end()) {
            anchor = as_point(pos->second);
        }
        Candidate* best = nullptr;
        double best_score = 0;
        for (Candidate& c : candidates) {
            if (c.used || c.component != key.first || c.by_index.size() != group.indexes.size()) continue;
            bool same_indexes = true;
            for (std::string_view index : group.indexes) {
                if (!c.by_index.contains(index)) {
                    same_indexes = false;
                    break;
                }
            }
            if (!same_indexes) continue;
            double score = anchor && c.anchor ? distance(*anchor, *c.anchor) : 0.0;
            if (std::isnan(score)) score = std::numeric_limits<double>::infinity();
            if (!best || score < best_score) {
                best = &c;
                best_score = score;
            }
        }
        if (!best) continue;
        best->used = true;
        for (size_t k = 0; k < group.names.size(); ++k) {
            size_t at = best->by_index.at(group.indexes[k]);
            renames.emplace(*best->group->names[at], *group.names[k]);
        }
    }
}

}  // namespace

std::optional<ArrayIndex> parse_array_index(std::string_view name) {
    if (name.empty() || name.back() != '>') return std::nullopt;
    std::string_view body = name.substr(0, name.size() - 1);
    size_t open = body.rfind('<');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view index = body.substr(open + 1);
    size_t dot = index.find('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view column = index.substr(0, dot);
    std::string_view row = index.substr(dot + 1);
    if (row.empty() || !is_u64_text(column) || !is_u64_text(row)) return std::nullopt;
    return ArrayIndex{body.substr(0, open), index};
}

RenameMap match_instances(const Instances& schematic_instances, const Instances& layout_instances,
                          const Positions& schematic_positions, const LayoutPositions& layout_positions) {
    RenameMap renames;
    OrderedMap<std::string, std::vector<Placed>> schematic_groups;
    bool any = false;
    for (const auto& [name, component] : schematic_instances) {
        if (layout_instances.contains(name)) continue;
        auto pos = schematic_positions.find(name);
        if (pos == schematic_positions.end()) continue;
        schematic_groups[component].push_back({&name, as_point(pos->second)});
        any = true;
    }
    if (!any) return renames;
    match_by_position(schematic_instances, layout_instances, layout_positions, schematic_groups, renames);
    match_arrays(schematic_instances, layout_instances, schematic_positions, layout_positions, renames);
    return renames;
}

}  // namespace zarvo::lvs

namespace zarvo::lvs {

namespace {

void rename(std::string& name, const RenameMap& renames) {
    auto it = renames.find(name);
    if (it != renames.end()) name = it->second;
}

// Rebuilds an insertion-ordered map with renamed keys in the same order.
template <class Map, class Rekey>
Map rekeyed(Map&& old, Rekey rekey) {
    Map out;
    out.reserve(old.size());
    for (auto it = old.begin(); it != old.end(); ++it) {
        auto key = it->first;
        rekey(key);
        out.insert_or_assign(std::move(key), std::move(it.value()));
    }
    return out;
}

}  // namespace

void rename_instances(extract::LayoutExtraction& extraction, const RenameMap& renames) {
    if (renames.empty()) return;
    auto rename_key = [&](std::string& name) { rename(name, renames); };
    auto rename_port = [&](InstancePort& p) { rename(p.instance, renames); };
    netlist::ExtractedNetlist& n = extraction.netlist;
    n.instances = rekeyed(std::move(n.instances), rename_key);
    for (netlist::Net& net : n.nets) {
        rename_port(net.p1);
        rename_port(net.p2);
    }
    for (auto it = n.ports.begin(); it != n.ports.end(); ++it) rename_port(it.value());
    for (InstancePort& p : extraction.open_ports) rename_port(p);
    extraction.port_locations = rekeyed(std::move(extraction.port_locations), rename_port);
    extraction.instance_positions = rekeyed(std::move(extraction.instance_positions), rename_key);
}

}  // namespace zarvo::lvs
