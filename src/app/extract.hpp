// extract and extract-ports: what a GDS layout's ports make.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/app_error.hpp"
#include "config/lvs_options.hpp"
#include "core/extract/port_table.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::app {

// The netlist of the layout's top cell: ports that face each other within
// `tolerance_nm` are connected. Its net ends are numbers; it writes as the
// ExtractedNetlist with the same nets.
Outcome<netlist::NumberedNetlist> extract_netlist(const std::filesystem::path& gds,
                                                   int64_t tolerance_nm = config::kDefaultToleranceNm);

// The port names of every component of the layout, by base cell name.
Outcome<extract::ComponentPortTable> extract_ports(const std::filesystem::path& gds);

}  // namespace zarvo::app
