// Reconciles the comparison with the geometric shorts of a run: a short
// joins the ports of the chains it touches.
#pragma once

#include <vector>

#include "core/lvs/equivalence_group.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/lvs/schematic_nets.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

// Drops missing-in-layout connections that a short makes, reports
// connections a short makes that the schematic lacks, drops shorts whose
// ports the schematic joins anyway and open ports that a short connects,
// then sets `ok`. Does nothing, `ok` included, without shorts. Groups
// recorded by one cell hold for the instances `cell_of` places in it.
void post_shorts_pass(LvsResult& result, const netlist::ExtractedNetlist& schematic,
                      const std::vector<PortGroup>& groups, const CellOf* cell_of = nullptr);
// The same, given the schematic's nets as numbered against its instances.
void post_shorts_pass(LvsResult& result, const netlist::ExtractedNetlist& schematic, const SchematicNets& nets,
                      const std::vector<PortGroup>& groups, const CellOf* cell_of = nullptr);

}  // namespace zarvo::lvs
