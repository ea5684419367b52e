#include "core/lvs/instance_matching.hpp"
#include "core/gds/base_cell_name.hpp"
#include "core/gds/cell_settings.hpp"
#include "netlist/hash_combine.hpp"
#include "netlist/lvs_schematics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <unordered_set>
#include <vector>

namespace zarvo::lvs {

using netlist::OrderedMap;
using Instances = OrderedMap<std::string, std::string>;

namespace {

constexpr uint32_t kRoot = std::numeric_limits<uint32_t>::max();  // the compared cell itself
constexpr uint32_t kNone = kRoot - 1;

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

// A flattened instance of either side (one that stands for a netlist of
// the schematic): it is in neither netlist, but the levels below it are
// paired through it.
struct Branch {
    const std::string* name;
    const std::string* component;
    const std::string* function;  // layout: the cell's recorded function name
    std::optional<Point> at;
    TurnAt turn;
};

// Whether two turns differ (rotations compared modulo 360); unknown ones
// differ from nothing, so that they leave a tie to the other criteria.
bool turns_differ(const TurnAt& a, const TurnAt& b) {
    if (!a || !b) return false;
    if (a->mirror != b->mirror) return true;
    double d = std::fmod(a->rotation - b->rotation, 360.0);
    if (d < 0) d += 360.0;
    constexpr double kDegrees = 1e-6;
    return !(d < kDegrees || d > 360.0 - kDegrees);
}

// Tie ranks: a turn that differs weighs more than any count of differing
// settings.
constexpr uint64_t kTurnWeight = uint64_t{1} << 32;

// Whether a schematic setting and the layout cell's recorded one say the
// same: numbers by value (#1 is 1.0), lists and maps item by item.
bool same_setting(const netlist::JsonValue& a, const netlist::JsonValue& b) {
    if (auto x = a.as_number()) {
        auto y = b.as_number();
        return y && (*x == *y || std::fabs(*x - *y) <= 1e-9 * std::max({1.0, std::fabs(*x), std::fabs(*y)}));
    }
    if (const auto* xs = a.as_array()) {
        const auto* ys = b.as_array();
        if (!ys || ys->size() != xs->size()) return false;
        for (size_t k = 0; k < xs->size(); ++k)
            if (!same_setting((*xs)[k], (*ys)[k])) return false;
        return true;
    }
    if (const auto* xs = a.as_object()) {
        const auto* ys = b.as_object();
        if (!ys || ys->size() != xs->size()) return false;
        for (size_t k = 0; k < xs->size(); ++k)
            if ((*xs)[k].key != (*ys)[k].key || !same_setting((*xs)[k].value, (*ys)[k].value)) return false;
        return true;
    }
    return a == b;
}

// How many of a schematic instance's settings its candidate cell records
// otherwise (or not at all).
uint64_t settings_differences(const netlist::JsonValue& schematic, const netlist::JsonValue& layout) {
    const auto* wanted = schematic.as_object();
    const auto* recorded = layout.as_object();
    if (!wanted || !recorded) return 0;
    uint64_t differ = 0;
    for (const netlist::JsonMember& m : *wanted) {
        const netlist::JsonValue* r = netlist::find_member(*recorded, m.key);
        if (!r || !same_setting(m.value, *r)) ++differ;
    }
    return differ;
}

// The instances of one side as a tree. Ids 0 .. leaves-1 are the netlist's
// instances in its order, the ids after them the branches in walk order.
// Each instance hangs under the deepest branch whose path and "~" begin its
// name, or under the root.
struct Tree {
    const Instances& leaves;
    std::vector<Branch> branches;
    std::vector<size_t> local_at;      // where the name within the parent starts
    std::vector<uint32_t> first_child;  // per parent slot (branch, root last), into `children`
    std::vector<uint32_t> children;

    Tree(const Instances& l, std::vector<Branch> b) : leaves(l), branches(std::move(b)) {
        const size_t count = leaves.size() + branches.size();
        const size_t root_slot = branches.size();
        local_at.assign(count, 0);
        std::vector<uint32_t> slot(count, static_cast<uint32_t>(root_slot));
        if (!branches.empty()) {
            // Instances come in walk order: the parent of one is mostly that
            // of the one before or a branch shortly after it, the one the
            // first lookup below would find.
            constexpr size_t kNear = 8;
            size_t last = 0;
            for (uint32_t id = 0; id < count; ++id) {
                std::string_view n = name(id);
                size_t p = n.rfind('~');
                if (p == std::string_view::npos || p == 0) continue;
                const std::string_view head = n.substr(0, p);
                size_t near = branches.size();
                for (size_t k = last; k < std::min(last + kNear, branches.size()); ++k) {
                    if (*branches[k].name == head) {
                        near = k;
                        break;
                    }
                }
                if (near != branches.size()) {
                    slot[id] = static_cast<uint32_t>(near);
                    local_at[id] = p + 1;
                    last = near;
                    continue;
                }
                for (; p != std::string_view::npos && p > 0; p = n.rfind('~', p - 1)) {
                    auto it = branch_ids().find(n.substr(0, p));
                    if (it == branch_ids().end()) continue;
                    slot[id] = static_cast<uint32_t>(it->second - leaves.size());
                    local_at[id] = p + 1;
                    last = slot[id];
                    break;
                }
            }
        }
        first_child.assign(root_slot + 2, 0);
        for (uint32_t s : slot) ++first_child[s + 1];
        for (size_t k = 1; k < first_child.size(); ++k) first_child[k] += first_child[k - 1];
        children.resize(count);
        std::vector<uint32_t> fill(first_child.begin(), first_child.end() - 1);
        for (uint32_t id = 0; id < count; ++id) children[fill[slot[id]]++] = id;
    }

    // Branch name -> id, the first of a name; made when first needed.
    const OrderedMap<std::string_view, uint32_t>& branch_ids() const {
        if (!branch_ids_made_) {
            branch_ids_.reserve(branches.size());
            for (size_t k = 0; k < branches.size(); ++k)
                branch_ids_.try_emplace(*branches[k].name, static_cast<uint32_t>(leaves.size() + k));
            branch_ids_made_ = true;
        }
        return branch_ids_;
    }

    bool is_branch(uint32_t id) const { return id >= leaves.size(); }
    const Branch& branch(uint32_t id) const { return branches[id - leaves.size()]; }
    const std::string& name(uint32_t id) const {
        return is_branch(id) ? *branch(id).name : (leaves.begin() + id)->first;
    }
    const std::string& component(uint32_t id) const {
        return is_branch(id) ? *branch(id).component : (leaves.begin() + id)->second;
    }
    std::string_view local(uint32_t id) const { return std::string_view(name(id)).substr(local_at[id]); }
    std::span<const uint32_t> children_of(uint32_t parent) const {
        size_t s = parent == kRoot ? branches.size() : parent - leaves.size();
        return {children.data() + first_child[s], children.data() + first_child[s + 1]};
    }
    std::optional<uint32_t> find(const std::string& n) const {
        if (auto it = leaves.find(n); it != leaves.end()) return static_cast<uint32_t>(it - leaves.begin());
        if (auto it = branch_ids().find(n); it != branch_ids().end()) return it->second;
        return std::nullopt;
    }
    // The child of `parent` (a branch with a name) whose name continues the
    // parent's with "~" and `local`: the instance `find` gives for that name
    // when `local` holds no "~", a leaf before a branch of the same name.
    std::optional<uint32_t> child_named(uint32_t parent, std::string_view local) const {
        for (uint32_t id : children_of(parent))
            if (this->local(id) == local) return id;
        return std::nullopt;
    }

private:
    // Open addressing: node-based tables cost an allocation and a miss more
    // per entry, and hierarchies hold hundreds of thousands of branches.
    mutable OrderedMap<std::string_view, uint32_t> branch_ids_;
    mutable bool branch_ids_made_ = false;
};

// gdsfactory names the netlists of further settings of one component by
// counting: mzi, then mzi2, mzi3; a name ending in a digit takes "_" first
// (mmi1x2, mmi1x2_2).
bool is_counted_name(std::string_view name, std::string_view base) {
    if (base.empty() || !name.starts_with(base)) return false;
    std::string_view rest = name.substr(base.size());
    if (base.back() >= '0' && base.back() <= '9') {
        if (!rest.starts_with('_')) return false;
        rest.remove_prefix(1);
    }
    if (rest.empty() || rest == "1" || rest.front() == '0') return false;
    return std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; });
}

// How well a layout branch stands for a schematic netlist: 0 for its own
// name, 1 for a counted name of it, nothing for another component.
std::optional<int> branch_rank(std::string_view schematic, const Branch& layout) {
    if (schematic == *layout.component || (layout.function && schematic == *layout.function)) return 0;
    if (is_counted_name(schematic, *layout.component) ||
        (layout.function && is_counted_name(schematic, *layout.function)))
        return 1;
    return std::nullopt;
}

struct Placed {
    size_t at;  // position among the layout children of the level
    Point point;
};

// The layout instances of one group on a grid of 2 um cells: every point
// within the match distance of a query (even after rounding of the
// difference) lies in the 3x3 cells around it. Points too far out for a
// cell index go to `far`; they can only be near each other.
struct LayoutGroup {
    std::vector<Placed> items;
    std::vector<bool> used;
    OrderedMap<uint64_t, std::vector<size_t>> cells;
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
    return static_cast<uint64_t>(cx) * netlist::kGoldenRatio64 ^ static_cast<uint64_t>(cy);
}

// Below this many instances a group is scanned whole: the grid only leaves
// out points beyond the match distance, so both give the same answer, and
// the levels of a hierarchy mostly hold a handful of instances.
constexpr size_t kScanLimit = 16;

void build_cells(LayoutGroup& g) {
    g.used.assign(g.items.size(), false);
    if (g.items.size() <= kScanLimit) return;
    for (size_t k = 0; k < g.items.size(); ++k) {
        Point p = g.items[k].point;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;  // never within reach
        int64_t cx, cy;
        if (cell_of(p, cx, cy)) g.cells[cell_key(cx, cy)].push_back(k);
        else g.far.push_back(k);
    }
}

// The nearest unused layout instance at most the match distance away that
// `accept` takes; on equal distances the lower `rank`, then the first in
// layout order. Ranks are worked out only for such ties.
template <class Accept, class Rank>
std::optional<size_t> nearest(const LayoutGroup& g, Point at, Accept accept, Rank rank) {
    std::optional<size_t> best;
    double best_d = std::numeric_limits<double>::infinity();
    std::optional<uint64_t> best_rank;
    auto consider = [&](size_t k) {
        if (g.used[k] || !accept(g.items[k].at)) return;
        double d = distance(at, g.items[k].point);
        if (d < best_d) {
            best_d = d;
            best = k;
            best_rank.reset();
            return;
        }
        if (!best || !(d == best_d)) return;
        if (!best_rank) best_rank = rank(g.items[*best].at);
        const uint64_t r = rank(g.items[k].at);
        if (r < *best_rank || (r == *best_rank && k < *best)) {
            best = k;
            best_rank = r;
        }
    };
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) return std::nullopt;
    int64_t cx, cy;
    if (g.items.size() <= kScanLimit) {
        for (size_t k = 0; k < g.items.size(); ++k) consider(k);
    } else if (cell_of(at, cx, cy)) {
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

struct ArrayGroup {
    std::vector<uint32_t> members;  // schematic ids, or positions among the layout children
    std::vector<std::string_view> indexes;
};

using ArrayKey = std::pair<std::string_view, std::string_view>;  // component, base

struct ArrayKeyHash {
    size_t operator()(const ArrayKey& k) const noexcept {
        size_t h = std::hash<std::string_view>{}(k.first);
        return netlist::hash_combine(h, std::hash<std::string_view>{}(k.second));
    }
};

using ArrayGroups = OrderedMap<ArrayKey, ArrayGroup, ArrayKeyHash>;

// One level to pair: the children of a layout branch (or of the root) with
// those of the schematic branch it was paired with. `prefix` is the
// schematic path of the level with its "~" ("" at the root). Without a
// schematic branch (kNone) the layout names below only take that prefix.
struct Level {
    uint32_t layout;
    uint32_t schematic;
    std::string prefix;
};

}  // namespace

// Collects the renames of a matching by layout instance, and gives them in
// the layout's order.
class InstanceRenamesBuilder {
public:
    explicit InstanceRenamesBuilder(const Instances& layout) : layout_(layout) {}

    void add(uint32_t at, std::string to) { added_.push_back({at, std::move(to)}); }
    void unflattened(uint32_t at, const std::string& component) { unflattened_.push_back({at, component}); }

    // A layout instance is renamed at most once: the renames are put in its
    // order by position, without a sort.
    InstanceRenames finish() {
        constexpr uint32_t kUnset = std::numeric_limits<uint32_t>::max();
        std::vector<uint32_t> by_at(layout_.size(), kUnset);
        for (size_t k = 0; k < added_.size(); ++k) by_at[added_[k].at] = static_cast<uint32_t>(k);
        InstanceRenames out;
        out.at_.reserve(added_.size());
        out.from_.reserve(added_.size());
        out.to_.reserve(added_.size());
        for (uint32_t at = 0; at < by_at.size(); ++at) {
            if (by_at[at] == kUnset) continue;
            out.at_.push_back(at);
            out.from_.push_back((layout_.begin() + at)->first);
            out.to_.push_back(std::move(added_[by_at[at]].to));
        }
        added_.clear();
        out.unflattened_ = std::move(unflattened_);
        return out;
    }

private:
    struct Added {
        uint32_t at;
        std::string to;
    };
    const Instances& layout_;
    std::vector<Added> added_;
    std::vector<InstanceRenames::Unflattened> unflattened_;
};

bool compare_as_netlists(gds::GdsLayout& layout, const extract::LayoutExtraction& extraction,
                         const InstanceRenames& renames) {
    bool changed = false;
    const std::vector<extract::LeafPlacement>& placements = extraction.leaf_placements;
    for (const InstanceRenames::Unflattened& u : renames.unflattened()) {
        if (u.at >= placements.size() || placements[u.at].cell >= extraction.leaf_cells.size()) continue;
        const std::string& cell = extraction.leaf_cells[placements[u.at].cell];
        auto found = layout.cells.find(cell);
        // A cell without instances has nothing to flatten: it stays whole.
        if (found == layout.cells.end() || found->second.instances.empty()) continue;
        // Named after a netlist, the cell is flattened from now on and its
        // instances pair as branches: no cell is renamed twice.
        std::string& component = layout.component_names[cell];
        if (component == u.component) continue;
        component = u.component;
        changed = true;
    }
    return changed;
}

RenameMap InstanceRenames::by_name() const {
    RenameMap out;
    out.reserve(at_.size());
    for (size_t k = 0; k < at_.size(); ++k) out.emplace(from_[k], to_[k]);
    return out;
}

namespace {

// Whether a text may be a layout leaf's name: a bit per hash, so that most
// names that are none cost no lookup in the (large) table of names.
class NameFilter {
public:
    explicit NameFilter(const Instances& names) {
        size_t bits = 64;
        while (bits < names.size() * 16) bits *= 2;
        mask_ = bits - 1;
        words_.assign(bits / 64, 0);
        for (const auto& [name, component] : names) set(std::hash<std::string_view>{}(name));
    }
    bool may_contain(std::string_view name) const {
        const size_t b = std::hash<std::string_view>{}(name) & mask_;
        return (words_[b / 64] >> (b % 64)) & 1;
    }

private:
    void set(size_t h) {
        const size_t b = h & mask_;
        words_[b / 64] |= uint64_t{1} << (b % 64);
    }
    size_t mask_ = 0;
    std::vector<uint64_t> words_;
};

struct Wanted {
    uint32_t id;
    Point at;
    uint32_t group;  // the component's group
};

// What pairing by position needs per level, kept from level to level so
// that the many small levels of a hierarchy allocate nothing.
struct Scratch {
    std::vector<Wanted> leaf_wanted, branch_wanted;
    std::vector<std::string_view> components;  // by group
    std::unordered_map<std::string_view, uint32_t> group_index;  // beyond a few groups
    std::vector<LayoutGroup> groups;          // by group, the first group_count() in use
    LayoutGroup branch_group;

    static constexpr size_t kFewGroups = 8;

    void clear() {
        leaf_wanted.clear();
        branch_wanted.clear();
        components.clear();
        // Clearing a map costs its bucket count, even when empty.
        if (!group_index.empty()) group_index = {};
    }
    size_t group_count() const { return components.size(); }

    // The group of a component, made when `add` (else kNone when missing).
    uint32_t group_of(std::string_view component, bool add) {
        if (components.size() <= kFewGroups) {
            for (size_t g = 0; g < components.size(); ++g)
                if (components[g] == component) return static_cast<uint32_t>(g);
        } else if (auto it = group_index.find(component); it != group_index.end()) {
            return it->second;
        }
        if (!add) return kNone;
        const auto g = static_cast<uint32_t>(components.size());
        components.push_back(component);
        if (components.size() == kFewGroups + 1)
            for (size_t k = 0; k < components.size(); ++k) group_index.emplace(components[k], static_cast<uint32_t>(k));
        else if (components.size() > kFewGroups + 1)
            group_index.emplace(component, g);
        return g;
    }

    // Empties the layout groups for the level's components.
    void use_groups() {
        if (groups.size() < components.size()) groups.resize(components.size());
        for (size_t g = 0; g < components.size(); ++g) reset(groups[g]);
        reset(branch_group);
    }
    static void reset(LayoutGroup& g) {
        g.items.clear();
        g.used.clear();
        if (!g.cells.empty()) g.cells = {};
        g.far.clear();
    }
};

// Where the schematic's instances lie: by name in a table of positions (or
// of the only netlist's placement points), or by position in the tables the
// selection made.
struct SchematicPoints {
    const Positions* named = nullptr;
    const netlist::PlacementPoints* top = nullptr;
    const std::vector<PositionAt>* leaves = nullptr;  // by leaf id
    const Positions* arrays = nullptr;                // by array path, with `leaves`
    const std::vector<TurnAt>* leaf_turns = nullptr;  // by leaf id, with `leaves`
    const netlist::PlacementPoints* turns = nullptr;  // by name, else

    explicit SchematicPoints(const Positions& positions) : named(&positions) {}
    explicit SchematicPoints(const SchematicSelection& s) {
        if (s.by_position) {
            leaves = &s.leaf_positions;
            arrays = &s.array_positions;
            if (s.leaf_turns.size() == s.leaf_positions.size()) leaf_turns = &s.leaf_turns;
        } else if (s.positions.empty()) {
            top = &s.top_points;
        } else {
            named = &s.positions;
        }
        if (!leaves && !s.top_points.empty()) turns = &s.top_points;
    }

    TurnAt turn(uint32_t leaf, const std::string& name) const {
        if (leaf_turns) return (*leaf_turns)[leaf];
        if (turns) {
            if (auto it = turns->find(name); it != turns->end()) return Turn{it->second.rotation, it->second.mirror};
        }
        return std::nullopt;
    }

    std::optional<Point> by_name(const std::string& name) const {
        if (named) {
            if (auto it = named->find(name); it != named->end()) return as_point(it->second);
        } else if (top) {
            if (auto it = top->find(name); it != top->end()) return Point{it->second.x, it->second.y};
        }
        return std::nullopt;
    }
    std::optional<Point> array(const std::string& path) const {
        if (!arrays) return by_name(path);
        if (auto it = arrays->find(path); it != arrays->end()) return as_point(it->second);
        return std::nullopt;
    }
};

// What tells instances of one component at one point apart, where known.
struct Ties {
    const std::vector<extract::LeafPlacement>* placements = nullptr;  // by layout leaf id
    const std::vector<std::string>* cells = nullptr;                  // what they index
    const gds::CellSettingsMap* cell_settings = nullptr;
    const std::vector<uint32_t>* leaf_settings = nullptr;             // by schematic leaf id
    const netlist::SettingsTexts* settings = nullptr;                 // what they index, as JSON
    // Layout leaves that are a later instance of a name (the extraction's
    // copies): an instance the schematic cannot hold, stood for by no
    // schematic instance by its place.
    const std::vector<uint32_t>* copies = nullptr;
    // What tells an instance put in another's place: the ports the
    // schematic joins on each of its instances (its nets and top ports,
    // numbered against the view's instances), and the layout cells' ports.
    const SchematicNets* schematic_nets = nullptr;
    const netlist::OrderedMap<std::string, netlist::InstancePort>* schematic_ports = nullptr;
    const gds::CellPortMap* cell_ports = nullptr;
};

class Matcher {
public:
    Matcher(const Tree& s, const Tree& l, SchematicPoints sp, const LayoutPositions& lp, Ties ties = {})
        : s_(s), l_(l), sp_(sp), lp_(lp), s_paired_(s.leaves.size() + s.branches.size(), 0),
          taken_ids_(s.leaves.size() + s.branches.size(), 0), renamed_(l.leaves.size(), 0), renames_(l.leaves),
          positions_in_order_(lp.size() == l.leaves.size()), ties_(ties) {
        if (ties_.placements && ties_.placements->size() != l.leaves.size()) ties_.placements = nullptr;
        if (ties_.leaf_settings && ties_.leaf_settings->size() != s.leaves.size()) ties_.leaf_settings = nullptr;
        if (!ties_.placements || !ties_.cells || !ties_.cell_settings || !ties_.settings) ties_.leaf_settings = nullptr;
        if (ties_.copies && !ties_.copies->empty()) {
            copy_.assign(l.leaves.size(), 0);
            for (uint32_t id : *ties_.copies)
                if (id < copy_.size()) copy_[id] = 1;
        }
    }

    InstanceRenames run() {
        std::deque<Level> queue{{kRoot, kRoot, {}}};
        while (!queue.empty()) {
            Level level = std::move(queue.front());
            queue.pop_front();
            pair_level(level, queue);
        }
        return renames_.finish();
    }

private:
    const Tree& s_;
    const Tree& l_;
    SchematicPoints sp_;
    const LayoutPositions& lp_;
    std::vector<char> s_paired_;  // by schematic id: paired by name, position or array
    // The names given so far: by schematic id for the schematic's names (a
    // leaf's id where a leaf and a branch share one), else as text.
    std::vector<char> taken_ids_;
    std::unordered_set<std::string> taken_texts_;
    std::vector<char> renamed_;  // by layout leaf id
    InstanceRenamesBuilder renames_;
    std::optional<NameFilter> layout_names_;
    Scratch scratch_;
    std::vector<uint32_t> partner_;  // by child of the level being paired
    struct LeafAt {
        std::optional<Point> at;
        bool looked_up = false;
    };
    static constexpr uint32_t kLookAhead = 32;
    std::vector<LeafAt> s_at_;  // by schematic leaf id
    // Extraction records the positions in the order of its instances.
    bool positions_in_order_;
    Ties ties_;
    std::vector<char> copy_;  // by layout leaf id, when there are copies
    // The schematic nets' ends by leaf: leaf k's port numbers are
    // joined_[joined_at_[k] .. joined_at_[k + 1]); made when first needed.
    std::vector<uint64_t> joined_at_;
    std::vector<uint32_t> joined_;
    std::unordered_map<std::string_view, std::vector<std::string_view>> exported_;  // top ports by instance
    // The settings of both sides, read when first compared: the layout's by
    // cell index, the schematic's by their index.
    std::unordered_map<uint32_t, std::optional<netlist::JsonValue>> cell_settings_;
    std::unordered_map<uint32_t, std::optional<netlist::JsonValue>> schematic_settings_;

    TurnAt schematic_turn(uint32_t id) const {
        return s_.is_branch(id) ? s_.branch(id).turn : sp_.turn(id, s_.name(id));
    }
    TurnAt layout_turn(uint32_t id) const {
        if (l_.is_branch(id)) return l_.branch(id).turn;
        if (!ties_.placements) return std::nullopt;
        const extract::LeafPlacement& p = (*ties_.placements)[id];
        return Turn{p.rotation, p.mirror};
    }

    // How many settings of schematic leaf `id` the cell of layout leaf
    // `layout_id` records otherwise; 0 where either side's are unknown.
    uint64_t settings_apart(uint32_t id, uint32_t layout_id) {
        if (!ties_.leaf_settings || l_.is_branch(layout_id)) return 0;
        const uint32_t wanted = (*ties_.leaf_settings)[id];
        if (wanted >= ties_.settings->size()) return 0;
        auto [want, fresh_want] = schematic_settings_.try_emplace(wanted);
        if (fresh_want) want->second = netlist::settings_value((*ties_.settings)[wanted]);
        if (!want->second) return 0;
        const uint32_t cell = (*ties_.placements)[layout_id].cell;
        auto [it, fresh] = cell_settings_.try_emplace(cell);
        if (fresh && cell < ties_.cells->size()) {
            auto text = ties_.cell_settings->find((*ties_.cells)[cell]);
            if (text != ties_.cell_settings->end()) it->second = gds::parse_cell_settings(text->second);
        }
        if (!it->second) return 0;
        return settings_differences(*want->second, *it->second);
    }

    std::optional<Point> schematic_at(uint32_t id) {
        if (s_.is_branch(id)) return s_.branch(id).at;
        if (sp_.leaves) {
            const PositionAt& at = (*sp_.leaves)[id];
            return at ? std::optional<Point>(as_point(*at)) : std::nullopt;
        }
        if (s_at_.empty()) s_at_.resize(s_.leaves.size());
        if (!s_at_[id].looked_up) {
            // The leaves that follow are mostly wanted next: looked up together,
            // their lookups overlap.
            const uint32_t end = std::min<uint32_t>(id + kLookAhead, static_cast<uint32_t>(s_.leaves.size()));
            for (uint32_t k = id; k < end && !s_at_[k].looked_up; ++k) {
                s_at_[k].at = sp_.by_name(s_.name(k));
                s_at_[k].looked_up = true;
            }
        }
        return s_at_[id].at;
    }

    bool is_copy(uint32_t id) const { return !copy_.empty() && !l_.is_branch(id) && copy_[id]; }

    std::optional<Point> layout_at(uint32_t id) const {
        if (l_.is_branch(id)) return l_.branch(id).at;
        if (positions_in_order_) {
            auto at = lp_.begin() + id;
            if (at->first == l_.name(id)) return as_point(at->second);
        }
        auto it = lp_.find(l_.name(id));
        if (it == lp_.end()) return std::nullopt;
        return as_point(it->second);
    }

    bool is_layout_leaf_name(const std::string& name) {
        if (!layout_names_) layout_names_.emplace(l_.leaves);
        return layout_names_->may_contain(name) && l_.leaves.contains(name);
    }

    // The schematic instance that stands for a name's text, if any.
    std::optional<uint32_t> text_id(const std::string& name, std::optional<uint32_t> known) const {
        if (known && !s_.is_branch(*known)) return known;  // leaf names are unique and found first
        return s_.find(name);
    }

    // Never onto a layout name or a name already given: renaming must not
    // merge. `known` is the schematic instance whose name `to` is.
    void rename(uint32_t id, const std::string& to, std::optional<uint32_t> known) {
        if (l_.name(id) == to || is_layout_leaf_name(to)) return;
        std::optional<uint32_t> as_id = text_id(to, known);
        if (as_id ? taken_ids_[*as_id] : taken_texts_.contains(to)) return;
        if (renamed_[id]) return;
        renamed_[id] = 1;
        if (as_id) taken_ids_[*as_id] = 1;
        else taken_texts_.insert(to);
        renames_.add(id, to);
    }

    void pair_level(const Level& level, std::deque<Level>& queue) {
        std::span<const uint32_t> kids = l_.children_of(level.layout);
        const std::string_view layout_prefix =
            level.layout == kRoot ? std::string_view() : std::string_view(l_.name(level.layout));
        const bool moved = level.layout == kRoot
                               ? !level.prefix.empty()
                               : level.prefix.size() != layout_prefix.size() + 1 || !level.prefix.starts_with(layout_prefix);
        auto schematic_name = [&](uint32_t id) { return level.prefix + std::string(l_.local(id)); };

        std::vector<uint32_t>& partner = partner_;
        partner.assign(kids.size(), kNone);
        if (level.schematic != kNone) {
            // Below a schematic branch with a name (the prefix without its
            // "~"), a name whose part below the level holds no "~" can only
            // be one of the branch's children: looked for among its few.
            const bool among_children = level.schematic != kRoot && level.prefix.size() > 1 &&
                                        s_.children_of(level.schematic).size() <= kScanLimit;
            for (size_t k = 0; k < kids.size(); ++k) {
                std::string_view local = l_.local(kids[k]);
                std::optional<uint32_t> id;
                if (among_children && local.find('~') == std::string_view::npos)
                    id = s_.child_named(level.schematic, local);
                else
                    id = moved ? s_.find(schematic_name(kids[k])) : s_.find(l_.name(kids[k]));
                if (id && !s_paired_[*id]) {
                    partner[k] = *id;
                    s_paired_[*id] = 1;
                }
            }
            pair_by_position(level, kids, partner);
            pair_arrays(level, kids, partner);
            pair_replaced(level, kids, partner);
        }

        for (size_t k = 0; k < kids.size(); ++k) {
            const uint32_t id = kids[k];
            const uint32_t sid = partner[k];
            if (sid == kNone) {
                if (!moved) continue;
                std::string to = schematic_name(id);
                if (l_.is_branch(id)) queue.push_back({id, kNone, to + "~"});
                else rename(id, to, std::nullopt);
            } else if (!l_.is_branch(id)) {
                if (s_.is_branch(sid)) renames_.unflattened(id, s_.component(sid));
                rename(id, s_.name(sid), sid);
            } else if (s_.is_branch(sid)) {
                queue.push_back({id, sid, s_.name(sid) + "~"});
            } else if (s_.name(sid) != l_.name(id)) {
                // Flattened in the layout, a leaf in the schematic: nothing to
                // pair below, but the names follow the schematic's.
                queue.push_back({id, kNone, s_.name(sid) + "~"});
            }
        }
    }

    // Unpaired instances by position, component by component; branches with
    // branches whose components agree.
    void pair_by_position(const Level& level, std::span<const uint32_t> kids, std::vector<uint32_t>& partner) {
        // Each component pairs on its own: its wanted instances in the
        // schematic's order, each with the nearest of its layout group.
        Scratch& w = scratch_;
        w.clear();
        for (uint32_t id : s_.children_of(level.schematic)) {
            if (s_paired_[id]) continue;
            auto at = schematic_at(id);
            if (!at) continue;
            if (s_.is_branch(id)) w.branch_wanted.push_back({id, *at, 0});
            else w.leaf_wanted.push_back({id, *at, w.group_of(s_.component(id), true)});
        }
        if (w.leaf_wanted.empty() && w.branch_wanted.empty()) return;

        w.use_groups();
        for (size_t k = 0; k < kids.size(); ++k) {
            if (partner[k] != kNone || is_copy(kids[k])) continue;
            LayoutGroup* g = &w.branch_group;
            if (!l_.is_branch(kids[k])) {
                // Only the components wanted here can pair.
                const uint32_t group = w.group_of(l_.component(kids[k]), false);
                if (group == kNone) continue;
                g = &w.groups[group];
            }
            auto at = layout_at(kids[k]);
            if (!at) continue;
            g->items.push_back({k, *at});
        }
        for (size_t g = 0; g < w.group_count(); ++g) build_cells(w.groups[g]);
        build_cells(w.branch_group);

        auto take = [&](LayoutGroup& g, size_t j, uint32_t sid) {
            g.used[j] = true;
            partner[g.items[j].at] = sid;
            s_paired_[sid] = 1;
        };
        auto any = [](size_t) { return true; };
        for (const Wanted& want : w.leaf_wanted) {
            LayoutGroup& g = w.groups[want.group];
            if (g.items.empty()) continue;
            if (auto j = nearest(g, want.at, any, [&](size_t k) { return leaf_tie_rank(want.id, kids[k]); }))
                take(g, *j, want.id);
        }
        bool branch_left = false;
        for (const Wanted& want : w.branch_wanted) {
            const std::string& component = s_.component(want.id);
            auto accept = [&](size_t k) { return branch_rank(component, l_.branch(kids[k])).has_value(); };
            // The netlist's own name first, then the turn.
            auto rank = [&](size_t k) {
                const auto r = static_cast<uint64_t>(*branch_rank(component, l_.branch(kids[k])));
                return 2 * r + (turns_differ(schematic_turn(want.id), layout_turn(kids[k])) ? 1 : 0);
            };
            if (auto j = nearest(w.branch_group, want.at, accept, rank)) take(w.branch_group, *j, want.id);
            else branch_left = true;
        }
        if (branch_left) pair_branches_with_leaves(kids, partner);
    }

    // A schematic branch that found no layout branch may face a layout leaf
    // whose cell is another version of its netlist's (gdsfactory 8 names the
    // netlists by full cell name, settings included): it is paired with the
    // leaf nearby whose component is the netlist's base name, so that the
    // cell is flattened as that netlist.
    void pair_branches_with_leaves(std::span<const uint32_t> kids, std::vector<uint32_t>& partner) {
        Scratch& w = scratch_;
        LayoutGroup& g = w.branch_group;
        Scratch::reset(g);
        for (size_t k = 0; k < kids.size(); ++k) {
            if (partner[k] != kNone || l_.is_branch(kids[k]) || is_copy(kids[k])) continue;
            if (auto at = layout_at(kids[k])) g.items.push_back({k, *at});
        }
        if (g.items.empty()) return;
        build_cells(g);
        for (const Wanted& want : w.branch_wanted) {
            if (s_paired_[want.id]) continue;
            const std::string base = gds::base_cell_name(s_.component(want.id));
            auto accept = [&](size_t k) { return l_.component(kids[k]) == base; };
            auto rank = [&](size_t k) -> uint64_t { return turns_differ(schematic_turn(want.id), layout_turn(kids[k])); };
            if (auto j = nearest(g, want.at, accept, rank)) {
                g.used[*j] = true;
                partner[g.items[*j].at] = want.id;
                s_paired_[want.id] = 1;
            }
        }
    }

    // A schematic leaf that found no instance of its component may face a
    // layout leaf of another one, put in its place: paired with the nearest
    // such leaf that nothing else took and that has every port the
    // schematic joins on it, the comparison reports the one instance as of
    // another component, as it does for a named instance, instead of one
    // missing and another passed through.
    void pair_replaced(const Level& level, std::span<const uint32_t> kids, std::vector<uint32_t>& partner) {
        if (!ties_.schematic_nets || !ties_.schematic_ports || !ties_.cell_ports || !ties_.placements || !ties_.cells)
            return;
        std::vector<uint32_t> wanted;
        for (uint32_t id : s_.children_of(level.schematic))
            if (!s_paired_[id] && !s_.is_branch(id)) wanted.push_back(id);
        if (wanted.empty()) return;
        Scratch& w = scratch_;
        LayoutGroup& g = w.branch_group;
        Scratch::reset(g);
        for (size_t k = 0; k < kids.size(); ++k) {
            if (partner[k] != kNone || l_.is_branch(kids[k]) || is_copy(kids[k])) continue;
            if (auto at = layout_at(kids[k])) g.items.push_back({k, *at});
        }
        if (g.items.empty()) return;
        build_cells(g);
        for (uint32_t id : wanted) {
            auto at = schematic_at(id);
            if (!at) continue;
            const std::vector<std::string_view> ports = joined_ports(id);
            if (ports.empty()) continue;
            // The layout's instance has every port the schematic joins there.
            auto fits = [&](size_t k) {
                const uint32_t cell = (*ties_.placements)[kids[k]].cell;
                if (cell >= ties_.cells->size()) return false;
                auto cell_ports = ties_.cell_ports->find((*ties_.cells)[cell]);
                if (cell_ports == ties_.cell_ports->end()) return false;
                return std::ranges::all_of(ports, [&](std::string_view port) {
                    return std::ranges::find(cell_ports->second, port, &gds::CellPort::name) != cell_ports->second.end();
                });
            };
            auto rank = [&](size_t k) -> uint64_t { return turns_differ(schematic_turn(id), layout_turn(kids[k])); };
            if (auto j = nearest(g, *at, fits, rank)) {
                g.used[*j] = true;
                partner[g.items[*j].at] = id;
                s_paired_[id] = 1;
            }
        }
    }

    // The names of the ports the schematic joins on leaf `id`: the ends of
    // its nets and its top ports there, each name once. The ends are sorted
    // by instance once, when first asked for.
    std::vector<std::string_view> joined_ports(uint32_t id) {
        const SchematicNets& nets = *ties_.schematic_nets;
        if (joined_at_.empty()) {
            const size_t n = s_.leaves.size();
            joined_at_.assign(n + 1, 0);
            auto each_end = [&](auto&& f) {
                for (const auto& [a, b] : nets.nets) {
                    if (a.instance < n) f(a.instance, a.port);
                    if (b.instance < n) f(b.instance, b.port);
                }
            };
            each_end([&](uint32_t instance, uint32_t) { ++joined_at_[instance + 1]; });
            for (size_t k = 0; k < n; ++k) joined_at_[k + 1] += joined_at_[k];
            joined_.resize(joined_at_[n]);
            std::vector<uint64_t> next(joined_at_.begin(), joined_at_.end() - 1);
            each_end([&](uint32_t instance, uint32_t port) { joined_[next[instance]++] = port; });
            for (const auto& [port_name, end] : *ties_.schematic_ports)
                exported_[end.instance].push_back(end.port);
        }
        std::vector<std::string_view> out;
        auto add = [&](std::string_view port) {
            if (std::ranges::find(out, port) == out.end()) out.push_back(port);
        };
        for (uint64_t k = joined_at_[id]; k < joined_at_[id + 1]; ++k) add(nets.port(joined_[k]));
        if (auto it = exported_.find(s_.name(id)); it != exported_.end())
            for (std::string_view port : it->second) add(port);
        return out;
    }

    // Among layout leaves as near as each other to schematic leaf `id`: those
    // turned as it is first, then those whose cell records its settings.
    uint64_t leaf_tie_rank(uint32_t id, uint32_t layout_id) {
        return (turns_differ(schematic_turn(id), layout_turn(layout_id)) ? kTurnWeight : 0) +
               std::min(settings_apart(id, layout_id), kTurnWeight - 1);
    }

    // Unpaired array elements, array by array: a layout array stands for a
    // schematic array of its component with exactly its element indexes.
    void pair_arrays(const Level& level, std::span<const uint32_t> kids, std::vector<uint32_t>& partner) {
        ArrayGroups schematic_groups;
        for (uint32_t id : s_.children_of(level.schematic)) {
            if (s_paired_[id] || s_.is_branch(id)) continue;
            auto parsed = parse_array_index(s_.name(id));
            if (!parsed) continue;
            ArrayGroup& g = schematic_groups[{s_.component(id), parsed->base}];
            g.members.push_back(id);
            g.indexes.push_back(parsed->index);
        }
        if (schematic_groups.empty()) return;

        ArrayGroups layout_groups;
        for (size_t k = 0; k < kids.size(); ++k) {
            if (partner[k] != kNone || l_.is_branch(kids[k]) || is_copy(kids[k])) continue;
            auto parsed = parse_array_index(l_.name(kids[k]));
            if (!parsed) continue;
            ArrayGroup& g = layout_groups[{l_.component(kids[k]), parsed->base}];
            g.members.push_back(static_cast<uint32_t>(k));
            g.indexes.push_back(parsed->index);
        }

        struct Candidate {
            const ArrayGroup* group;
            std::unordered_map<std::string_view, size_t> by_index;
            std::optional<Point> anchor;
            bool used = false;
        };
        std::vector<Candidate> candidates;
        candidates.reserve(layout_groups.size());
        // Candidates that can qualify for a schematic array: same component, same size.
        std::unordered_map<std::string_view, std::unordered_map<size_t, std::vector<size_t>>> by_shape;
        for (const auto& [key, group] : layout_groups) {
            Candidate c{&group, {}, std::nullopt};
            for (size_t k = 0; k < group.indexes.size(); ++k) c.by_index.emplace(group.indexes[k], k);
            if (auto origin = c.by_index.find("0.0"); origin != c.by_index.end())
                c.anchor = layout_at(kids[group.members[origin->second]]);
            by_shape[key.first][c.by_index.size()].push_back(candidates.size());
            candidates.push_back(std::move(c));
        }

        for (const auto& [key, group] : schematic_groups) {
            const std::optional<Point> anchor = sp_.array(std::string(key.second));
            auto shape = by_shape.find(key.first);
            if (shape == by_shape.end()) continue;
            auto same_size = shape->second.find(group.indexes.size());
            if (same_size == shape->second.end()) continue;
            Candidate* best = nullptr;
            double best_score = 0;
            // On equal scores, as for single instances; worked out on the first tie.
            uint64_t best_rank = 0;
            bool ranked = false;
            auto rank = [&](const Candidate& c) {
                return settings_apart(group.members.front(), kids[c.group->members.front()]);
            };
            for (size_t ci : same_size->second) {
                Candidate& c = candidates[ci];
                if (c.used) continue;
                bool same_indexes = std::ranges::all_of(
                    group.indexes, [&](std::string_view index) { return c.by_index.contains(index); });
                if (!same_indexes) continue;
                double score = anchor && c.anchor ? distance(*anchor, *c.anchor) : 0.0;
                if (std::isnan(score)) score = std::numeric_limits<double>::infinity();
                if (!best || score < best_score) {
                    best = &c;
                    best_score = score;
                    ranked = false;
                } else if (score == best_score) {
                    if (!ranked) best_rank = rank(*best);
                    ranked = true;
                    if (const uint64_t r = rank(c); r < best_rank) {
                        best = &c;
                        best_rank = r;
                    }
                }
            }
            if (!best) continue;
            best->used = true;
            for (size_t k = 0; k < group.members.size(); ++k) {
                size_t at = best->by_index.at(group.indexes[k]);
                partner[best->group->members[at]] = group.members[k];
                s_paired_[group.members[k]] = 1;
            }
        }
    }
};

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
    Tree schematic(schematic_instances, {});
    Tree layout(layout_instances, {});
    return Matcher(schematic, layout, SchematicPoints(schematic_positions), layout_positions).run().by_name();
}

InstanceRenames match_instances(const SchematicSelection& selection, const extract::LayoutExtraction& extraction,
                                const SchematicNets* schematic_nets) {
    const SchematicPoints points(selection);
    std::vector<Branch> schematic_branches;
    schematic_branches.reserve(selection.containers.size());
    for (const auto& [name, component] : selection.containers) {
        std::optional<Point> at;
        if (points.leaves) {
            const PositionAt& p = selection.container_positions[schematic_branches.size()];
            if (p) at = as_point(*p);
        } else {
            at = points.by_name(name);
        }
        TurnAt turn;
        if (points.leaves && selection.container_turns.size() == selection.containers.size())
            turn = selection.container_turns[schematic_branches.size()];
        schematic_branches.push_back({&name, &component, nullptr, at, turn});
    }
    std::vector<Branch> layout_branches;
    layout_branches.reserve(extraction.hierarchical_instances.size());
    const gds::CellFunctionMap& functions = extraction.layout.cell_functions;
    for (const auto& [name, branch] : extraction.hierarchical_instances) {
        auto function = functions.find(branch.cell);
        layout_branches.push_back({&name, &branch.component,
                                   function == functions.end() ? nullptr : &function->second,
                                   as_point(branch.position), Turn{branch.rotation, branch.mirror}});
    }
    Tree schematic(selection.view.instances, std::move(schematic_branches));
    Tree layout(extraction.netlist.instances, std::move(layout_branches));
    const Ties ties{&extraction.leaf_placements, &extraction.leaf_cells, &extraction.layout.cell_settings,
                    &selection.leaf_settings, &selection.settings, &extraction.copies,
                    schematic_nets, &selection.view.ports, &extraction.layout.cell_ports};
    return Matcher(schematic, layout, points, extraction.instance_positions, ties).run();
}

}  // namespace zarvo::lvs

namespace zarvo::lvs {

namespace {

// Two instances renamed into one: what is kept by instance position follows
// (`position`: the new position of each old one; the last placement wins).
void shift_instances(extract::LayoutExtraction& extraction, const std::vector<uint32_t>& position, size_t count) {
    for (uint32_t& p : extraction.port_places.instance) p = position[p];
    for (uint32_t& p : extraction.net_instances) p = position[p];
    for (uint32_t& p : extraction.copies) p = position[p];
    std::vector<extract::LeafPlacement>& placements = extraction.leaf_placements;
    if (placements.size() != position.size()) return;
    std::vector<extract::LeafPlacement> shifted(count);
    for (size_t p = 0; p < position.size(); ++p) shifted[position[p]] = placements[p];
    placements = std::move(shifted);
}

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

RenameMap copy_renames(const extract::LayoutExtraction& extraction, const RenameMap& renames,
                       const netlist::OrderedMap<std::string, std::string>& schematic_instances) {
    RenameMap out;
    const auto& instances = extraction.netlist.instances;
    for (uint32_t at : extraction.copies) {
        if (at >= instances.size()) continue;
        const std::string& name = (instances.begin() + at)->first;
        const size_t mark = name.rfind('#');
        if (mark == std::string::npos || mark + 1 == name.size()) continue;
        const std::string_view suffix = std::string_view(name).substr(mark);
        if (!std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (renames.contains(name)) continue;  // paired by the matching itself
        auto original = renames.find(name.substr(0, mark));
        if (original == renames.end()) continue;
        // Distinct, as the renamed names and their suffixes are.
        std::string to = original->second + std::string(suffix);
        if (instances.contains(to) || schematic_instances.contains(to)) continue;
        out.emplace(name, std::move(to));
    }
    return out;
}

void rename_instances(extract::LayoutExtraction& extraction, const RenameMap& renames) {
    if (renames.empty()) return;
    auto rename_key = [&](std::string& name) { rename(name, renames); };
    // The ends of one instance's nets tend to follow each other: the last
    // name looked up is kept with its new name (or none).
    std::string last_from;
    const std::string* last_to = nullptr;
    bool have_last = false;
    auto rename_port = [&](InstancePort& p) {
        if (!have_last || p.instance != last_from) {
            auto it = renames.find(p.instance);
            last_from = p.instance;
            last_to = it == renames.end() ? nullptr : &it->second;
            have_last = true;
        }
        if (last_to) p.instance = *last_to;
    };
    netlist::ExtractedNetlist& n = extraction.netlist;
    // Rekeyed as `rekeyed` does, noting where each instance went: two names
    // renamed into one shift the positions that the port places keep.
    netlist::OrderedMap<std::string, std::string> renamed;
    renamed.reserve(n.instances.size());
    std::vector<uint32_t> position;
    position.reserve(n.instances.size());
    bool shifted = false;
    for (auto it = n.instances.begin(); it != n.instances.end(); ++it) {
        std::string key = it->first;
        rename_key(key);
        auto [at, fresh] = renamed.insert_or_assign(std::move(key), std::move(it.value()));
        const auto p = static_cast<uint32_t>(at - renamed.begin());
        shifted |= p != position.size();
        position.push_back(p);
    }
    if (shifted) shift_instances(extraction, position, renamed.size());
    n.instances = std::move(renamed);
    for (netlist::Net& net : n.nets) {
        rename_port(net.p1);
        rename_port(net.p2);
    }
    for (auto it = n.ports.begin(); it != n.ports.end(); ++it) rename_port(it.value());
    for (InstancePort& p : extraction.open_ports) rename_port(p);
    extraction.instance_positions = rekeyed(std::move(extraction.instance_positions), rename_key);
}

}  // namespace zarvo::lvs

namespace zarvo::lvs {

void rename_instances(extract::LayoutExtraction& extraction, InstanceRenames& renames) {
    if (renames.empty()) return;
    netlist::ExtractedNetlist& n = extraction.netlist;
    constexpr uint32_t kKept = std::numeric_limits<uint32_t>::max();
    // By instance position: the index of its new name, or kKept.
    std::vector<uint32_t> new_name(n.instances.size(), kKept);
    for (size_t k = 0; k < renames.at_.size(); ++k) new_name[renames.at_[k]] = static_cast<uint32_t>(k);
    auto name_at = [&](uint32_t p) -> const std::string& {
        return new_name[p] == kKept ? (n.instances.begin() + p)->first : renames.to_[new_name[p]];
    };

    // Matching never gives two instances one name; should a caller's renames
    // do so, the places follow as in the renaming by name.
    Instances renamed;
    renamed.reserve(n.instances.size());
    std::vector<uint32_t> position;
    position.reserve(n.instances.size());
    bool shifted = false;
    for (uint32_t p = 0; p < n.instances.size(); ++p) {
        auto [at, fresh] = renamed.insert_or_assign(name_at(p), std::move((n.instances.begin() + p).value()));
        const auto q = static_cast<uint32_t>(at - renamed.begin());
        shifted |= q != position.size();
        position.push_back(q);
    }
    if (shifted) shift_instances(extraction, position, renamed.size());

    // The ends of one instance's nets tend to follow each other: the last
    // name looked up is kept with its new name (or none). Else the end's
    // instance is mostly one close to it in the instances' order: those few
    // are compared before the name is hashed.
    const Instances& old = n.instances;
    const auto count = static_cast<int64_t>(old.size());
    std::string_view last_from;
    int64_t last_at = 0;
    const std::string* last_to = nullptr;
    bool have_last = false;
    auto near_position = [&](const std::string& name) -> int64_t {
        static constexpr int64_t kSteps[] = {1, -1, 2, -2, 3, -3, 4, -4};
        for (int64_t step : kSteps) {
            const int64_t at = last_at + step;
            if (at >= 0 && at < count && (old.begin() + at)->first == name) return at;
        }
        return -1;
    };
    auto rename_port = [&](InstancePort& p) {
        if (!have_last || p.instance != last_from) {
            int64_t at = have_last ? near_position(p.instance) : -1;
            if (at < 0) {
                auto it = old.find(p.instance);
                if (it == old.end()) {
                    have_last = false;
                    return;
                }
                at = it - old.begin();
            }
            last_at = at;
            last_from = (old.begin() + at)->first;
            const uint32_t k = new_name[static_cast<size_t>(at)];
            last_to = k != kKept ? &renames.to_[k] : nullptr;
            have_last = true;
        }
        if (last_to) p.instance = *last_to;
    };
    for (netlist::Net& net : n.nets) {
        rename_port(net.p1);
        rename_port(net.p2);
    }
    for (auto it = n.ports.begin(); it != n.ports.end(); ++it) rename_port(it.value());
    for (InstancePort& p : extraction.open_ports) rename_port(p);

    // Extraction keeps the positions in the order of the instances; rekeyed
    // by name when they are not.
    LayoutPositions& positions = extraction.instance_positions;
    bool in_order = positions.size() == old.size();
    for (uint32_t p = 0; in_order && p < positions.size(); ++p)
        in_order = (positions.begin() + p)->first == (old.begin() + p)->first;
    if (in_order) {
        LayoutPositions out;
        out.reserve(positions.size());
        for (uint32_t p = 0; p < positions.size(); ++p)
            out.insert_or_assign(name_at(p), (positions.begin() + p)->second);
        positions = std::move(out);
    } else {
        const RenameMap by_name = renames.by_name();
        positions = rekeyed(std::move(positions), [&](std::string& name) { rename(name, by_name); });
    }

    // The layout names of `renames` stay with the old instances.
    renames.replaced_ = std::move(n.instances);
    n.instances = std::move(renamed);
}

}  // namespace zarvo::lvs
