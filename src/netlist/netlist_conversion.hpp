// Conversion between the GDSFactory form and the flat form of one netlist,
// without looking into sub-netlists (flatten.hpp does that).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "netlist/extracted_netlist.hpp"
#include "netlist/gf_netlist.hpp"
#include "netlist/instance.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::netlist {

// "name<column.row>", the name of one element of an array instance.
std::string array_element_name(std::string_view name, uint64_t column, uint64_t row);

// Instance name -> component, with every array of more than one element
// replaced by its element names (columns outer, rows inner). A later name
// equal to an earlier one replaces its component in place.
OrderedMap<std::string, std::string> expand_instance_names(const OrderedMap<std::string, Instance>& instances);

// The flat form: instances expanded; nets = connections, then nets, then the
// links of every route, in order; ports copied. Settings, placements, routing
// data and extra keys are dropped. Endpoints are taken as they stand.
ExtractedNetlist gf_to_extracted(const GfNetlist& netlist);
ExtractedNetlist gf_to_extracted(GfNetlist&& netlist);

// Back to GDSFactory form: bare instances (no settings, array or virtual
// flag), the nets and ports moved over, everything else empty.
GfNetlist extracted_to_gf(ExtractedNetlist netlist);

}  // namespace zarvo::netlist
