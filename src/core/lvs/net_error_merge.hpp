// The last steps on the net errors: folding connection errors that differ
// only by equivalent ports into one, then joining two-endpoint errors of one
// kind that share an endpoint into one error per connected set.
#pragma once

#include <vector>

#include "core/lvs/equivalence_group.hpp"
#include "core/lvs/lvs_result.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

// Connection errors of one kind between the same two (instance, group)
// sides become one entry, with a group endpoint where a side names a group
// of two or more ports; a connection reported twice is reported once, in
// its first direction. Other entries come first, unchanged. Components are
// looked up in `schematic` for missing-in-layout errors and in `layout`
// for missing-in-schematic ones; groups recorded by one cell hold for the
// instances `cell_of` places in it. Leaves `ok`.
void collapse_equivalent_connections(LvsResult& result, const netlist::ExtractedNetlist& schematic,
                                     const netlist::ExtractedNetlist& layout, const std::vector<PortGroup>& groups,
                                     const CellOf* cell_of = nullptr);

// Entries with other than two endpoints first, unchanged; then one entry
// per connected set of missing-in-layout pairs, then of
// missing-in-schematic pairs, endpoints in first-seen order. Leaves `ok`.
void merge_net_errors(LvsResult& result);

}  // namespace zarvo::lvs
