// The component port table: each component's port names in metadata order.
#pragma once

#include <string>
#include <vector>

#include "core/gds/gds_layout.hpp"
#include "netlist/ordered_map.hpp"
#include "netlist/text_writer.hpp"

namespace zarvo::extract {

using ComponentPortTable = netlist::OrderedMap<std::string, std::vector<std::string>>;

// One entry per component with metadata ports, cells named by
// gds::component_name. When several cells normalise to one component, the
// first of them in file order gives the list.
ComponentPortTable ports_by_base_name(const gds::GdsLayout& layout);

// Component name to its list of port names, in table order.
void write_port_table(netlist::TextWriter& w, const ComponentPortTable& table);

}  // namespace zarvo::extract
