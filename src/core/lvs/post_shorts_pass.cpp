#include "core/lvs/post_shorts_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <tsl/ordered_map.h>

#include "core/lvs/net_port_pairs.hpp"
#include "core/lvs/schematic_nets.hpp"
#include "core/shorts/union_find.hpp"

namespace zarvo::lvs {

using netlist::ExtractedNetlist;

namespace {

// The chains the shorts name, numbered in first-sight order, joined by the
// shorts between them.
struct ChainGroups {
    std::unordered_map<std::string, uint64_t> index;  // owns its names: shorts are moved while it is read
    shorts::UnionFind sets{0};

    explicit ChainGroups(const std::vector<GeometricShort>& shorts) {
        for (const GeometricShort& s : shorts) {
            index.try_emplace(s.chain1, index.size());
            index.try_emplace(s.chain2, index.size());
        }
        sets = shorts::UnionFind(index.size());
        for (const GeometricShort& s : shorts) sets.unite(index.at(s.chain1), index.at(s.chain2));
    }

    // The group of a chain that a short names.
    uint64_t root(const std::string& chain) { return sets.find(index.at(chain)); }
};

std::optional<std::string_view> component_of(const ExtractedNetlist& n, const std::string& instance) {
    auto it = n.instances.find(instance);
    if (it == n.instances.end()) return std::nullopt;
    return std::string_view(it->second);
}

// The schematic's nets as disjoint sets of their numbered ends. The ends sit
// in a flat table found by probing: a chip's hundred thousand nets cost one
// pass over them, with no node or text hashed per port.
class EndSets {
public:
    EndSets(const ExtractedNetlist& schematic, const SchematicNets& nets) : schematic_(schematic) {
        size_t capacity = 16;
        while (capacity < nets.nets.size() * 4) capacity *= 2;  // at most half full
        keys_.assign(capacity, kEmpty);
        places_.resize(capacity);
        mask_ = capacity - 1;
        std::vector<std::pair<uint32_t, uint32_t>> ends;
        ends.reserve(nets.nets.size());
        uint32_t count = 0;
        auto enter = [&](SchematicNets::End e) {
            const size_t s = slot(key(e.instance, e.port));
            if (keys_[s] == kEmpty) {
                keys_[s] = key(e.instance, e.port);
                places_[s] = count++;
            }
            return places_[s];
        };
        for (const auto& [a, b] : nets.nets) {
            const uint32_t x = enter(a);
            ends.emplace_back(x, enter(b));
        }
        sets_ = shorts::UnionFind(count);
        for (auto [x, y] : ends) sets_.unite(x, y);
        for (uint32_t k = 0; k < nets.port_names.size(); ++k) port_numbers_.emplace(*nets.port_names[k], k);
        for (size_t k = 0; k < nets.other_instances.size(); ++k) {
            other_numbers_.emplace(*nets.other_instances[k], static_cast<uint32_t>(nets.instance_count + k));
        }
    }

    // The set of a port that a net names, or nothing.
    std::optional<uint64_t> root(std::string_view instance, std::string_view port) {
        const auto p = port_numbers_.find(port);
        if (p == port_numbers_.end()) return std::nullopt;
        uint32_t number = 0;
        if (auto it = schematic_.instances.find(std::string(instance)); it != schematic_.instances.end()) {
            number = static_cast<uint32_t>(it - schematic_.instances.begin());
        } else if (auto other = other_numbers_.find(instance); other != other_numbers_.end()) {
            number = other->second;
        } else {
            return std::nullopt;
        }
        const size_t s = slot(key(number, p->second));
        if (keys_[s] == kEmpty) return std::nullopt;
        return sets_.find(places_[s]);
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    static uint64_t key(uint32_t instance, uint32_t port) { return (uint64_t{instance} << 32) | port; }
    size_t slot(uint64_t k) const {
        uint64_t h = k;  // splitmix64's finaliser: both halves reach the low bits
        h ^= h >> 30;
        h *= 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 27;
        h *= 0x94d049bb133111ebULL;
        h ^= h >> 31;
        size_t s = h & mask_;
        while (keys_[s] != kEmpty && keys_[s] != k) s = (s + 1) & mask_;
        return s;
    }

    const ExtractedNetlist& schematic_;
    std::vector<uint64_t> keys_;    // by slot: the end, or kEmpty
    std::vector<uint32_t> places_;  // by slot: the end's place in `sets_`
    size_t mask_ = 0;
    shorts::UnionFind sets_{0};
    std::unordered_map<std::string_view, uint32_t> port_numbers_, other_numbers_;
};

template <class T, class Drop>
void remove_where(std::vector<T>& items, Drop drop) {
    size_t kept = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        if (drop(items[k])) continue;
        if (kept != k) items[kept] = std::move(items[k]);
        ++kept;
    }
    items.resize(kept);
}

PortPair endpoint_pair(const NetMismatch& m) {
    return {std::get<InstancePort>(m.ports[0].value), std::get<InstancePort>(m.ports[1].value)};
}

// The ports the shorts' chain groups hold, numbered in ascending order, so
// that a pair of numbers sorts as the pair of ports; a group of k ports
// makes k(k-1)/2 pairs, which are held as numbers rather than as names.
struct ShortPorts {
    std::vector<const InstancePort*> ports;                      // by number
    std::unordered_map<PortRef, uint32_t, PortRefHash> number;   // views into the group lists
    std::vector<uint64_t> pairs;  // (i << 32) | j with i < j, ascending, each once
    // Per number, what the schematic says of the port.
    std::vector<char> on_schematic;            // its instance is a schematic instance
    std::vector<std::vector<uint64_t>> roots;  // net roots of its equivalent ports, ascending
    // Its equivalent ports with their net roots, and the groups of its
    // component that hold it, ascending: what tells two ports of one
    // instance apart.
    std::vector<std::vector<std::pair<std::string, std::optional<uint64_t>>>> equivalents;
    std::vector<std::vector<uint32_t>> holding;

    static uint64_t key(uint32_t a, uint32_t b) {
        return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
    }

    std::optional<uint32_t> find(const InstancePort& p) const {
        auto it = number.find(PortRef(p));
        if (it == number.end()) return std::nullopt;
        return it->second;
    }

    // Whether two ports lie in one chain group.
    bool shorted(const InstancePort& a, const InstancePort& b) const {
        auto na = find(a);
        auto nb = find(b);
        return na && nb && *na != *nb && std::ranges::binary_search(pairs, key(*na, *nb));
    }
};

// Whether two ascending lists have an element in common.
template <class T>
bool share_one(const std::vector<T>& a, const std::vector<T>& b) {
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] == b[j]) return true;
        a[i] < b[j] ? ++i : ++j;
    }
    return false;
}

// Whether the schematic joins two different short ports: directly, through
// equivalent ports of the two instances, or as two ports of one group on one
// schematic instance. Two ports of one instance share their equivalents, so
// a port is told from its own equivalents by name.
bool joined(const ShortPorts& sp, uint32_t a, uint32_t b) {
    if (sp.ports[a]->instance != sp.ports[b]->instance) return share_one(sp.roots[a], sp.roots[b]);
    for (const auto& [x, rx] : sp.equivalents[a]) {
        for (const auto& [y, ry] : sp.equivalents[b]) {
            if (x != y && rx && ry && *rx == *ry) return true;
        }
    }
    return share_one(sp.holding[a], sp.holding[b]);
}

}  // namespace

void post_shorts_pass(LvsResult& result, const ExtractedNetlist& schematic, const std::vector<PortGroup>& groups,
                      const CellOf* cell_of) {
    if (result.shorts.empty()) return;
    post_shorts_pass(result, schematic, number_nets(schematic.instances, std::vector<netlist::Net>(schematic.nets)),
                     groups, cell_of);
}

void post_shorts_pass(LvsResult& result, const ExtractedNetlist& schematic, const SchematicNets& nets,
                      const std::vector<PortGroup>& groups, const CellOf* cell_of) {
    if (result.shorts.empty()) return;
    // Numbers of another instance list would name other instances.
    if (nets.instance_count != schematic.instances.size()) return post_shorts_pass(result, schematic, groups, cell_of);
    EndSets joins(schematic, nets);

    ChainGroups chains(result.shorts);

    // Members of each chain group, distinct and ascending.
    tsl::ordered_map<uint64_t, std::vector<InstancePort>> members;
    for (const GeometricShort& s : result.shorts) {
        auto& list = members[chains.root(s.chain1)];
        list.insert(list.end(), s.chain1_members.begin(), s.chain1_members.end());
        auto& list2 = members[chains.root(s.chain2)];
        list2.insert(list2.end(), s.chain2_members.begin(), s.chain2_members.end());
    }
    ShortPorts sp;
    for (auto it = members.begin(); it != members.end(); ++it) {
        auto& list = it.value();
        std::ranges::stable_sort(list);
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (const InstancePort& p : list) sp.ports.push_back(&p);
    }
    // The lists stay as they are from here on: `sp` points into them.
    std::ranges::sort(sp.ports, [](const InstancePort* a, const InstancePort* b) { return *a < *b; });
    sp.ports.erase(std::unique(sp.ports.begin(), sp.ports.end(),
                               [](const InstancePort* a, const InstancePort* b) { return *a == *b; }),
                   sp.ports.end());
    sp.number.reserve(sp.ports.size());
    for (size_t k = 0; k < sp.ports.size(); ++k) sp.number.emplace(PortRef(*sp.ports[k]), static_cast<uint32_t>(k));
    std::vector<std::vector<uint32_t>> group_numbers;  // by group, in `members` order
    group_numbers.reserve(members.size());
    for (const auto& [root, list] : members) {
        auto& numbers = group_numbers.emplace_back();
        numbers.reserve(list.size());
        for (const InstancePort& p : list) numbers.push_back(sp.number.at(PortRef(p)));
        for (size_t i = 0; i < numbers.size(); ++i) {
            for (size_t j = i + 1; j < numbers.size(); ++j) sp.pairs.push_back(ShortPorts::key(numbers[i], numbers[j]));
        }
    }
    std::ranges::sort(sp.pairs);
    sp.pairs.erase(std::unique(sp.pairs.begin(), sp.pairs.end()), sp.pairs.end());

    remove_where(result.net_errors, [&](const NetMismatch& m) {
        if (m.kind != MismatchKind::MissingInLayout || !m.is_connection()) return false;
        const auto [a, b] = endpoint_pair(m);
        return sp.shorted(a, b);
    });

    std::unordered_set<uint64_t> extra_pairs;  // layout-only connections already reported, among short ports
    for (const NetMismatch& m : result.net_errors) {
        if (m.kind != MismatchKind::MissingInSchematic || !m.is_connection()) continue;
        const auto [a, b] = endpoint_pair(m);
        auto na = sp.find(a);
        auto nb = sp.find(b);
        if (na && nb) extra_pairs.insert(ShortPorts::key(*na, *nb));
    }

    sp.on_schematic.resize(sp.ports.size());
    sp.roots.resize(sp.ports.size());
    sp.equivalents.resize(sp.ports.size());
    sp.holding.resize(sp.ports.size());
    for (size_t k = 0; k < sp.ports.size(); ++k) {
        const InstancePort& p = *sp.ports[k];
        sp.on_schematic[k] = schematic.instances.contains(p.instance);
        const std::optional<std::string_view> component = component_of(schematic, p.instance);
        const std::optional<std::string_view> cell = cell_of_instance(cell_of, p.instance);
        for (std::string& x : equivalence_group(component, p.port, groups, cell)) {
            const std::optional<uint64_t> root = joins.root(p.instance, x);
            if (root) sp.roots[k].push_back(*root);
            sp.equivalents[k].emplace_back(std::move(x), root);
        }
        std::ranges::sort(sp.roots[k]);
        if (!component) continue;
        for (uint32_t g = 0; g < groups.size(); ++g) {
            const PortGroup& group = groups[g];
            if (group_applies(group, *component, cell) && std::ranges::find(group.ports, p.port) != group.ports.end()) {
                sp.holding[k].push_back(g);
            }
        }
    }

    // New layout-only connections, ascending by the pair so reports repeat.
    for (uint64_t pair : sp.pairs) {
        const auto a = static_cast<uint32_t>(pair >> 32);
        const auto b = static_cast<uint32_t>(pair & 0xffffffffu);
        if (!sp.on_schematic[a] || !sp.on_schematic[b]) continue;
        if (joined(sp, a, b)) continue;
        if (extra_pairs.contains(pair)) continue;
        result.net_errors.push_back({MismatchKind::MissingInSchematic, {{*sp.ports[a]}, {*sp.ports[b]}}});
    }

    // A chain group whose ports the schematic joins pairwise explains its shorts.
    std::unordered_map<uint64_t, bool> explained;
    size_t g = 0;
    for (const auto& [root, list] : members) {
        const auto& numbers = group_numbers[g++];
        bool all = numbers.size() >= 2;
        for (size_t i = 0; i < numbers.size() && all; ++i) {
            for (size_t j = i + 1; j < numbers.size(); ++j) {
                if (!joined(sp, numbers[i], numbers[j])) {
                    all = false;
                    break;
                }
            }
        }
        explained.emplace(root, all);
    }
    remove_where(result.shorts, [&](const GeometricShort& s) { return explained.at(chains.root(s.chain1)); });

    if (!sp.pairs.empty()) {
        std::unordered_set<InstancePort> short_ports;
        for (const auto& [root, list] : members) {
            if (list.size() >= 2) short_ports.insert(list.begin(), list.end());
        }
        remove_where(result.open_errors, [&](const OpenPorts& entry) {
            return std::ranges::any_of(entry, [&](const InstancePort& p) { return short_ports.contains(p); });
        });
    }

    result.update_ok();
}

}  // namespace zarvo::lvs
