/*
 * Revises a finished comparison result so that ports of one group on one instance count as one
 * conductor. `equivalent_ports_pass` runs three steps over the result in place. The first folds
 * open-port errors into one entry per instance and group. The second erases net mismatches that
 * the other side makes through equivalent ports. The third erases top-level port mismatches bound
 * to an equivalent port of the same instance. The helpers `equivalents` and
 * `joined_through_groups` look up a port's group through `equivalence_group` and
 * `cell_of_instance`, using the layout's instance-to-component map.
 */
#include "core/lvs/equivalent_ports_pass.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <tsl/ordered_map.h>

#include "core/lvs/net_port_pairs.hpp"
#include "netlist/hash_combine.hpp"

namespace zarvo::lvs {

using netlist::ExtractedNetlist;

namespace {

using BucketKey = std::pair<std::string_view, size_t>;  // instance, group index

struct BucketKeyHash {
    size_t operator()(const BucketKey& k) const noexcept {
        // The group index is multiplied before the XOR so that small indexes do not just flip the
        // low bits of the name's hash; a collision only costs extra key comparisons.
        return std::hash<std::string_view>{}(k.first) ^ (k.second * netlist::kGoldenRatio64);
    }
};

// The open ports of one instance that fall in one group. `group_connected` is worked out once,
// when the bucket is made, and a connected bucket is dropped whole.
struct Bucket {
    bool group_connected = false;
    std::vector<InstancePort> ports;
};

void regroup_open_ports(LvsResult& result, const std::vector<PortGroup>& groups, const ExtractedNetlist& layout,
                        const CellOf* cell_of) {
    // Only the instances with open ports are ever asked about.
    std::unordered_set<std::string_view> open_instances;
    for (const OpenPorts& entry : result.open_errors) {
        for (const InstancePort& p : entry) open_instances.insert(p.instance);
    }
    // Only net ends on instances that have open ports are kept, which bounds the set to what the
    // buckets will ask about.
    std::unordered_set<PortRef, PortRefHash> connected;
    for (const netlist::Net& net : layout.nets) {
        if (open_instances.contains(net.p1.instance)) connected.insert(net.p1);
        if (open_instances.contains(net.p2.instance)) connected.insert(net.p2);
    }
    // Group indexes per component in stored order, so a port meets its candidate groups in the
    // order the groups are listed.
    std::unordered_map<std::string_view, std::vector<size_t>> groups_of;
    for (size_t k = 0; k < groups.size(); ++k) groups_of[groups[k].component].push_back(k);

    // The entries are moved out so that `open_errors` can be rebuilt: first the kept and leftover
    // entries, then one entry per unconnected bucket.
    std::vector<OpenPorts> entries = std::move(result.open_errors);
    result.open_errors.clear();
    // Keys view instance names in `entries`, which stays put until the end.
    tsl::ordered_map<BucketKey, Bucket, BucketKeyHash> buckets;
    for (const OpenPorts& entry : entries) {
        OpenPorts rest;
        bool any_bucketed = false;
        for (const InstancePort& port : entry) {
            bool bucketed = false;
            auto instance = layout.instances.find(port.instance);
            if (instance != layout.instances.end()) {
                auto candidates = groups_of.find(instance->second);
                if (candidates != groups_of.end()) {
                    const std::optional<std::string_view> cell = cell_of_instance(cell_of, port.instance);
                    // There is no break after a match, so a port listed in several applying groups
                    // goes into each of their buckets.
                    for (size_t k : candidates->second) {
                        const PortGroup& g = groups[k];
                        if (!group_applies(g, instance->second, cell)) continue;
                        if (std::ranges::find(g.ports, port.port) == g.ports.end()) continue;
                        // The ordered map keeps the buckets in order of first appearance, which
                        // fixes the order of the entries appended below.
                        auto [it, created] = buckets.try_emplace(BucketKey{port.instance, k});
                        if (created) {
                            it.value().group_connected = std::ranges::any_of(g.ports, [&](const std::string& name) {
                                return connected.contains(PortRef(port.instance, name));
                            });
                        }
                        it.value().ports.push_back(port);
                        bucketed = true;
                    }
                }
            }
            // Example: the entry {A.o1, A.o2, B.x}, with o1 and o2 in group k of A's component and
            // B.x in no group. A.o1 and A.o2 go to bucket (A, k), and {B.x} is kept as an entry of
            // its own.
            if (bucketed) any_bucketed = true;
            else rest.push_back(port);
        }
        // A port that went into no bucket stays reported where it was.
        if (!any_bucketed) result.open_errors.push_back(entry);
        else if (!rest.empty()) result.open_errors.push_back(std::move(rest));
    }

    for (auto& [key, bucket] : buckets) {
        // The open port is reached through an equivalent port that some layout net ends on, so
        // nothing of this bucket is reported.
        if (bucket.group_connected) continue;
        const auto& order = groups[key.second].ports;
        auto position = [&](const InstancePort& p) {
            // Example: the group lists {o2, o1} and the bucket holds [o1, o2]; the positions 1 and
            // 0 sort it to [o2, o1]. The stable sort keeps the arrival order of repeated ports.
            return static_cast<size_t>(std::ranges::find(order, p.port) - order.begin());
        };
        OpenPorts ports = bucket.ports;
        std::ranges::stable_sort(ports, {}, position);
        result.open_errors.push_back(std::move(ports));
    }
}

PortRefPair endpoint_pair(const NetMismatch& m) {
    // Uses `std::get`, which throws when either end is not an `InstancePort`; every caller checks
    // `is_connection()` first.
    return {std::get<InstancePort>(m.ports[0].value), std::get<InstancePort>(m.ports[1].value)};
}

std::optional<std::string_view> component_of(const ExtractedNetlist& n, const std::string& instance) {
    auto it = n.instances.find(instance);
    if (it == n.instances.end()) return std::nullopt;
    return std::string_view(it->second);
}

// The ports of `p`'s instance that are one conductor with it.
std::vector<std::string> equivalents(const InstancePort& p, const std::vector<PortGroup>& groups,
                                     const ExtractedNetlist& layout, const CellOf* cell_of) {
    // An instance missing from the layout yields no component, so the port stands alone.
    return equivalence_group(component_of(layout, p.instance), p.port, groups, cell_of_instance(cell_of, p.instance));
}

// Whether some equivalent of a and some equivalent of b form a pair that `pairs` holds.
template <class Pairs>
bool joined_through_groups(const InstancePort& a, const InstancePort& b, const std::vector<PortGroup>& groups,
                           const ExtractedNetlist& layout, const CellOf* cell_of, Pairs&& pairs) {
    // Tries every pair from the two lists and stops at the first hit; each list holds the port
    // itself when it is in a group.
    const auto as = equivalents(a, groups, layout, cell_of);
    const auto bs = equivalents(b, groups, layout, cell_of);
    for (const std::string& x : as) {
        for (const std::string& y : bs) {
            if (pairs(PortRef(a.instance, x), PortRef(b.instance, y))) return true;
        }
    }
    return false;
}

// Ports of one group are one conductor on both sides: a schematic
// connection the layout makes through equivalent ports is there, and so is
// a layout connection that the schematic makes through equivalent ports.
void drop_connections_made_through_groups(LvsResult& result, const std::vector<PortGroup>& groups,
                                          const ExtractedNetlist& schematic, const ExtractedNetlist& layout,
                                          const CellOf* cell_of) {
    PortRefPairSet schematic_missing;
    for (const NetMismatch& m : result.net_errors) {
        if (m.kind == MismatchKind::MissingInLayout && m.is_connection()) schematic_missing.insert(endpoint_pair(m));
    }
    // What the layout joins: schematic connections not reported missing, plus
    // the layout-only connections. Only pairs that start on an instance of a
    // missing-in-layout error are ever asked about, so only those are kept.
    // Views into `schematic` and the errors.
    std::unordered_set<std::string_view> asked;
    for (const NetMismatch& m : result.net_errors) {
        if (m.kind == MismatchKind::MissingInLayout && m.is_connection()) {
            asked.insert(std::get<InstancePort>(m.ports[0].value).instance);
        }
    }
    PortRefPairSet layout_pairs;
    bool any_layout_pair = false;
    for (const netlist::Net& net : schematic.nets) {
        // A schematic connection that is not reported missing is taken to exist in the layout as
        // well.
        if (schematic_missing.contains({net.p1, net.p2})) continue;
        any_layout_pair = true;
        // `joined_through_groups` always queries with `a`'s instance first, so each net is stored
        // in whichever orientation starts on an asked instance.
        if (asked.contains(net.p1.instance)) layout_pairs.insert({net.p1, net.p2});
        if (asked.contains(net.p2.instance)) layout_pairs.insert({net.p2, net.p1});
    }
    bool any_layout_only = false;
    for (const NetMismatch& m : result.net_errors) {
        if (m.kind != MismatchKind::MissingInSchematic || !m.is_connection()) continue;
        auto [a, b] = endpoint_pair(m);
        // Layout-only connections also count as layout pairs: they can explain a missing-in-layout
        // error made through an equivalent port.
        any_layout_pair = any_layout_only = true;
        layout_pairs.insert({a, b});
        layout_pairs.insert({b, a});
    }

    // Flags are set against the unchanged error list, and removal waits until the end so that the
    // indexes stay valid through both loops.
    std::vector<bool> explained(result.net_errors.size(), false);
    // With no layout pair at all, no missing-in-layout connection can be explained.
    if (any_layout_pair) {
        auto in_layout = [&](PortRef x, PortRef y) { return layout_pairs.contains({x, y}); };
        for (size_t k = 0; k < result.net_errors.size(); ++k) {
            const NetMismatch& m = result.net_errors[k];
            if (m.kind != MismatchKind::MissingInLayout || !m.is_connection()) continue;
            const auto& a = std::get<InstancePort>(m.ports[0].value);
            const auto& b = std::get<InstancePort>(m.ports[1].value);
            explained[k] = joined_through_groups(a, b, groups, layout, cell_of, in_layout);
        }
    }
    // The schematic's nets, built only when a layout-only connection is to be judged.
    std::optional<NetUnion> nets;
    if (any_layout_only) {
        for (size_t k = 0; k < result.net_errors.size(); ++k) {
            const NetMismatch& m = result.net_errors[k];
            if (m.kind != MismatchKind::MissingInSchematic || !m.is_connection()) continue;
            const auto& a = std::get<InstancePort>(m.ports[0].value);
            const auto& b = std::get<InstancePort>(m.ports[1].value);
            // The comparison judged the two ports themselves already.
            if (equivalents(a, groups, layout, cell_of).size() < 2 &&
                equivalents(b, groups, layout, cell_of).size() < 2)
                continue;
            // The union of the schematic's nets is built at most once, when it is first needed.
            if (!nets) nets.emplace(schematic.nets);
            // Example: the layout joins A.o2–B.i while the schematic joins A.o1–B.i, with o1 and
            // o2 in one group of A. The pair (A.o1, B.i) is joined in the schematic, so the error
            // is explained.
            explained[k] = joined_through_groups(a, b, groups, layout, cell_of,
                                                 [&](PortRef x, PortRef y) { return nets->joined(x, y); });
        }
    }
    // Compaction in place keeps the surviving errors in their original order.
    size_t kept = 0;
    for (size_t k = 0; k < result.net_errors.size(); ++k) {
        if (explained[k]) continue;
        if (kept != k) result.net_errors[kept] = std::move(result.net_errors[k]);
        ++kept;
    }
    result.net_errors.resize(kept);
}

// A top-level port bound to an equivalent port of the same instance on the
// other side is bound to the same conductor.
void drop_ports_bound_through_groups(LvsResult& result, const std::vector<PortGroup>& groups,
                                     const ExtractedNetlist& layout, const CellOf* cell_of) {
    std::erase_if(result.port_errors, [&](const PortMismatch& m) {
        const auto* both = std::get_if<PortMismatch::Mismatch>(&m.value);
        // Only a two-sided mismatch on one instance can be explained, because groups relate ports
        // of a single instance.
        if (!both || both->schematic_port.instance != both->layout_port.instance) return false;
        const auto ports = equivalents(both->schematic_port, groups, layout, cell_of);
        // The group is looked up through the layout's instance map and cell, even for the
        // schematic-side port name.
        return std::ranges::find(ports, both->layout_port.port) != ports.end();
    });
}

}  // namespace

void equivalent_ports_pass(LvsResult& result, const std::vector<PortGroup>& groups,
                           const ExtractedNetlist& schematic, const ExtractedNetlist& layout, const CellOf* cell_of) {
    // Without groups the result is left exactly as it was, `ok` included.
    if (groups.empty()) return;
    regroup_open_ports(result, groups, layout, cell_of);
    drop_connections_made_through_groups(result, groups, schematic, layout, cell_of);
    drop_ports_bound_through_groups(result, groups, layout, cell_of);
    // Runs last so that `ok` reflects every error removed by the steps above.
    result.update_ok();
}

}  // namespace zarvo::lvs
