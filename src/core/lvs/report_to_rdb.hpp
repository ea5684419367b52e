// The LVS result as a report database: a fixed category tree under "LVS",
// one cell, one item per reported error with its text and markers.
#pragma once

#include <string>
#include <vector>

#include "core/extract/layout_extraction.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "rdb/report_database.hpp"

namespace zarvo::lvs {

// `port_locations` and `schematic_positions` may be absent (nullptr); an
// absent map and an empty one give the same output.
rdb::ReportDatabase report_to_rdb(const LvsResult& result, const std::string& cell_name,
                                  const extract::PortLocationMap* port_locations,
                                  const Positions* schematic_positions);

// The item of one open-port entry: its message, then a box per located port
// spanning the port's width (or 1) along x and 1 along y.
rdb::RdbItem open_port_item(const std::string& cell_name, std::string message,
                            const std::vector<netlist::InstancePort>& ports,
                            const extract::PortLocationMap* port_locations);

}  // namespace zarvo::lvs
