/*
 * Pairs extracted ports into nets, binds a top cell's ports to extracted ones, and lists the ports
 * left in no net and no binding. A PortGrid built from the same ports vector limits each search to
 * the nine grid cells around a point.
 */
#include "core/netlist/port_matching.hpp"

#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/netlist/rounding.hpp"

namespace zarvo::extract {

using netlist::InstancePort;
using netlist::Net;

namespace {

// (instance, port) by reference into records that outlive the set.
using PortKey = std::pair<std::string_view, std::string_view>;

// Mixes the second hash into the first with a golden-ratio constant and shifts, so swapping the
// instance and port texts does not give the same hash.
struct PortKeyHash {
    size_t operator()(const PortKey& k) const noexcept {
        size_t h = std::hash<std::string_view>{}(k.first);
        return h ^ (std::hash<std::string_view>{}(k.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};

using PortKeySet = std::unordered_set<PortKey, PortKeyHash>;

// The set views strings inside nets, so nets must outlive it; a port that ends several nets
// appears once.
PortKeySet net_ends(const std::vector<Net>& nets) {
    PortKeySet ends;
    ends.reserve(nets.size() * 2);
    for (const Net& n : nets) {
        ends.emplace(n.p1.instance, n.p1.port);
        ends.emplace(n.p2.instance, n.p2.port);
    }
    return ends;
}

// Coordinates are in micrometres, so a difference of 0.0015 becomes 1.5 nm and is rounded to an
// integer before the tolerance check.
bool within(double a, double b, int64_t tolerance) {
    return !exceeds_tolerance(round_to_int64((a - b) * 1000.0), tolerance);
}

// Opposite directions, to within a degree; NaN faces nothing.
bool facing(double a, double b) { return std::fabs(std::fmod(std::fabs(a - b), 360.0) - 180.0) < 1.0; }

}  // namespace

// Each pair is tested once, from its lower index, and ports of one instance never connect. Both
// axes must be within tolerance and the orientations opposite: 0 and 180 give |180 - 180| = 0 and
// pass, while 90 and 450 give |0 - 180| = 180 and fail. Port types are compared only when both
// ports have one.
std::vector<Net> connect_ports(const std::vector<ExtractedPort>& ports, const PortGrid& grid, int64_t tolerance) {
    std::vector<Net> nets;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < ports.size(); ++i) {
        candidates.clear();
        grid.query(grid.positions[i], candidates);
        const ExtractedPort& a = ports[i];
        for (size_t j : candidates) {
            if (j <= i) continue;
            const ExtractedPort& b = ports[j];
            if (a.instance == b.instance) continue;
            if (!within(a.x, b.x, tolerance) || !within(a.y, b.y, tolerance)) continue;
            if (!facing(a.orientation, b.orientation)) continue;
            if (a.port_type && b.port_type && *a.port_type != *b.port_type) continue;
            nets.push_back(Net{InstancePort{a.instance, a.port}, InstancePort{b.instance, b.port}});
        }
    }
    return nets;
}

// Top port coordinates are database units, scaled by dbu to micrometres. Orientation and type are
// not checked. Of the candidates within tolerance and in no net, the last one in query order wins,
// since insert_or_assign overwrites.
TopPortMap match_top_ports(const std::vector<gds::CellPort>& top_ports, const std::vector<ExtractedPort>& ports,
                           const PortGrid& grid, const std::vector<Net>& nets, double dbu, int64_t tolerance) {
    const PortKeySet connected = net_ends(nets);
    TopPortMap result;
    std::vector<size_t> candidates;
    for (const gds::CellPort& top : top_ports) {
        const double px = static_cast<double>(top.x) * dbu, py = static_cast<double>(top.y) * dbu;
        candidates.clear();
        grid.query({to_nanometres(px), to_nanometres(py)}, candidates);
        for (size_t j : candidates) {
            const ExtractedPort& p = ports[j];
            if (!within(px, p.x, tolerance) || !within(py, p.y, tolerance)) continue;
            if (connected.contains(PortKey{p.instance, p.port})) continue;
            result.insert_or_assign(top.name, InstancePort{p.instance, p.port});
        }
    }
    return result;
}

// Keys are texts, so a port sharing its (instance, port) text with a connected or exported port is
// not listed.
std::vector<InstancePort> find_open_ports(const std::vector<ExtractedPort>& ports, const std::vector<Net>& nets,
                                          const TopPortMap& top_ports) {
    const PortKeySet connected = net_ends(nets);
    PortKeySet exported;
    for (const auto& [name, target] : top_ports) exported.emplace(target.instance, target.port);
    std::vector<InstancePort> open;
    for (const ExtractedPort& p : ports) {
        const PortKey key{p.instance, p.port};
        if (connected.contains(key) || exported.contains(key)) continue;
        open.push_back(InstancePort{p.instance, p.port});
    }
    return open;
}

}  // namespace zarvo::extract
