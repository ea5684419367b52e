// The owners of a layout's geometry, decided from the extracted netlist
// alone: every instance whose port count is not two owns its shapes, and a
// run of two-port instances traced from a port of such an instance to its
// far end is one owner, a chain, named after the ports at its two ends.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/netlist/port_table.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/instance_port.hpp"

namespace zarvo::shorts {

struct OwnerRegistry {
    std::vector<std::string> names;                            // position = owner index
    std::vector<std::vector<netlist::InstancePort>> members;   // the ports where each owner meets the circuit
    std::unordered_map<std::string, uint64_t> index;           // instance name -> owner of its shapes

    uint64_t size() const { return names.size(); }
    uint64_t add(std::string name, std::vector<netlist::InstancePort> owner_members);
};

// Owners in this order: instances whose count is not two; chains traced from
// their connections ("X,p -> Y,q" when the run reaches another such
// instance, "X,p -> ..." when it ends open); two-port instances no trace
// reached; instances still without an owner. Wherever several orders are
// possible, first-found order (netlist instances, then net ends, then
// exposed ports) fixes one, so the same netlist always gives the same
// registry.
OwnerRegistry build_owner_registry(const netlist::ExtractedNetlist& netlist,
                                   const extract::ComponentPortTable& port_table);

}  // namespace zarvo::shorts
