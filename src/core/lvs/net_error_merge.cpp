/*
 * Rewrites an LvsResult's net errors in two passes. collapse_equivalent_connections gives each
 * port of a connection error a side: its instance together with the equivalence group of the port.
 * It then keeps one entry per kind and unordered pair of sides, placing the other entries first.
 * merge_net_errors numbers the endpoints of two-endpoint errors per kind and joins pairs that
 * share an endpoint with a union-find, giving one entry per set. Both move the errors out and
 * append the results back, so input order decides output order.
 */
#include "core/lvs/net_error_merge.hpp"

#include <optional>
#include <unordered_map>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include "core/lvs/net_port_pairs.hpp"
#include "core/shorts/union_find.hpp"
#include "netlist/hash_combine.hpp"

namespace zarvo::lvs {

namespace {

struct EndpointHash {
    size_t operator()(const NetEndpoint& e) const noexcept {
        // A single port hashes as InstancePortHash does; a group mixes its instance with each of
        // its ports in turn, so the order of its ports counts.
        if (const auto* single = std::get_if<InstancePort>(&e.value)) return netlist::InstancePortHash{}(*single);
        const auto& group = std::get<netlist::GroupEndpoint>(e.value);
        size_t h = std::hash<std::string>{}(group.instance) ^ 0x51ed270b27a3c5f1ULL;
        for (const std::string& p : group.ports) {
            h = netlist::hash_combine(h, std::hash<std::string>{}(p));
        }
        return h;
    }
};

// The endpoints of one kind, numbered in first-sight order, and the pairs
// that join them.
struct EndpointUnion {
    // These point at the keys of `index`, and an unordered_map keeps its elements in place across
    // rehashing, so the pointers stay valid as endpoints are added.
    std::vector<const NetEndpoint*> endpoints;
    std::unordered_map<NetEndpoint, size_t, EndpointHash> index;
    std::vector<std::pair<size_t, size_t>> pairs;

    size_t enter(const NetEndpoint& e) {
        // A repeated endpoint keeps the number it got at first sight; a new one takes the next
        // number, which is also its position in `endpoints`.
        auto [it, inserted] = index.try_emplace(e, endpoints.size());
        if (inserted) endpoints.push_back(&it->first);
        return it->second;
    }

    void add_pair(const NetEndpoint& first, const NetEndpoint& second) {
        // Numbering the first endpoint in its own statement makes sure it is numbered before the
        // second, since the evaluation order of function arguments is unspecified.
        size_t x = enter(first);
        pairs.emplace_back(x, enter(second));
    }

    // One group per set, in the order its first pair came; endpoints in the
    // order they were first added.
    void append_groups(MismatchKind kind, std::vector<NetMismatch>& out) {
        shorts::UnionFind sets(endpoints.size());
        for (auto [x, y] : pairs) sets.unite(x, y);
        // All pairs are united before any group is collected, so find gives each endpoint its
        // final root. For example, pairs (A,B), (C,D), (B,C) form one set listed A, B, C, D,
        // because the ordered containers keep first-pair and first-insertion order.
        tsl::ordered_map<size_t, tsl::ordered_set<size_t>> groups;
        for (auto [x, y] : pairs) {
            auto& group = groups[sets.find(x)];
            // A pair whose two endpoints are equal yields a group of one endpoint.
            group.insert(x);
            group.insert(y);
        }
        for (const auto& [root, members] : groups) {
            // Each set holds the endpoints of at least one pair, so no group is empty; endpoints
            // are copied, leaving `index` and `endpoints` intact.
            NetMismatch m{kind, {}};
            m.ports.reserve(members.size());
            for (size_t k : members) m.ports.push_back(*endpoints[k]);
            out.push_back(std::move(m));
        }
    }
};

// An instance with the ports it stands for; sides order by instance, then
// by the port lists.
struct Side {
    std::string instance;
    std::vector<std::string> ports;
    bool operator==(const Side&) const = default;
    auto operator<=>(const Side&) const = default;
};

struct SideHash {
    size_t operator()(const Side& s) const noexcept {
        size_t h = std::hash<std::string>{}(s.instance);
        for (const std::string& p : s.ports) h = netlist::hash_combine(h, std::hash<std::string>{}(p));
        return netlist::hash_combine(h, s.ports.size());
    }
};

}  // namespace

void collapse_equivalent_connections(LvsResult& result, const netlist::ExtractedNetlist& schematic,
                                     const netlist::ExtractedNetlist& layout, const std::vector<PortGroup>& groups,
                                     const CellOf* cell_of) {
    std::vector<NetMismatch> entries = std::move(result.net_errors);
    // A moved-from vector is valid but not necessarily empty; clearing it makes it empty before
    // entries are appended back.
    result.net_errors.clear();
    // Each distinct port's side is found once, and numbered by the side it
    // is: the connections a chip's shorts make name few ports many times.
    struct Sides {
        const netlist::ExtractedNetlist& lookup;
        const std::vector<PortGroup>& groups;
        const CellOf* cell_of;
        std::vector<Side> sides;  // by number
        std::unordered_map<Side, uint32_t, SideHash> numbers;
        std::unordered_map<PortRef, uint32_t, PortRefHash> of_port;  // views into the entries

        uint32_t number(const InstancePort& p) {
            // A port seen before returns its cached side number at once; the 0 put in here is a
            // placeholder that the final line overwrites.
            auto [known, fresh] = of_port.try_emplace(PortRef(p), 0);
            if (!fresh) return known->second;
            auto it = lookup.instances.find(p.instance);
            std::optional<std::string_view> component;
            // An instance missing from `lookup` passes no component to equivalence_group.
            if (it != lookup.instances.end()) component = it->second;
            Side side{p.instance, equivalence_group(component, p.port, groups, cell_of_instance(cell_of, p.instance))};
            // Two ports of one instance whose groups come out equal share one side and one number,
            // which is the side's position in `sides`.
            auto [at, added] = numbers.try_emplace(side, static_cast<uint32_t>(sides.size()));
            if (added) sides.push_back(std::move(side));
            // `of_port` is not touched between the try_emplace and this store, so `known` still
            // points at the placeholder.
            return known->second = at->second;
        }
    };
    // Missing in layout, missing in schematic.
    Sides by_kind[2] = {{schematic, groups, cell_of, {}, {}, {}}, {layout, groups, cell_of, {}, {}, {}}};
    // A key per kind and pair of sides, the lower side first; the entry that
    // first had it gives its ports.
    struct Key {
        uint32_t first, second;
        bool kind;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept {
            return netlist::hash_combine(netlist::hash_combine(k.first, k.second), k.kind);
        }
    };
    tsl::ordered_map<Key, size_t, KeyHash> filed;
    for (size_t k = 0; k < entries.size(); ++k) {
        NetMismatch& m = entries[k];
        if (!m.is_connection()) {
            result.net_errors.push_back(std::move(m));
            continue;
        }
        Sides& sides = by_kind[m.kind == MismatchKind::MissingInLayout ? 0 : 1];
        // A connection entry is read as two single InstancePort endpoints; std::get throws
        // bad_variant_access if either holds a group.
        const uint32_t a = sides.number(std::get<InstancePort>(m.ports[0].value));
        const uint32_t b = sides.number(std::get<InstancePort>(m.ports[1].value));
        // Ordering by the sides' contents rather than their numbers files A–B and B–A under one
        // key, whichever was numbered first; equal sides are not swapped.
        const bool swap = sides.sides[b] < sides.sides[a];
        // try_emplace keeps the index of the first entry filed under a key, so later entries with
        // that key are dropped. For example, u1.a–u2.b followed by u2.b–u1.a, where a and b each
        // form their own side, give one key and keep the first entry.
        filed.try_emplace(Key{swap ? b : a, swap ? a : b, m.kind == MismatchKind::MissingInSchematic}, k);
    }
    for (const auto& [key, k] : filed) {
        // key.kind is true for missing-in-schematic entries, which were numbered in by_kind[1].
        const Sides& sides = by_kind[key.kind ? 1 : 0];
        const Side& first = sides.sides[key.first];
        const Side& second = sides.sides[key.second];
        NetMismatch& entry = entries[k];
        NetMismatch m{entry.kind, {}};
        NetEndpoint e1 = NetEndpoint::make(first.instance, first.ports);
        NetEndpoint e2 = NetEndpoint::make(second.instance, second.ports);
        // Where either side makes a group endpoint, the new entry names both sides, lower first;
        // otherwise the first entry's own ports are kept in their direction.
        if (!e1.is_single() || !e2.is_single()) {
            m.ports = {std::move(e1), std::move(e2)};
        } else {
            // Each entry index is filed under at most one key, so no entry's ports are moved
            // twice.
            m.ports = std::move(entry.ports);
        }
        result.net_errors.push_back(std::move(m));
    }
}

void merge_net_errors(LvsResult& result) {
    std::vector<NetMismatch> entries = std::move(result.net_errors);
    // Cleared for the same reason as in collapse_equivalent_connections.
    result.net_errors.clear();
    EndpointUnion missing_in_layout, missing_in_schematic;
    for (NetMismatch& m : entries) {
        // These keep their relative order and come before every merged group.
        if (m.ports.size() != 2) {
            result.net_errors.push_back(std::move(m));
            continue;
        }
        EndpointUnion& u = m.kind == MismatchKind::MissingInLayout ? missing_in_layout : missing_in_schematic;
        // The endpoints are copied into the union's index, so the union does not depend on
        // `entries` afterwards.
        u.add_pair(m.ports[0], m.ports[1]);
    }
    // Missing-in-layout groups are appended before missing-in-schematic ones, whatever the input
    // order.
    missing_in_layout.append_groups(MismatchKind::MissingInLayout, result.net_errors);
    missing_in_schematic.append_groups(MismatchKind::MissingInSchematic, result.net_errors);
}

}  // namespace zarvo::lvs
