#include "core/lvs/post_shorts_pass.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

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
    PortPairSet short_pairs;
    std::vector<PortPair> ascending_pairs;  // (a, b) with a < b, each once
    for (auto it = members.begin(); it != members.end(); ++it) {
        auto& list = it.value();
        std::ranges::stable_sort(list);
        list.erase(std::unique(list.begin(), list.end()), list.end());
        for (size_t i = 0; i < list.size(); ++i) {
            for (size_t j = i + 1; j < list.size(); ++j) {
                if (short_pairs.emplace(list[i], list[j]).second) ascending_pairs.emplace_back(list[i], list[j]);
                short_pairs.emplace(list[j], list[i]);
            }
        }
    }

    remove_where(result.net_errors, [&](const NetMismatch& m) {
        return m.kind == MismatchKind::MissingInLayout && m.is_connection() && short_pairs.contains(endpoint_pair(m));
    });

    PortPairSet extra_pairs;
    for (const NetMismatch& m : result.net_errors) {
        if (m.kind == MismatchKind::MissingInSchematic && m.is_connection()) extra_pairs.insert(endpoint_pair(m));
    }
    // New layout-only connections, ascending by the pair so reports repeat.
    std::ranges::sort(ascending_pairs);
    for (const auto& [a, b] : ascending_pairs) {
        if (!schematic.instances.contains(a.instance) || !schematic.instances.contains(b.instance)) continue;
        if (joins.joined(a, b)) continue;
        if (extra_pairs.contains({a, b}) || extra_pairs.contains({b, a})) continue;
        result.net_errors.push_back({MismatchKind::MissingInSchematic, {{a}, {b}}});
    }

    // A chain group whose ports the schematic joins pairwise explains its shorts.
    std::unordered_map<uint64_t, bool> explained;
    auto group_explained = [&](uint64_t root) {
        auto cached = explained.find(root);
        if (cached != explained.end()) return cached->second;
        bool all = false;
        auto it = members.find(root);
        if (it != members.end() && it->second.size() >= 2) {
            const auto& list = it->second;
            all = true;
            for (size_t i = 0; i < list.size() && all; ++i) {
                for (size_t j = i + 1; j < list.size(); ++j) {
                    if (!joins.joined(list[i], list[j])) {
                        all = false;
                        break;
                    }
                }
            }
        }
        explained.emplace(root, all);
        return all;
    };
    remove_where(result.shorts, [&](const GeometricShort& s) { return group_explained(chains.root(s.chain1)); });

    if (!short_pairs.empty()) {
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
