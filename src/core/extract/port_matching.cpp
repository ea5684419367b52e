#include "core/extract/port_matching.hpp"

#include <cmath>
#include <string_view>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <unordered_map>

#include "core/extract/rounding.hpp"
#include "netlist/expansion_limit.hpp"
#include "netlist/hash_combine.hpp"

namespace zarvo::extract {

using netlist::InstancePort;
using netlist::Net;

namespace {

// A set of (instance, port) pairs viewed in records that outlive it: open
// addressing over one flat array, since these sets hold every net end of
// layouts with millions of ports.
struct PortKeySet {
    struct Slot {
        std::string_view instance;
        std::string_view port;
        uint64_t hash = 0;  // top bit set in occupied slots
    };
    std::vector<Slot> slots;

    explicit PortKeySet(size_t expected) : slots(std::bit_ceil(std::max<size_t>(2 * expected, 16))) {}

    static uint64_t hash_of(std::string_view instance, std::string_view port) {
        uint64_t h = std::hash<std::string_view>{}(instance);
        h = netlist::hash_combine(h, std::hash<std::string_view>{}(port));
        return h | (uint64_t{1} << 63);
    }

    // The slot holding the pair, or the empty slot where it belongs.
    const Slot& find(std::string_view instance, std::string_view port, uint64_t h) const {
        const size_t mask = slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const Slot& s = slots[i];
            if (s.hash == 0 || (s.hash == h && s.instance == instance && s.port == port)) return s;
        }
    }

    void insert(std::string_view instance, std::string_view port) {
        const uint64_t h = hash_of(instance, port);
        Slot& s = const_cast<Slot&>(find(instance, port, h));
        if (s.hash == 0) s = Slot{instance, port, h};
    }

    bool contains(std::string_view instance, std::string_view port) const {
        return find(instance, port, hash_of(instance, port)).hash != 0;
    }
};

PortKeySet net_ends(const std::vector<Net>& nets) {
    PortKeySet ends(2 * nets.size());
    for (const Net& n : nets) {
        ends.insert(n.p1.instance, n.p1.port);
        ends.insert(n.p2.instance, n.p2.port);
    }
    return ends;
}

bool within(double a, double b, int64_t tolerance) {
    return !exceeds_tolerance(round_to_int64((a - b) * 1000.0), tolerance);
}

// Opposite directions, to within a degree; NaN faces nothing.
bool facing(double a, double b) { return std::fabs(std::fmod(std::fabs(a - b), 360.0) - 180.0) < 1.0; }

}  // namespace

std::vector<MatchPort> match_ports_of(const std::vector<ExtractedPort>& ports) {
    std::unordered_map<std::string_view, uint32_t> numbers;
    std::vector<MatchPort> out;
    out.reserve(ports.size());
    for (const ExtractedPort& p : ports) {
        auto [it, fresh] = numbers.try_emplace(p.instance, static_cast<uint32_t>(numbers.size()));
        out.push_back(MatchPort{p.x, p.y, p.orientation, &p.port_type, it->second});
    }
    return out;
}

std::vector<GridPoint> grid_positions(const std::vector<MatchPort>& ports) {
    std::vector<GridPoint> out;
    out.reserve(ports.size());
    for (const MatchPort& p : ports) out.emplace_back(to_nanometres(p.x), to_nanometres(p.y));
    return out;
}

namespace {

bool electrical(const std::optional<std::string>& port_type) { return port_type && *port_type == "electrical"; }

// Types compare only when both ports have one.
bool same_type(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return !(a && b && *a != *b);
}

// Whether port b, a candidate near port a, pairs with it. Electrical ports
// at one place are one conductor whichever way they point, as gdsfactory
// joins them; any other port must face its partner.
bool pairs_with(const MatchPort& a, const MatchPort& b, int64_t tolerance) {
    if (a.instance == b.instance) return false;
    if (!within(a.x, b.x, tolerance) || !within(a.y, b.y, tolerance)) return false;
    if (!facing(a.orientation, b.orientation) && !electrical(*a.port_type) && !electrical(*b.port_type)) return false;
    return same_type(*a.port_type, *b.port_type);
}

}  // namespace

namespace {

// The sweep over the sorted cells that pairing and counting share: for each
// cell in key order, its ports' places [first, end) and, by column from
// kReach left to kReach right, the places of the ports in the cells within
// reach. The cells come in key order, so these only move forward. `visit`
// returns false to stop the sweep, which then returns false.
template <class Visit>
bool for_each_cell_within_reach(const CellSortedPorts& sorted, Visit&& visit) {
    const std::vector<uint64_t>& keys = sorted.keys;
    const size_t n = keys.size();
    const uint64_t row_mask = (uint64_t{1} << sorted.row_bits) - 1;
    std::array<size_t, 2 * kReach + 1> next{};
    std::array<std::pair<size_t, size_t>, 2 * kReach + 1> near;
    for (size_t g = 0; g < n;) {
        const uint64_t k = keys[g];
        size_t end = g + 1;
        while (end < n && keys[end] == k) ++end;
        const uint64_t column = k >> sorted.row_bits, row = k & row_mask;
        for (uint64_t d = 0; d < near.size(); ++d) {
            const uint64_t lo = sorted.key(column + d - kReach, row - kReach);
            const uint64_t hi = sorted.key(column + d - kReach, row + kReach);
            size_t& p = next[d];
            while (p < n && keys[p] < lo) ++p;
            size_t q = p;
            while (q < n && keys[q] <= hi) ++q;
            near[d] = {p, q};
        }
        if (!visit(g, end, std::as_const(near))) return false;
        g = end;
    }
    return true;
}

}  // namespace

uint64_t candidate_tests(const CellSortedPorts& sorted) {
    // The sweep of connected_pairs, counting instead of looking.
    uint64_t total = 0;
    for_each_cell_within_reach(sorted, [&](size_t first, size_t end, const auto& near) {
        uint64_t within = 0;
        for (auto [p, q] : near) within += q - p;
        total = netlist::saturating_add(total, netlist::saturating_mul(end - first, within));
        return true;
    });
    return total;
}

uint64_t candidate_tests(const PortGrid& grid) {
    // The cells and how many ports each holds, then each cell's neighbours
    // looked up among them.
    std::vector<std::pair<int64_t, int64_t>> cells;
    cells.reserve(grid.positions.size());
    for (const GridPoint& p : grid.positions) {
        cells.emplace_back(grid_cell(p.first, grid.cell_size), grid_cell(p.second, grid.cell_size));
    }
    std::ranges::sort(cells);
    std::vector<std::pair<std::pair<int64_t, int64_t>, uint64_t>> counted;
    for (const auto& c : cells) {
        if (counted.empty() || counted.back().first != c) counted.emplace_back(c, 0);
        ++counted.back().second;
    }
    auto count_at = [&](__int128 x, __int128 y) -> uint64_t {
        constexpr __int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
        if (x < lo || x > hi || y < lo || y > hi) return 0;
        const std::pair<int64_t, int64_t> at{static_cast<int64_t>(x), static_cast<int64_t>(y)};
        auto it = std::ranges::lower_bound(counted, at, {}, &std::pair<std::pair<int64_t, int64_t>, uint64_t>::first);
        return it != counted.end() && it->first == at ? it->second : 0;
    };
    uint64_t total = 0;
    for (const auto& [cell, count] : counted) {
        uint64_t near = 0;
        for (int64_t dx = -kReach; dx <= kReach; ++dx) {
            for (int64_t dy = -kReach; dy <= kReach; ++dy) near += count_at(__int128{cell.first} + dx, __int128{cell.second} + dy);
        }
        total = netlist::saturating_add(total, netlist::saturating_mul(count, near));
    }
    return total;
}

std::optional<std::vector<std::pair<size_t, size_t>>> connected_pairs(const std::vector<MatchPort>& ports,
                                                                      const CellSortedPorts& sorted, int64_t tolerance,
                                                                      uint64_t max_pairs) {
    const std::vector<uint32_t>& order = sorted.ports;
    const size_t n = sorted.keys.size();
    // Pairs in the order the cells are swept, each port's together, and how
    // many each port has.
    std::vector<std::pair<uint32_t, uint32_t>> found;
    std::vector<uint32_t> starts(n + 1, 0);
    const bool whole = for_each_cell_within_reach(sorted, [&](size_t first, size_t end, const auto& near) {
        for (size_t m = first; m < end; ++m) {
            // The ports a few cells on, which lie anywhere in the port list.
            if (m + 16 < n) __builtin_prefetch(&ports[order[m + 16]]);
            const uint32_t i = order[m];
            const MatchPort& a = ports[i];
            for (auto [p, q] : near) {
                for (size_t t = p; t < q; ++t) {
                    const uint32_t j = order[t];
                    if (j <= i || !pairs_with(a, ports[j], tolerance)) continue;
                    if (found.size() == max_pairs) return false;
                    found.emplace_back(i, j);
                    ++starts[i + 1];
                }
            }
        }
        return true;
    });
    if (!whole) return std::nullopt;
    // By lower index, each port's pairs in the order found: the cells within
    // reach in turn, each cell's ports ascending.
    if (found.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many ports to match");
    for (size_t i = 0; i < n; ++i) starts[i + 1] += starts[i];
    std::vector<std::pair<size_t, size_t>> pairs(found.size());
    for (auto [i, j] : found) pairs[starts[i]++] = {i, j};
    return pairs;
}

std::optional<std::vector<std::pair<size_t, size_t>>> connected_pairs(const std::vector<MatchPort>& ports,
                                                                      const PortGrid& grid, int64_t tolerance,
                                                                      uint64_t max_pairs) {
    std::vector<std::pair<size_t, size_t>> pairs;
    std::vector<size_t> candidates;
    const size_t n = ports.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + 16 < n) grid.prefetch_slot(grid.positions[i + 16]);
        if (i + 8 < n) {
            grid.prefetch_entries(grid.positions[i + 8]);
            __builtin_prefetch(&ports[i + 8]);
        }
        candidates.clear();
        grid.query(grid.positions[i], candidates);
        const MatchPort& a = ports[i];
        for (size_t j : candidates) {
            if (j <= i || !pairs_with(a, ports[j], tolerance)) continue;
            if (pairs.size() == max_pairs) return std::nullopt;
            pairs.emplace_back(i, j);
        }
    }
    return pairs;
}

std::vector<std::pair<size_t, size_t>> connected_pairs(const std::vector<MatchPort>& ports, const PortGrid& grid,
                                                       int64_t tolerance) {
    return *connected_pairs(ports, grid, tolerance, std::numeric_limits<uint64_t>::max());
}

std::vector<std::pair<size_t, size_t>> connected_pairs(const std::vector<MatchPort>& ports,
                                                       const CellSortedPorts& sorted, int64_t tolerance) {
    return *connected_pairs(ports, sorted, tolerance, std::numeric_limits<uint64_t>::max());
}

void drop_bridged_pairs(const std::vector<MatchPort>& ports, std::vector<std::pair<size_t, size_t>>& pairs) {
    // A bridged pair's two ports each meet a third port besides each other;
    // almost every port of a real layout meets one other at most.
    std::vector<uint32_t> degree(ports.size(), 0);
    for (auto [i, j] : pairs) {
        ++degree[i];
        ++degree[j];
    }
    auto busy = [&](size_t p) { return degree[p] >= 2; };
    if (std::ranges::none_of(pairs, [&](const auto& pair) { return busy(pair.first) && busy(pair.second); })) return;

    // Only an instance with two ports that meet others can be the path.
    uint32_t instances = 0;
    for (const MatchPort& p : ports) instances = std::max(instances, p.instance + 1);
    std::vector<uint8_t> meeting(instances, 0);  // ports that meet another, up to 2
    for (size_t p = 0; p < ports.size(); ++p)
        if (degree[p] > 0 && meeting[ports[p].instance] < 2) ++meeting[ports[p].instance];
    auto through = [&](size_t k) { return meeting[ports[k].instance] >= 2; };

    // The partners of each busy port on such instances, by instance: a
    // compact list per port.
    constexpr uint32_t kNotBusy = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> slot(ports.size(), kNotBusy);
    std::vector<uint32_t> count(ports.size(), 0);
    for (auto [i, j] : pairs) {
        if (busy(i) && through(j)) ++count[i];
        if (busy(j) && through(i)) ++count[j];
    }
    std::vector<size_t> start{0};
    for (size_t p = 0; p < ports.size(); ++p) {
        if (!busy(p)) continue;
        slot[p] = static_cast<uint32_t>(start.size() - 1);
        start.push_back(start.back() + count[p]);
    }
    auto partners_size = [&](size_t p) { return start[slot[p] + 1] - start[slot[p]]; };
    // Piles of thousands of ports at one point pair every way; judging each
    // pair against all the others would cost their cube. No real layout
    // piles so many, and such a pile is left as it pairs.
    uint64_t work = 0;
    for (auto [i, j] : pairs)
        if (busy(i) && busy(j)) work += std::min(partners_size(i), partners_size(j));
    if (work > 64 * uint64_t{pairs.size()} + (uint64_t{1} << 20)) return;

    std::vector<size_t> partners(start.back());
    std::vector<size_t> filled(start.begin(), start.end() - 1);
    for (auto [i, j] : pairs) {
        if (busy(i) && through(j)) partners[filled[slot[i]]++] = j;
        if (busy(j) && through(i)) partners[filled[slot[j]]++] = i;
    }
    auto by_instance = [&](size_t a, size_t b) {
        return std::pair(ports[a].instance, a) < std::pair(ports[b].instance, b);
    };
    for (size_t s = 0; s + 1 < start.size(); ++s)
        std::sort(partners.begin() + static_cast<ptrdiff_t>(start[s]),
                  partners.begin() + static_cast<ptrdiff_t>(start[s + 1]), by_instance);
    auto partners_of = [&](size_t p) {
        return std::span<const size_t>(partners.data() + start[slot[p]], partners_size(p));
    };
    // Whether port j meets a port of `instance` other than k.
    auto meets_other = [&](size_t j, uint32_t instance, size_t k) {
        const auto list = partners_of(j);
        auto first = std::ranges::partition_point(list, [&](size_t q) { return ports[q].instance < instance; });
        for (auto q = first; q != list.end() && ports[*q].instance == instance; ++q)
            if (*q != k) return true;
        return false;
    };
    std::vector<char> bridged(pairs.size(), 0);
    for (size_t n = 0; n < pairs.size(); ++n) {
        auto [i, j] = pairs[n];
        if (!busy(i) || !busy(j)) continue;
        if (partners_size(j) < partners_size(i)) std::swap(i, j);  // the test is the same either way round
        for (size_t k : partners_of(i)) {
            const uint32_t instance = ports[k].instance;
            if (k == j || instance == ports[i].instance || instance == ports[j].instance) continue;
            if (meets_other(j, instance, k)) {
                bridged[n] = 1;
                break;
            }
        }
    }
    size_t kept = 0;
    for (size_t n = 0; n < pairs.size(); ++n)
        if (!bridged[n]) pairs[kept++] = pairs[n];
    pairs.resize(kept);
}

std::vector<Net> connect_ports(const std::vector<ExtractedPort>& ports, const PortGrid& grid, int64_t tolerance) {
    std::vector<Net> nets;
    const std::vector<MatchPort> match = match_ports_of(ports);
    std::vector<std::pair<size_t, size_t>> pairs = connected_pairs(match, grid, tolerance);
    drop_bridged_pairs(match, pairs);
    for (auto [i, j] : pairs)
        nets.push_back(Net{InstancePort{ports[i].instance, ports[i].port}, InstancePort{ports[j].instance, ports[j].port}});
    return nets;
}

namespace {

template <class Grid>
TopPortMap bind_over(const std::vector<gds::CellPort>& top_ports, const std::vector<MatchPort>& ports,
                     const Grid& grid, double dbu, int64_t tolerance, const std::function<bool(size_t)>& is_connected,
                     const std::function<InstancePort(size_t)>& port_name, std::vector<size_t>* bound) {
    TopPortMap result;
    std::vector<size_t> bound_to;
    std::vector<size_t> candidates;
    for (const gds::CellPort& top : top_ports) {
        const double px = static_cast<double>(top.x) * dbu, py = static_cast<double>(top.y) * dbu;
        candidates.clear();
        grid.query({to_nanometres(px), to_nanometres(py)}, candidates);
        // The last unconnected port under the top port, else the last joined
        // one: a port may be exported and joined at once. A port of another
        // type is never the one exported.
        std::optional<size_t> open, joined;
        for (size_t j : candidates) {
            const MatchPort& p = ports[j];
            if (!within(px, p.x, tolerance) || !within(py, p.y, tolerance)) continue;
            if (!same_type(top.port_type, *p.port_type)) continue;
            (is_connected(j) ? joined : open) = j;
        }
        if (!open && !joined) continue;
        const size_t j = open ? *open : *joined;
        auto [it, fresh] = result.insert_or_assign(top.name, port_name(j));
        if (fresh)
            bound_to.push_back(j);
        else
            bound_to[static_cast<size_t>(it - result.begin())] = j;
    }
    if (bound) *bound = std::move(bound_to);
    return result;
}

}  // namespace

TopPortMap bind_top_ports(const std::vector<gds::CellPort>& top_ports, const std::vector<MatchPort>& ports,
                          const PortGrid& grid, double dbu, int64_t tolerance,
                          const std::function<bool(size_t)>& is_connected,
                          const std::function<InstancePort(size_t)>& port_name, std::vector<size_t>* bound) {
    return bind_over(top_ports, ports, grid, dbu, tolerance, is_connected, port_name, bound);
}

TopPortMap bind_top_ports(const std::vector<gds::CellPort>& top_ports, const std::vector<MatchPort>& ports,
                          const CellSortedPorts& sorted, double dbu, int64_t tolerance,
                          const std::function<bool(size_t)>& is_connected,
                          const std::function<InstancePort(size_t)>& port_name, std::vector<size_t>* bound) {
    return bind_over(top_ports, ports, sorted, dbu, tolerance, is_connected, port_name, bound);
}

TopPortMap match_top_ports(const std::vector<gds::CellPort>& top_ports, const std::vector<ExtractedPort>& ports,
                           const PortGrid& grid, const std::vector<Net>& nets, double dbu, int64_t tolerance) {
    const PortKeySet connected = net_ends(nets);
    return bind_top_ports(
        top_ports, match_ports_of(ports), grid, dbu, tolerance,
        [&](size_t j) { return connected.contains(ports[j].instance, ports[j].port); },
        [&](size_t j) { return InstancePort{ports[j].instance, ports[j].port}; });
}

std::vector<InstancePort> find_open_ports(const std::vector<ExtractedPort>& ports, const std::vector<Net>& nets,
                                          const TopPortMap& top_ports) {
    const PortKeySet connected = net_ends(nets);
    PortKeySet exported(top_ports.size());
    for (const auto& [name, target] : top_ports) exported.insert(target.instance, target.port);
    std::vector<InstancePort> open;
    for (const ExtractedPort& p : ports) {
        if (connected.contains(p.instance, p.port) || exported.contains(p.instance, p.port)) continue;
        open.push_back(InstancePort{p.instance, p.port});
    }
    return open;
}

}  // namespace zarvo::extract
