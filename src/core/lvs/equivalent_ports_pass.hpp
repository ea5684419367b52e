// Revises a fresh comparison result with the run's equivalent-port groups:
// ports of one group on one instance are interchangeable.
#pragma once

#include <vector>

#include "core/lvs/equivalence_group.hpp"
#include "core/lvs/lvs_result.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

// Ports of one group on one instance are one conductor. Drops open ports
// whose group has a connected port on the same instance and gathers the
// other open ports of a group into one entry per instance and group; drops
// missing-in-layout connections that the layout makes through equivalent
// ports, missing-in-schematic ones that the schematic makes through them,
// and top-level ports bound to an equivalent port of the same instance on
// the two sides. Groups recorded by one cell hold for the instances that
// `cell_of` places in that cell, when given. Sets `ok`. Does nothing
// without groups.
void equivalent_ports_pass(LvsResult& result, const std::vector<PortGroup>& groups,
                           const netlist::ExtractedNetlist& schematic, const netlist::ExtractedNetlist& layout,
                           const CellOf* cell_of = nullptr);

}  // namespace zarvo::lvs
