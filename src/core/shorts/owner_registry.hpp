// The owners of a layout's geometry, decided from the extracted netlist
// alone: every instance whose port count is not two owns its shapes, and a
// run of two-port instances traced from a port of such an instance to its
// far end is one owner, a chain, named after the ports at its two ends.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/extract/flatten_instances.hpp"
#include "core/extract/port_table.hpp"
#include "core/gds/gds_layout.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/instance_port.hpp"

namespace zarvo::shorts {

// One port where an owner meets the rest of the circuit.
struct Member {
    std::string_view instance;
    std::string_view port;

    netlist::InstancePort owned() const { return {std::string(instance), std::string(port)}; }
    bool operator==(const Member&) const = default;
};

// Views into the netlist and the port table it was built from, which must
// outlive it; names it makes itself (chains, extra owners) it keeps.
struct OwnerRegistry {
    std::vector<std::string_view> names;  // position = owner index
    std::vector<uint32_t> member_start{0};  // owner -> its range in member_list
    std::vector<Member> member_list;
    // Instance -> owner of its shapes: the netlist's instances by their
    // place in it, instances named only by nets or exposed ports by name.
    const netlist::ExtractedNetlist* netlist = nullptr;
    std::vector<uint64_t> instance_owner;
    std::unordered_map<std::string_view, uint64_t> other_owner;
    std::deque<std::string> made_names;

    uint64_t size() const { return names.size(); }
    std::optional<uint64_t> owner_of(const std::string& instance) const;
    std::span<const Member> members(uint64_t owner) const {
        return {member_list.data() + member_start[owner], member_list.data() + member_start[owner + 1]};
    }
    std::vector<netlist::InstancePort> owned_members(uint64_t owner) const;
    // An owner named by a view that outlives the registry, or by a text it keeps.
    uint64_t add(std::string_view name, std::span<const Member> owner_members);
    uint64_t add_named(std::string name, std::span<const Member> owner_members);
};

// The owner of the shapes that the flattened cell at `path` ("a~b") draws
// itself: "a~b polygons", as the top cell's own are "top-cell polygons".
std::string drawn_owner_name(std::string_view path);

// The metadata ports of each netlist instance's own cell, by its place among
// the netlist's instances: cells that share a component name may differ in
// their ports, like a lone pad (five) and the pads of a pad array (two).
// An empty list: the cell has no ports; nullptr: no cell places the name.
using InstanceCellPorts = std::vector<const std::vector<gds::CellPort>*>;

// The cells the layout's top cell places, flattened through the hierarchy as
// extraction does, under the netlist's (renamed) instance names.
InstanceCellPorts instance_cell_ports(const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist,
                                      const extract::HierarchySet& hierarchy,
                                      const std::unordered_map<std::string, std::string>& renames);

// Owners in this order: instances whose count is not two; chains traced from
// their connections ("X,p -> Y,q" when the run reaches another such
// instance, "X,p -> ..." when it ends open); two-port instances no trace
// reached; instances still without an owner. Wherever several orders are
// possible, first-found order (netlist instances, then net ends, then
// exposed ports) fixes one, so the same netlist always gives the same
// registry.
//
// An instance counts the ports of its component's list in the table, or,
// given `cell_ports`, those of its own cell where a cell places it; an
// instance without a list counts the distinct ports it is connected by.
OwnerRegistry build_owner_registry(const netlist::ExtractedNetlist& netlist,
                                   const extract::ComponentPortTable& port_table,
                                   const InstanceCellPorts* cell_ports = nullptr);

}  // namespace zarvo::shorts
