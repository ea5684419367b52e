// Revises a fresh comparison result with the run's equivalent-port groups:
// ports of one group on one instance are interchangeable.
#pragma once

#include <vector>

#include "core/lvs/equivalence_group.hpp"
#include "core/lvs/lvs_result.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

// Drops open ports whose group has a connected port on the same instance
// and gathers the other open ports of a group into one entry per instance
// and group; drops missing-in-layout connections that the layout makes
// through equivalent ports. Sets `ok`. Does nothing without groups.
void equivalent_ports_pass(LvsResult& result, const std::vector<PortGroup>& groups,
                           const netlist::ExtractedNetlist& schematic, const netlist::ExtractedNetlist& layout);

}  // namespace zarvo::lvs
