// The main comparison: the schematic's flat view against the layout's
// extracted netlist (after instance renaming). Layout-only instances with
// exactly two ports are transparent: a schematic connection is found when
// the layout makes it directly or through a chain of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/lvs/lvs_result.hpp"
#include "core/lvs/net_port_pairs.hpp"
#include "core/lvs/port_counts.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

// What the connection walk needs; views into the two netlists of one call.
struct TraceContext {
    // Far end of each layout net end; a port in several nets keeps its last.
    std::unordered_map<PortRef, PortRef, PortRefHash> partners;
    // The pass-through instances (two ports by the port counts, absent from
    // the schematic), each with the port names under which layout nets and
    // exposed ports name it, in first-use order. Repeats are kept: the walk
    // takes the first name that differs from its entry port, which they do
    // not change.
    std::unordered_map<std::string_view, std::vector<std::string_view>> pass_through;
};

// Built from the layout netlist, its port counts and the schematic view;
// holds views into all three.
TraceContext make_trace_context(const netlist::ExtractedNetlist& schematic, const netlist::ExtractedNetlist& layout,
                                const PortCounts& port_counts);

// A layout instance with exactly two ports that the schematic lacks.
bool is_pass_through(const TraceContext& ctx, std::string_view instance);

// The far end of the layout connection leaving `start`, followed through
// pass-through instances; nothing when it leads nowhere.
std::optional<PortRef> follow_connection(const TraceContext& ctx, PortRef start);

LvsResult compare_netlists(const netlist::ExtractedNetlist& schematic,
                           const netlist::ExtractedNetlist& layout,
                           const std::vector<InstancePort>& open_ports,
                           const ComponentPortTable& port_table);

}  // namespace zarvo::lvs
