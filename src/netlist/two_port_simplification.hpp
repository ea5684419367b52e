// Two-port simplification: instances with exactly two connected ports are
// taken out and the nets on their two sides joined, so that a chain of
// routing instances collapses into one net between the instances that stay.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/port_view.hpp"
#include "netlist/recursive_netlist.hpp"

namespace zarvo::netlist {

// Absent: every two-port instance may be removed. A set: only instances whose
// component it names (an empty set removes nothing).
using ComponentFilter = std::optional<std::unordered_set<std::string>>;

// Working tables of one simplification; their names borrow from the netlist.
// Instance -> the distinct ports of it that some net or top-level port uses,
// in order of first use. Instances used by nothing have no entry.
using ConnectedPortTable = std::unordered_map<std::string_view, std::vector<std::string_view>>;
using RemovalSet = std::unordered_set<std::string_view>;
// Endpoint on a removed instance -> the far end of the (last) net attached to it.
using AttachmentTable = std::unordered_map<PortView, PortView, PortViewHash>;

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

// The helpers remove_two_ports is made of.
ConnectedPortTable connected_ports_by_instance(const ExtractedNetlist& netlist);
RemovalSet select_two_port_instances(const OrderedMap<std::string, std::string>& instances,
                                     const ConnectedPortTable& connected, const ComponentFilter& filter);
// Where an endpoint on a removed instance leads: across the instance to its
// other connected port, along the net attached there, on until an instance
// that stays; nothing when a port has no net attached or the path loops.
std::optional<PortView> trace_through_removed(const RemovalSet& removed, const ConnectedPortTable& connected,
                                              const AttachmentTable& attachments, PortView start);

}  // namespace zarvo::netlist
