// Rebuilding connectivity from placed ports: facing ports (electrical ones
// whichever way they point) of different instances at one place (within the
// tolerance, in nanometres) form a net; top-cell ports bind to the instance
// ports of their type under them; the rest are open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/extract/cell_sorted_ports.hpp"
#include "core/extract/extracted_port.hpp"
#include "core/extract/port_grid.hpp"
#include "core/gds/cell_port.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/net.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::extract {

using TopPortMap = netlist::OrderedMap<std::string, netlist::InstancePort>;

// One net per qualifying pair, in the order of the pair's lower index, then
// candidate order; `p1` is the port extracted first. A pair is two ports of
// different instances within the tolerance, of one type where both have
// one, facing each other unless one is electrical.
std::vector<netlist::Net> connect_ports(const std::vector<ExtractedPort>& ports, const PortGrid& grid,
                                        int64_t tolerance);

// Each top-cell port binds to the last instance port of its type (types
// compare when both ports have one) within the tolerance, whatever its
// direction; an unconnected port before one that is joined already.
TopPortMap match_top_ports(const std::vector<gds::CellPort>& top_ports, const std::vector<ExtractedPort>& ports,
                           const PortGrid& grid, const std::vector<netlist::Net>& nets, double dbu,
                           int64_t tolerance);

// The instance ports in no net and bound to no top-cell port, in extraction order.
std::vector<netlist::InstancePort> find_open_ports(const std::vector<ExtractedPort>& ports,
                                                   const std::vector<netlist::Net>& nets,
                                                   const TopPortMap& top_ports);

// What matching needs of one port: its instance as a number (equal numbers
// for equal instance texts), position, direction and type.
struct MatchPort {
    double x = 0.0;  // micrometres
    double y = 0.0;
    double orientation = 0.0;
    const std::optional<std::string>* port_type = nullptr;  // never null once built
    uint32_t instance = 0;
};

// The compact form of `ports`, instances numbered by their text.
std::vector<MatchPort> match_ports_of(const std::vector<ExtractedPort>& ports);

// Nanometre positions of the ports, as the grid is built over them.
std::vector<GridPoint> grid_positions(const std::vector<MatchPort>& ports);

// Index-level forms of the three, for a caller that knows which ports share
// one (instance, port) text: the extractor numbers them as it places them, so
// it needs no hash set over millions of port names.

// The port index pairs (i < j) that `connect_ports` turns into nets, in its order.
std::vector<std::pair<size_t, size_t>> connected_pairs(const std::vector<MatchPort>& ports, const PortGrid& grid,
                                                       int64_t tolerance);
// The same pairs in the same order, found over the ports sorted by cell.
std::vector<std::pair<size_t, size_t>> connected_pairs(const std::vector<MatchPort>& ports,
                                                       const CellSortedPorts& sorted, int64_t tolerance);
// Either, or nothing once there would be more than `max_pairs`: the search
// stops there, so ports piled up at one point, which pair every way, cost
// no more than that.
std::optional<std::vector<std::pair<size_t, size_t>>> connected_pairs(const std::vector<MatchPort>& ports,
                                                                      const PortGrid& grid, int64_t tolerance,
                                                                      uint64_t max_pairs);
std::optional<std::vector<std::pair<size_t, size_t>>> connected_pairs(const std::vector<MatchPort>& ports,
                                                                      const CellSortedPorts& sorted, int64_t tolerance,
                                                                      uint64_t max_pairs);

// How many candidates pairing the ports looks at: for each port, the ports
// in the cells within kReach of its own. Ports piled up at one point are
// each other's candidates, a number that grows with the square of the pile
// even where few of them pair; it is known from the cells' counts alone,
// before any is looked at.
uint64_t candidate_tests(const CellSortedPorts& sorted);
uint64_t candidate_tests(const PortGrid& grid);

// Past this many candidates (or kCandidateTestsPerPort for each port, when
// that is more), pairing is refused before it starts: a chip of a million
// instances looks at some millions, a pile of ports at this many takes
// seconds.
inline constexpr uint64_t kMaxCandidateTests = 200'000'000;
inline constexpr uint64_t kCandidateTestsPerPort = 64;

// Ports piled up at one point pair every way. Where an instance has two
// ports there, a zero-length straight between two waveguides, a pair of two
// other ports that each meet one of them (one the first, the other the
// second) is the path through that instance, not a joint of its own: such
// pairs are removed, judged on the whole list so that the order of the
// instances does not matter. The others keep their order.
void drop_bridged_pairs(const std::vector<MatchPort>& ports, std::vector<std::pair<size_t, size_t>>& pairs);

// `match_top_ports` with `is_connected(j)` telling whether port j's text is
// an end of some net. `bound`, when given, receives for every entry of the
// result, in its order, the index of the port it is bound to.
// `port_name(j)` gives port j's (instance, port) text.
TopPortMap bind_top_ports(const std::vector<gds::CellPort>& top_ports, const std::vector<MatchPort>& ports,
                          const PortGrid& grid, double dbu, int64_t tolerance,
                          const std::function<bool(size_t)>& is_connected,
                          const std::function<netlist::InstancePort(size_t)>& port_name,
                          std::vector<size_t>* bound = nullptr);
TopPortMap bind_top_ports(const std::vector<gds::CellPort>& top_ports, const std::vector<MatchPort>& ports,
                          const CellSortedPorts& sorted, double dbu, int64_t tolerance,
                          const std::function<bool(size_t)>& is_connected,
                          const std::function<netlist::InstancePort(size_t)>& port_name,
                          std::vector<size_t>* bound = nullptr);

}  // namespace zarvo::extract
