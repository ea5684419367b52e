// Two-port simplification: instances with exactly two connected ports are
// taken out and the nets on their two sides joined, so that a chain of
// routing instances collapses into one net between the instances that stay.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::netlist {

// Absent: every two-port instance may be removed. A set: only instances whose
// component it names (an empty set removes nothing).
using ComponentFilter = std::optional<std::unordered_set<std::string>>;

// Removes the two-port instances the filter allows. Nets and top-level ports
// that end on a removed instance are traced through it to the next instance
// that stays, and dropped when the trace leads nowhere or runs in a loop; of
// several nets joining the same two endpoints (either way round) only the
// first survives. A traced end keeps the position of the end it replaced.
ExtractedNetlist remove_two_ports(const ExtractedNetlist& netlist, const ComponentFilter& filter);

// remove_two_ports on the flat form of the netlist, written back in GDSFactory
// form: the surviving instances keep their records (an array instance stays
// whole when any element stays) and placements, the extra keys are kept,
// nets and ports come from the simplification, connections and routes are
// empty.
GfNetlist simplify_gf_netlist(const GfNetlist& netlist, const ComponentFilter& filter);

// simplify_gf_netlist on every netlist of the map by itself; same keys, same order.
RecursiveNetlist simplify_recursive(const RecursiveNetlist& netlists, const ComponentFilter& filter);

// ---------------------------------------------------------------------------
// The helpers remove_two_ports is made of. Their tables number the instance
// names and borrow the texts from the netlist they were built from.

// An endpoint as the tables know it: the instance's id and the index of the
// port among that instance's connected ports.
struct EndpointId {
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t instance = kNone;
    uint32_t slot = 0;

    bool valid() const { return instance != kNone; }
    bool operator==(const EndpointId&) const = default;
};

// Which ports of each instance are in use by some net or top-level port.
struct ConnectedPortTable {
    // Ids: the netlist's instances first, the id being the position in the
    // map, then the other names that nets and ports use, in order of first use.
    tsl::ordered_map<std::string_view, uint32_t, std::hash<std::string_view>, std::equal_to<std::string_view>,
                     std::allocator<std::pair<std::string_view, uint32_t>>,
                     std::vector<std::pair<std::string_view, uint32_t>>>
        ids;
    std::vector<std::string_view> names;               // id -> instance name
    std::vector<std::vector<std::string_view>> ports;  // id -> distinct connected ports, first use first
    std::vector<EndpointId> net_ends;                  // p1 and p2 of every net, in net order
    std::vector<EndpointId> port_ends;                 // every top-level port, in map order

    // The connected ports of an instance; empty when it is used by nothing.
    std::span<const std::string_view> ports_of(std::string_view instance) const;
    std::string_view port_name(EndpointId end) const { return ports[end.instance][end.slot]; }
    InstancePort to_instance_port(EndpointId end) const {
        return {std::string(names[end.instance]), std::string(port_name(end))};
    }
};
using RemovalSet = std::vector<bool>;             // by instance id
using AttachmentTable = std::vector<EndpointId>;  // by 2 x id + slot, for ends on removed instances

ConnectedPortTable connected_ports_by_instance(const ExtractedNetlist& netlist);
// An instance goes when it has exactly two connected ports and the filter
// allows its component; only instances of the netlist's map can go.
RemovalSet select_two_port_instances(const OrderedMap<std::string, std::string>& instances,
                                     const ConnectedPortTable& connected, const ComponentFilter& filter);
// For every net end on a removed instance, the net's other end; a later net
// replaces an earlier one's entry.
AttachmentTable attach_removed_ends(const ConnectedPortTable& connected, const RemovalSet& removed);
// Where an endpoint leads: itself when its instance stays, else across the
// instance to its other connected port, along the net attached there, and on
// until an instance that stays; nothing when a port has no net attached or
// the path loops.
std::optional<EndpointId> trace_through_removed(const ConnectedPortTable& connected, const RemovalSet& removed,
                                                const AttachmentTable& attachments, EndpointId start);

}  // namespace zarvo::netlist
