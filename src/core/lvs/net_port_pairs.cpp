#include "core/lvs/net_port_pairs.hpp"

namespace zarvo::lvs {

NetUnion::NetUnion(const std::vector<Net>& nets) {
    index.reserve(nets.size() * 2);
    ports.reserve(nets.size() * 2);
    parent.reserve(nets.size() * 2);
    auto enter = [&](const InstancePort& p) {
        auto [it, inserted] = index.try_emplace(PortRef(p), ports.size());
        if (inserted) {
            ports.emplace_back(p);
            parent.push_back(it->second);
        }
        return it->second;
    };
    for (const Net& net : nets) {
        size_t a = enter(net.p1);
        size_t b = enter(net.p2);
        size_t ra = root(a);
        size_t rb = root(b);
        // The second end's root goes under the first's.
        if (ra != rb) parent[rb] = ra;
    }
}

size_t NetUnion::root(size_t i) {
    // Path halving: which port ends up as root does not change the nets.
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

bool NetUnion::joined(PortRef a, PortRef b) {
    if (a == b) return false;
    auto ia = index.find(a);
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
