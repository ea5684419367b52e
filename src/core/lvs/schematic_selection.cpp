#include "core/lvs/schematic_selection.hpp"

#include <cmath>
#include <utility>
#include <unordered_set>
#include <vector>

#include "core/gds/base_cell_name.hpp"
#include "netlist/expansion_limit.hpp"
#include "netlist/flatten.hpp"
#include "netlist/netlist_conversion.hpp"

namespace zarvo::lvs {

using netlist::Result;

namespace {

// A placement as a transform: reflect about the x axis, rotate
// counter-clockwise (degrees), then move; gdsfactory's placements mean that.
using Placed = netlist::PlacementPoint;

// Cosine and sine of an angle in degrees, exact at multiples of 90.
std::pair<double, double> turn(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    if (r == 0.0) return {1.0, 0.0};
    if (r == 90.0) return {0.0, 1.0};
    if (r == 180.0) return {-1.0, 0.0};
    if (r == 270.0) return {0.0, -1.0};
    double radians = degrees * 0.017453292519943295;
    return {std::cos(radians), std::sin(radians)};
}

// `child` given in the frame that `parent` places.
Placed compose(const Placed& parent, const Placed& child) {
    auto [c, s] = turn(parent.rotation);
    double v = parent.mirror ? -child.y : child.y;
    return {parent.x + child.x * c - v * s, parent.y + child.x * s + v * c,
            parent.mirror ? parent.rotation - child.rotation : parent.rotation + child.rotation,
            parent.mirror != child.mirror};
}

// Whether every instance name and placement key of the netlists is free of
// "~", "<" and ">". Then every path of the walk is a name of its own, and an
// array element's name is no name a placement has: what `positions` gives
// for a name is the named instance's own point, which the walk hands over
// by position instead.
bool plain_names(const netlist::RecursiveNetlist& netlists, const std::vector<netlist::PlacementPoints>& points) {
    auto plain = [](std::string_view name) { return name.find_first_of("~<>") == std::string_view::npos; };
    for (const auto& [key, netlist] : netlists)
        for (const auto& [name, instance] : netlist.instances)
            if (!plain(name)) return false;
    for (const netlist::PlacementPoints& p : points)
        for (const auto& [name, point] : p)
            if (!plain(name)) return false;
    return true;
}

// What a walk of the hierarchy records.
struct WalkTables {
    bool named;        // every nested position under its "~" path
    bool containers;   // every flattened instance
    bool by_position;  // the points by leaf, by flattened instance and by expanded array
};

// Walks the hierarchy below the top netlist (already known to be free of
// cycles) in the order the flattening inserts the leaves, and records what
// `tables` asks for. False when, by position, the leaves or the flattened
// instances do not come out as many as the view holds.
bool walk_hierarchy(const netlist::RecursiveNetlist& netlists, const std::vector<netlist::PlacementPoints>& points,
                    const std::vector<std::vector<uint32_t>>& settings_of,
                    netlist::RecursiveNetlist::const_iterator top, SchematicSelection& out, WalkTables tables) {
    auto points_of = [&](netlist::RecursiveNetlist::const_iterator n) {
        return &points[static_cast<size_t>(n - netlists.begin())];
    };
    // The settings of each instance of a netlist, by position (none when unknown).
    auto settings_in = [&](netlist::RecursiveNetlist::const_iterator n) -> const std::vector<uint32_t>* {
        const auto k = static_cast<size_t>(n - netlists.begin());
        return k < settings_of.size() && settings_of[k].size() == n->second.instances.size() ? &settings_of[k]
                                                                                                : nullptr;
    };
    struct Frame {
        const netlist::GfNetlist* netlist;
        const netlist::PlacementPoints* points;
        const std::vector<uint32_t>* settings;
        netlist::OrderedMap<std::string, netlist::Instance>::const_iterator next;
        size_t prefix_size;
        std::optional<Placed> at;  // nothing when some instance above is unplaced
        uint64_t element = 0;      // the next element of an array of a netlist's instances
    };
    std::vector<PositionAt>& leaves = out.leaf_positions;
    if (tables.by_position) {
        leaves.reserve(out.view.instances.size());
        out.leaf_turns.reserve(out.view.instances.size());
        out.leaf_settings.reserve(out.view.instances.size());
    }
    std::string path;
    std::vector<Frame> stack{
        {&top->second, points_of(top), settings_in(top), top->second.instances.begin(), 0, Placed{}}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.netlist->instances.end()) {
            stack.pop_back();
            continue;
        }
        const auto& [name, instance] = *f.next;
        const uint32_t settings =
            f.settings ? (*f.settings)[static_cast<size_t>(f.next - f.netlist->instances.begin())] : netlist::kNoSettings;
        auto sub = netlists.find(instance.component);
        // An array of a netlist's instances is walked once per element, as
        // the view flattens it.
        const bool elements = sub != netlists.end() && instance.array && instance.array->expands();
        uint64_t element = 0;
        if (elements) {
            if (f.element == netlist::array_elements(*instance.array)) {
                f.element = 0;
                ++f.next;
                continue;
            }
            element = f.element++;
        } else {
            ++f.next;
        }
        const bool at_top = stack.size() == 1;
        // Top-level leaves: their placements are taken as they stand.
        if (at_top && sub == netlists.end() && !tables.by_position) continue;
        path.resize(f.prefix_size);
        path += name;
        std::optional<Placed> at;
        PositionAt own;
        TurnAt turn;
        if (auto p = f.points->find(name); p != f.points->end()) {
            if (at_top) {
                own = std::pair{p->second.x, p->second.y};
                turn = Turn{p->second.rotation, p->second.mirror};
            }
            if (f.at) {
                at = compose(*f.at, p->second);
                if (!at_top) {
                    own = std::pair{at->x, at->y};
                    turn = Turn{at->rotation, at->mirror};
                }
                // The top's own placements are already in, under their plain names.
                if (tables.named && !at_top) out.positions.try_emplace(path, at->x, at->y);
            }
        }
        if (elements) {
            // The element's offset is in the array's own frame.
            const netlist::Array& a = *instance.array;
            const uint64_t column = element / a.rows, row = element % a.rows;
            path = netlist::array_element_name(path, column, row);
            own.reset();
            turn.reset();
            if (at) {
                turn = Turn{at->rotation, at->mirror};
                at = compose(*at, Placed{static_cast<double>(column) * a.column_pitch,
                                         static_cast<double>(row) * a.row_pitch, 0.0, false});
                own = std::pair{at->x, at->y};
                if (tables.named) out.positions.try_emplace(path, at->x, at->y);
            }
        }
        if (sub == netlists.end()) {
            if (!tables.by_position) continue;
            if (!instance.array || !instance.array->expands()) {
                leaves.push_back(own);
                out.leaf_turns.push_back(turn);
                out.leaf_settings.push_back(settings);
                continue;
            }
            const uint64_t elements = netlist::array_elements(*instance.array);
            if (leaves.size() > out.view.instances.size() || elements > out.view.instances.size() - leaves.size())
                return false;
            leaves.insert(leaves.end(), static_cast<size_t>(elements), PositionAt{});
            out.leaf_turns.insert(out.leaf_turns.end(), static_cast<size_t>(elements), TurnAt{});
            out.leaf_settings.insert(out.leaf_settings.end(), static_cast<size_t>(elements), settings);
            if (own) out.array_positions.try_emplace(path, *own);
            continue;
        }
        if (tables.containers) out.containers.insert_or_assign(path, instance.component);
        if (tables.by_position) {
            out.container_positions.push_back(own);
            out.container_turns.push_back(turn);
        }
        path += '~';
        // `f` is not used after this.
        stack.push_back({&sub->second, points_of(sub), settings_in(sub), sub->second.instances.begin(), path.size(), at});
    }
    return !tables.by_position ||
           (leaves.size() == out.view.instances.size() && out.container_positions.size() == out.containers.size());
}

}  // namespace

Positions placement_positions(const netlist::PlacementPoints& points) {
    Positions out;
    out.reserve(points.size());
    for (const auto& [name, point] : points) out.insert_or_assign(name, std::pair{point.x, point.y});
    return out;
}

Positions placement_positions(const netlist::OrderedMap<std::string, netlist::Placement>& placements) {
    return placement_positions(netlist::placement_points(placements));
}

namespace {

// The selection of several netlists.
Result<SchematicSelection> select(const netlist::LvsSchematics& schematics, std::optional<std::string_view> top,
                                  bool named_positions) {
    const netlist::RecursiveNetlist& netlists = schematics.netlists;
    const std::vector<netlist::PlacementPoints>& points = schematics.placements;
    SchematicSelection out;
    auto view = netlist::flat_view(netlists, top, netlist::NetlistArrays::Expanded);
    if (!view) return std::unexpected(std::move(view.error()));
    out.view = std::move(*view);
    if (netlists.empty()) return out;
    auto chosen = netlist::top_netlist(netlists, top);
    const netlist::PlacementPoints& top_points = points[static_cast<size_t>(chosen - netlists.begin())];
    for (const auto& [name, netlist] : netlists) out.hierarchy.insert(name);
    const bool by_position = plain_names(netlists, points);
    const bool named = named_positions || !by_position;
    if (named) out.positions = placement_positions(top_points);
    out.by_position =
        walk_hierarchy(netlists, points, schematics.settings_of, chosen, out, {named, true, by_position}) && by_position;
    if (by_position && !out.by_position) {
        // Not expected with plain names; the names still hold.
        out.leaf_positions = {};
        out.container_positions = {};
        out.array_positions = {};
        out.leaf_turns = {};
        out.container_turns = {};
        out.leaf_settings = {};
        if (!named) {
            out.containers = {};
            out.positions = placement_positions(top_points);
            walk_hierarchy(netlists, points, schematics.settings_of, chosen, out, {true, true, false});
        }
    }
    return out;
}

// Of the only netlist's instances, their settings in the order of the
// names the view gives them (array elements taking their array's); the
// caller drops them when names collide and the view holds fewer.
std::vector<uint32_t> leaf_settings(const netlist::GfNetlist& netlist, const std::vector<uint32_t>& settings_of) {
    std::vector<uint32_t> out;
    if (settings_of.size() != netlist.instances.size()) return out;
    uint64_t total = 0;
    for (const auto& [name, instance] : netlist.instances)
        total += instance.array && instance.array->expands() ? netlist::array_elements(*instance.array) : 1;
    // The reader bounds the elements of a netlist.
    if (total > netlist::kMaxExpandedInstances) return out;
    out.reserve(static_cast<size_t>(total));
    size_t k = 0;
    for (const auto& [name, instance] : netlist.instances) {
        uint64_t n = instance.array && instance.array->expands() ? netlist::array_elements(*instance.array) : 1;
        out.insert(out.end(), static_cast<size_t>(n), settings_of[k++]);
    }
    return out;
}

// The netlists compared as leaves: those whose instances the netlists
// around them join, or export, through ports they do not export. gdsfactory
// writes such a netlist for a cell that places port-less geometry and adds
// ports of its own, bound to no port of its instances ("ports": {}):
// flattened, it would lose them. The top is never one.
std::vector<size_t> leaf_netlists(const netlist::RecursiveNetlist& netlists,
                                  netlist::RecursiveNetlist::const_iterator top) {
    std::vector<bool> leaf(netlists.size(), false);
    for (const auto& [key, netlist] : netlists) {
        auto mark = [&](const netlist::InstancePort& end) {
            auto instance = netlist.instances.find(end.instance);
            if (instance == netlist.instances.end()) {
                // An element of an array is named after it: "arr<0.1>".
                const size_t open = end.instance.rfind('<');
                if (end.instance.empty() || end.instance.back() != '>' || open == std::string::npos) return;
                instance = netlist.instances.find(end.instance.substr(0, open));
                if (instance == netlist.instances.end()) return;
            }
            auto sub = netlists.find(instance->second.component);
            if (sub == netlists.end() || sub == top) return;
            if (!sub->second.ports.contains(end.port)) leaf[static_cast<size_t>(sub - netlists.begin())] = true;
        };
        for (const auto& [from, to] : netlist.connections) {
            mark(from);
            mark(to);
        }
        for (const netlist::Net& net : netlist.nets) {
            mark(net.p1);
            mark(net.p2);
        }
        for (const auto& [name, bundle] : netlist.routes) {
            for (const auto& [from, to] : bundle.links) {
                mark(from);
                mark(to);
            }
        }
        for (const auto& [name, end] : netlist.ports) mark(end);
    }
    std::vector<size_t> out;
    for (size_t k = 0; k < leaf.size(); ++k)
        if (leaf[k]) out.push_back(k);
    return out;
}

// Drops the netlists compared as leaves, with their placements and settings.
void drop_leaf_netlists(netlist::LvsSchematics& schematics, std::optional<std::string_view> top) {
    if (schematics.netlists.size() < 2) return;
    const std::vector<size_t> leaves = leaf_netlists(schematics.netlists, netlist::top_netlist(schematics.netlists, top));
    for (auto k = leaves.rbegin(); k != leaves.rend(); ++k) {
        schematics.netlists.erase(schematics.netlists.begin() + static_cast<std::ptrdiff_t>(*k));
        if (*k < schematics.placements.size())
            schematics.placements.erase(schematics.placements.begin() + static_cast<std::ptrdiff_t>(*k));
        if (*k < schematics.settings_of.size())
            schematics.settings_of.erase(schematics.settings_of.begin() + static_cast<std::ptrdiff_t>(*k));
    }
}

}  // namespace

Result<SchematicSelection> select_schematic(const netlist::RecursiveNetlist& schematics,
                                            std::optional<std::string_view> top) {
    return select_lvs_schematic(netlist::lvs_schematics(schematics), top);
}

Result<SchematicSelection> select_schematic(netlist::RecursiveNetlist&& schematics,
                                            std::optional<std::string_view> top) {
    return select_lvs_schematic(netlist::lvs_schematics(std::move(schematics)), top);
}

Result<SchematicSelection> select_lvs_schematic(netlist::LvsSchematics&& schematics,
                                                std::optional<std::string_view> top, bool named_positions) {
    drop_leaf_netlists(schematics, top);
    if (schematics.netlists.size() != 1) {
        auto out = select(schematics, top, named_positions);
        if (out) out->settings = std::move(schematics.settings);
        return out;
    }
    SchematicSelection out;
    if (named_positions) out.positions = placement_positions(schematics.placements.front());
    out.top_points = std::move(schematics.placements.front());
    schematics.placements = {};  // of no further use: freed before the view is made
    if (!schematics.settings.empty() && !schematics.settings_of.empty()) {
        out.leaf_settings = leaf_settings(schematics.netlists.begin()->second, schematics.settings_of.front());
        out.settings = std::move(schematics.settings);
    }
    schematics.settings_of = {};
    // One netlist is never flattened.
    out.view = std::move(*netlist::flat_view(std::move(schematics.netlists)));
    if (out.leaf_settings.size() != out.view.instances.size()) out.leaf_settings = {};
    return out;
}

namespace {

// gdsfactory writes cell names of at most this many characters (its
// max_cellname_length): the GDS writer cuts a longer one there, or, where
// the cut is another cell's name, shorter and adds "$" and a count.
constexpr size_t kWrittenNameLength = 64;

// The longer names of `names` that `cell` may have been written for: the
// one whose cut it is, else the one a cut made unique ("$1") begins with;
// nothing unless exactly one does.
class CutNames {
public:
    void add(std::string_view name) {
        if (name.size() > kWrittenNameLength) long_names_.push_back(name);
    }

    std::optional<std::string_view> written_as(std::string_view cell) const {
        if (cell.size() != kWrittenNameLength || long_names_.empty()) return std::nullopt;
        if (auto whole = only([&](std::string_view n) { return n.starts_with(cell); })) return whole;
        const size_t dollar = cell.rfind('$');
        if (dollar == std::string_view::npos || dollar + 1 == cell.size()) return std::nullopt;
        for (char c : cell.substr(dollar + 1))
            if (c < '0' || c > '9') return std::nullopt;
        const std::string_view stem = cell.substr(0, dollar);
        return only([&](std::string_view n) { return n.starts_with(stem); });
    }

private:
    template <class Pred>
    std::optional<std::string_view> only(Pred pred) const {
        std::optional<std::string_view> found;
        for (std::string_view n : long_names_) {
            if (!pred(n) || n == found) continue;
            if (found) return std::nullopt;
            found = n;
        }
        return found;
    }

    std::vector<std::string_view> long_names_;
};

}  // namespace

std::unordered_map<std::string, std::string> schematic_component_names(const gds::GdsLayout& layout,
                                                                       const SchematicSelection& selection) {
    std::unordered_map<std::string, std::string> names;
    const extract::HierarchySet& keys = selection.hierarchy;
    std::unordered_set<std::string_view> used;
    CutNames cut;
    for (const std::string& key : keys) cut.add(key);
    // Neighbouring instances mostly share a component: the last is not hashed again.
    const std::string* last = nullptr;
    for (const auto& [name, component] : selection.view.instances) {
        if (last && *last == component) continue;
        if (used.insert(component).second) cut.add(component);
        last = &component;
    }
    for (const auto& [cell, unused] : layout.cells) {
        std::string base = gds::base_cell_name(cell);
        if (keys.contains(cell)) {
            if (cell != base) names.emplace(cell, cell);
            continue;
        }
        auto function = layout.cell_functions.find(cell);
        const bool has_function = function != layout.cell_functions.end();
        // A cell of no factory (a copy, one named by hand) goes by the whole
        // name its netlist has, which the writer cut.
        if (!has_function) {
            if (auto whole = cut.written_as(cell)) {
                names.emplace(cell, std::string(*whole));
                continue;
            }
        }
        if (keys.contains(base) || used.contains(base)) continue;
        // gdsfactory names a cell it imports or builds without a function by
        // its whole name.
        if (used.contains(cell)) {
            names.emplace(cell, cell);
            continue;
        }
        if (!has_function || function->second == base) continue;
        if (keys.contains(function->second) || used.contains(function->second)) names.emplace(cell, function->second);
    }
    return names;
}

}  // namespace zarvo::lvs
