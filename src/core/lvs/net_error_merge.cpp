#include "core/lvs/net_error_merge.hpp"

#include <unordered_map>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include "core/shorts/union_find.hpp"
#include "netlist/hash_combine.hpp"

namespace zarvo::lvs {

namespace {

struct EndpointHash {
    size_t operator()(const NetEndpoint& e) const noexcept {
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
    std::vector<const NetEndpoint*> endpoints;
    std::unordered_map<NetEndpoint, size_t, EndpointHash> index;
    std::vector<std::pair<size_t, size_t>> pairs;

    size_t enter(const NetEndpoint& e) {
        auto [it, inserted] = index.try_emplace(e, endpoints.size());
        if (inserted) endpoints.push_back(&it->first);
        return it->second;
    }

    void add_pair(const NetEndpoint& first, const NetEndpoint& second) {
        size_t x = enter(first);
        pairs.emplace_back(x, enter(second));
    }

    // One group per set, in the order its first pair came; endpoints in the
    // order they were first added.
    void append_groups(MismatchKind kind, std::vector<NetMismatch>& out) {
        shorts::UnionFind sets(endpoints.size());
        for (auto [x, y] : pairs) sets.unite(x, y);
        tsl::ordered_map<size_t, tsl::ordered_set<size_t>> groups;
        for (auto [x, y] : pairs) {
            auto& group = groups[sets.find(x)];
            group.insert(x);
            group.insert(y);
        }
        for (const auto& [root, members] : groups) {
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

struct SideKey {
    Side first;
    MismatchKind kind;
    Side second;
    bool operator==(const SideKey&) const = default;
};

struct SideKeyHash {
    static void mix(size_t& h, size_t v) { h = netlist::hash_combine(h, v); }
    static void mix_side(size_t& h, const Side& s) {
        mix(h, std::hash<std::string>{}(s.instance));
        for (const std::string& p : s.ports) mix(h, std::hash<std::string>{}(p));
        mix(h, s.ports.size());
    }
    size_t operator()(const SideKey& k) const noexcept {
        size_t h = static_cast<size_t>(k.kind);
        mix_side(h, k.first);
        mix_side(h, k.second);
        return h;
    }
};

}  // namespace

void collapse_equivalent_connections(LvsResult& result, const netlist::ExtractedNetlist& schematic,
                                     const netlist::ExtractedNetlist& layout, const std::vector<PortGroup>& groups) {
    std::vector<NetMismatch> entries = std::move(result.net_errors);
    result.net_errors.clear();
    tsl::ordered_map<SideKey, std::vector<std::pair<InstancePort, InstancePort>>, SideKeyHash> filed;
    for (NetMismatch& m : entries) {
        if (!m.is_connection()) {
            result.net_errors.push_back(std::move(m));
            continue;
        }
        auto& a = std::get<InstancePort>(m.ports[0].value);
        auto& b = std::get<InstancePort>(m.ports[1].value);
        const netlist::ExtractedNetlist& lookup = m.kind == MismatchKind::MissingInLayout ? schematic : layout;
        auto side = [&](const InstancePort& p) {
            auto it = lookup.instances.find(p.instance);
            std::optional<std::string_view> component;
            if (it != lookup.instances.end()) component = it->second;
            return Side{p.instance, equivalence_group(component, p.port, groups)};
        };
        Side sa = side(a);
        Side sb = side(b);
        SideKey key = sb < sa ? SideKey{std::move(sb), m.kind, std::move(sa)} : SideKey{std::move(sa), m.kind, std::move(sb)};
        filed[std::move(key)].emplace_back(std::move(a), std::move(b));
    }
    for (auto& [key, pairs] : filed) {
        NetEndpoint e1 = NetEndpoint::make(key.first.instance, key.first.ports);
        NetEndpoint e2 = NetEndpoint::make(key.second.instance, key.second.ports);
        NetMismatch m{key.kind, {}};
        if (!e1.is_single() || !e2.is_single()) {
            m.ports = {std::move(e1), std::move(e2)};
        } else {
            m.ports = {NetEndpoint{pairs.front().first}, NetEndpoint{pairs.front().second}};
        }
        result.net_errors.push_back(std::move(m));
    }
}

void merge_net_errors(LvsResult& result) {
    std::vector<NetMismatch> entries = std::move(result.net_errors);
    result.net_errors.clear();
    EndpointUnion missing_in_layout, missing_in_schematic;
    for (NetMismatch& m : entries) {
        if (m.ports.size() != 2) {
            result.net_errors.push_back(std::move(m));
            continue;
        }
        EndpointUnion& u = m.kind == MismatchKind::MissingInLayout ? missing_in_layout : missing_in_schematic;
        u.add_pair(m.ports[0], m.ports[1]);
    }
    missing_in_layout.append_groups(MismatchKind::MissingInLayout, result.net_errors);
    missing_in_schematic.append_groups(MismatchKind::MissingInSchematic, result.net_errors);
}

}  // namespace zarvo::lvs
