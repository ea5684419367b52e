// Equivalent ports from geometry ("auto"): the ports of a cell that sit on
// one connected piece of its shapes on the chosen layers.
#pragma once

#include <span>
#include <vector>

#include "core/extract/port_group.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/shorts/layer_spec.hpp"
#include "netlist/core_error.hpp"

namespace zarvo::shorts {

// How far (database units) a port may lie outside a shape's bounding
// rectangle and still sit on it.
inline constexpr double kPortReach = 10.0;

// For every cell with at least two ports (cells in file order): its
// polygons, in its own frame and database units, joined where they overlap
// or touch on one short layer or across a connected pair (either way
// round); each port joins the first polygon whose rectangle, grown by
// kPortReach, holds it; every piece holding two or more ports gives a group
// under the cell's component name, names sorted byte-wise, pieces in the
// order their first port was placed. Fails only when the shapes expand past
// kMaxGatheredPoints.
netlist::Result<std::vector<extract::PortGroup>> derive_equivalent_ports(const gds::GdsLayout& layout,
                                                                         std::span<const LayerSpec> short_layers,
                                                                         std::span<const LayerPair> connected_layers);

}  // namespace zarvo::shorts
