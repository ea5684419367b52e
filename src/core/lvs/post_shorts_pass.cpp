#include "core/lvs/post_shorts_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <tsl/ordered_map.h>

#include "core/lvs/net_port_pairs.hpp"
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

struct SchematicJoins {
    const ExtractedNetlist& schematic;
    const std::vector<PortGroup>& groups;
    NetUnion nets;

    // Joined directly, through equivalent ports of the two instances, or as
    // two ports of one group on one schematic instance.
    bool joined(const InstancePort& a, const InstancePort& b) {
        if (nets.joined(a, b)) return true;
        auto ca = component_of(schematic, a.instance);
        auto cb = component_of(schematic, b.instance);
        auto as = equivalence_group(ca, a.port, groups);
        auto bs = equivalence_group(cb, b.port, groups);
        for (const std::string& x : as) {
            for (const std::string& y : bs) {
                if (nets.joined(PortRef(a.instance, x), PortRef(b.instance, y))) return true;
            }
        }
        if (a.instance == b.instance && ca) {
            for (const PortGroup& g : groups) {
                if (g.component == *ca && std::ranges::find(g.ports, a.port) != g.ports.end() &&
                    std::ranges::find(g.ports, b.port) != g.ports.end()) {
                    return true;
                }
            }
        }
        return false;
    }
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

// The schematic joins two different short ports: as SchematicJoins::joined,
// from the roots found once per port. Ports of one instance take the full
// test, which tells a port from its own equivalents.
bool joined(ShortPorts& sp, SchematicJoins& joins, uint32_t a, uint32_t b) {
    const InstancePort& pa = *sp.ports[a];
    const InstancePort& pb = *sp.ports[b];
    if (pa.instance == pb.instance) return joins.joined(pa, pb);
    const auto& ra = sp.roots[a];
    const auto& rb = sp.roots[b];
    for (size_t i = 0, j = 0; i < ra.size() && j < rb.size();) {
        if (ra[i] == rb[j]) return true;
        ra[i] < rb[j] ? ++i : ++j;
    }
    return false;
}

}  // namespace

void post_shorts_pass(LvsResult& result, const ExtractedNetlist& schematic, const std::vector<PortGroup>& groups) {
    if (result.shorts.empty()) return;
    SchematicJoins joins{schematic, groups, NetUnion(schematic.nets)};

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
    for (size_t k = 0; k < sp.ports.size(); ++k) {
        const InstancePort& p = *sp.ports[k];
        sp.on_schematic[k] = schematic.instances.contains(p.instance);
        for (const std::string& x : equivalence_group(component_of(schematic, p.instance), p.port, groups)) {
            auto at = joins.nets.index.find(PortRef(p.instance, x));
            if (at != joins.nets.index.end()) sp.roots[k].push_back(joins.nets.root(at->second));
        }
        std::ranges::sort(sp.roots[k]);
    }

    // New layout-only connections, ascending by the pair so reports repeat.
    for (uint64_t pair : sp.pairs) {
        const auto a = static_cast<uint32_t>(pair >> 32);
        const auto b = static_cast<uint32_t>(pair & 0xffffffffu);
        if (!sp.on_schematic[a] || !sp.on_schematic[b]) continue;
        if (joined(sp, joins, a, b)) continue;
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
                if (!joined(sp, joins, numbers[i], numbers[j])) {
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
