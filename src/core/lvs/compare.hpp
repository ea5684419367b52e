// The main comparison: the schematic's flat view against the layout's
// extracted netlist (after instance renaming). Layout-only instances with
// exactly two ports are transparent: a schematic connection is found when
// the layout makes it directly or through a chain of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/lvs/name_index.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/lvs/net_port_pairs.hpp"
#include "core/lvs/port_counts.hpp"
#include "core/lvs/schematic_nets.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

inline constexpr uint32_t kNoPort = UINT32_MAX;

struct TraceContext;
// The id of an (instance, port) text, or nothing.
std::optional<uint32_t> find_port(const TraceContext& ctx, PortRef p);

// What the connection walk needs, with every port and instance of the two
// netlists numbered once; views into both netlists and the port counts.
struct TraceContext {
    enum InstanceFlag : uint8_t { kPassThrough = 1, kInSchematic = 2, kInLayout = 4 };

    std::vector<PortRef> ports;           // by port id: layout ports first, then schematic-only ones
    std::vector<uint32_t> port_instance;  // port id -> instance id
    // Instance names in scope 0. Layout instances take the ids 0, 1, ... in
    // the layout's order, then come the schematic's own. With
    // `layout_instances`, layout names are looked up there instead (an id is
    // a position) and are not in `ids`.
    NameIndex ids;
    const netlist::OrderedMap<std::string, std::string>* layout_instances = nullptr;
    // An instance's ports: a chain from its head through `port_next`, read
    // in the order the ports were made; an instance with many ports has
    // them in `ids` too, in the scope of its id + 1.
    std::vector<uint32_t> port_head;    // by instance id; kNoPort for none
    std::vector<uint32_t> port_next;    // by port id
    // Port names numbered in scope 0 of their own table: a chain is walked
    // comparing numbers, not texts elsewhere in memory.
    NameIndex port_name_ids{64};
    std::vector<uint32_t> port_name;    // by port id
    std::vector<uint32_t> port_count;   // by instance id
    static constexpr uint32_t kChainedPorts = 16;
    std::vector<uint8_t> instance_flags;  // by instance id
    std::vector<uint32_t> schematic_instance_ids;  // by position in the schematic's instances
    // Far end of each layout net end, or kNoPort; a port in several nets
    // keeps the far end of the last.
    std::vector<uint32_t> partner;
    // For a pass-through instance (two ports by the counts, absent from the
    // schematic): the ports under which layout nets and exported ports name
    // it, in first-use order. Repeats are kept: the walk takes the first
    // port that differs from its entry port, which they do not change.
    std::vector<std::vector<uint32_t>> used_ports;  // by instance id
    std::vector<std::pair<uint32_t, uint32_t>> layout_nets;     // port ids of each layout net
    std::vector<std::pair<uint32_t, uint32_t>> schematic_nets;  // and of each schematic net
    SchematicNets numbered;  // the schematic's nets, when the context numbered them itself

    bool has(uint32_t port, InstanceFlag flag) const { return instance_flags[port_instance[port]] & flag; }
};

// Built from both netlists and the layout's port counts.
TraceContext make_trace_context(const netlist::ExtractedNetlist& schematic, const netlist::ExtractedNetlist& layout,
                                const PortCounts& port_counts);

// A layout instance with exactly two ports that the schematic lacks.
bool is_pass_through(const TraceContext& ctx, std::string_view instance);

// The far end of the layout connection leaving `start`, followed through
// pass-through instances; nothing when it leads nowhere.
std::optional<PortRef> follow_connection(const TraceContext& ctx, PortRef start);
// The same by port id; kNoPort for nothing.
uint32_t follow_connection(const TraceContext& ctx, uint32_t start);

LvsResult compare_netlists(const netlist::ExtractedNetlist& schematic,
                           const netlist::ExtractedNetlist& layout,
                           const std::vector<InstancePort>& open_ports,
                           const ComponentPortTable& port_table);

// The same with the schematic's nets numbered (number_nets); its own nets
// are not read. `net_instances`, when given, is the extraction's position of
// each layout net end's instance (p1, p2 of each net in turn), so that the
// layout's nets are numbered without looking their names up. `copies`, when
// given, are the positions of layout instances that are a later instance of
// a name (the extraction's): never routing pieces, whatever their ports.
LvsResult compare_netlists(const netlist::ExtractedNetlist& schematic, const SchematicNets& schematic_nets,
                           const netlist::ExtractedNetlist& layout, const std::vector<InstancePort>& open_ports,
                           const ComponentPortTable& port_table,
                           const std::vector<uint32_t>* net_instances = nullptr,
                           const std::vector<uint32_t>* copies = nullptr);

}  // namespace zarvo::lvs
