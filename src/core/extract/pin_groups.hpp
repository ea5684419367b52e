// Equivalent-port groups from kfactory pins: a pin joining two or more ports
// of a cell says those ports are electrically one.
#pragma once

#include <vector>

#include "core/extract/port_group.hpp"
#include "core/gds/gds_layout.hpp"

namespace zarvo::extract {

// Cells in file order, pins in stored order, components named by
// gds::component_name, each group keeping the cell whose pin it is. A pin's
// ports are positions in the cell's port list, resolved from kfactory's port
// numbers by the loader; positions outside the list are left out, and pins
// naming fewer than two ports give nothing. A group naming the same ports of
// a cell as an earlier one is left out.
std::vector<PortGroup> equivalent_ports_from_pins(const gds::GdsLayout& layout);

}  // namespace zarvo::extract
