// Groups two-ended connections into nets and answers which ports share one.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/shorts/union_find.hpp"
#include "netlist/hash_combine.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/net.hpp"

namespace zarvo::lvs {

using netlist::InstancePort;
using netlist::Net;

// A port named by views into a netlist that outlives the reference.
struct PortRef {
    std::string_view instance;
    std::string_view port;

    PortRef() = default;
    PortRef(std::string_view i, std::string_view p) : instance(i), port(p) {}
    PortRef(const InstancePort& p) : instance(p.instance), port(p.port) {}  // NOLINT: view of it

    InstancePort owned() const { return {std::string(instance), std::string(port)}; }
    bool operator==(const PortRef&) const = default;
    auto operator<=>(const PortRef& o) const {
        if (auto c = instance.compare(o.instance); c != 0) return c <=> 0;
        return port.compare(o.port) <=> 0;
    }
};

struct PortRefHash {
    size_t operator()(const PortRef& p) const noexcept {
        size_t h = std::hash<std::string_view>{}(p.instance);
        return netlist::hash_combine(h, std::hash<std::string_view>{}(p.port));
    }
};

template <class P, class Hash>
struct PairHash {
    size_t operator()(const std::pair<P, P>& p) const noexcept {
        size_t h = Hash{}(p.first);
        return netlist::hash_combine(h, Hash{}(p.second));
    }
};

using PortPair = std::pair<InstancePort, InstancePort>;
using PortPairSet = std::unordered_set<PortPair, PairHash<InstancePort, netlist::InstancePortHash>>;
using PortRefPair = std::pair<PortRef, PortRef>;
using PortRefPairSet = std::unordered_set<PortRefPair, PairHash<PortRef, PortRefHash>>;

// The nets formed by a list of connections: ports joined directly or
// through other connections share a root. Holds views into the list.
struct NetUnion {
    std::vector<PortRef> ports;  // every port named by a connection, first sight order
    std::unordered_map<PortRef, size_t, PortRefHash> index;
    shorts::UnionFind sets;      // over `ports`

    explicit NetUnion(const std::vector<Net>& nets);

    size_t root(size_t i) { return sets.find(i); }
    // Whether two different ports lie in one net (the pair set's question).
    bool joined(PortRef a, PortRef b);
};

// Every ordered pair of two different ports that lie in one net of the
// connections, both directions. A net of k ports gives k(k-1) pairs.
PortPairSet net_port_pairs(const std::vector<Net>& nets);

}  // namespace zarvo::lvs
