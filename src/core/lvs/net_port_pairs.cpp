/*
 * Builds the nets of a connection list with a union-find over its distinct ports, then tells
 * whether two ports share a net or lists every ordered pair that does.
 */
#include "core/lvs/net_port_pairs.hpp"

namespace zarvo::lvs {

namespace {

// Every port the connections name, numbered in first-sight order.
size_t enter(std::vector<PortRef>& ports, std::unordered_map<PortRef, size_t, PortRefHash>& index,
             const InstancePort& p) {
    // A port met again returns its first number.
    auto [it, inserted] = index.try_emplace(PortRef(p), ports.size());
    if (inserted) ports.emplace_back(p);
    return it->second;
}

}  // namespace

// The union-find starts empty because the port count is known only after every end is numbered; it
// is rebuilt at that size below.
NetUnion::NetUnion(const std::vector<Net>& nets) : sets(0) {
    index.reserve(nets.size() * 2);
    ports.reserve(nets.size() * 2);
    std::vector<std::pair<size_t, size_t>> ends;
    ends.reserve(nets.size());
    for (const Net& net : nets) {
        size_t a = enter(ports, index, net.p1);
        ends.emplace_back(a, enter(ports, index, net.p2));
    }
    sets = shorts::UnionFind(ports.size());
    for (auto [a, b] : ends) sets.unite(a, b);
}

bool NetUnion::joined(PortRef a, PortRef b) {
    if (a == b) return false;
    auto ia = index.find(a);
    // A port that no connection names lies in no net.
    if (ia == index.end()) return false;
    auto ib = index.find(b);
    if (ib == index.end()) return false;
    return root(ia->second) == root(ib->second);
}

PortPairSet net_port_pairs(const std::vector<Net>& nets) {
    NetUnion u(nets);
    std::unordered_map<size_t, std::vector<size_t>> groups;
    for (size_t i = 0; i < u.ports.size(); ++i) groups[u.root(i)].push_back(i);
    PortPairSet pairs;
    for (const auto& [root, members] : groups) {
        for (size_t i = 0; i < members.size(); ++i) {
            for (size_t j = i + 1; j < members.size(); ++j) {
                // owned() copies the names, so the set does not depend on `nets`. For example,
                // X.1–Y.1 and Y.1–Z.1 form one net of three ports, giving six pairs.
                InstancePort a = u.ports[members[i]].owned();
                InstancePort b = u.ports[members[j]].owned();
                pairs.emplace(a, b);
                pairs.emplace(std::move(b), std::move(a));
            }
        }
    }
    return pairs;
}

}  // namespace zarvo::lvs
