// A loaded layout: the GDSII library kept whole, its structures as cells, and
// the kfactory ports and pins of its cells.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/gds/cell_pin.hpp"
#include "core/gds/cell_port.hpp"
#include "core/gds/gds_library.hpp"
#include "core/gds/layout_cell.hpp"
#include "netlist/core_error.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::gds {

// The structure in which kfactory keeps its metadata; it is not a cell.
inline constexpr std::string_view kContextInfoCell = "$$$CONTEXT_INFO$$$";

struct GdsLayout {
    GdsLibrary library;                                  // as read, for the shape readers
    netlist::OrderedMap<std::string, LayoutCell> cells;  // every structure but the context, file order
    CellPortMap cell_ports;
    CellPinMap cell_pins;
    double dbu = 0.0;                                    // micrometres per database unit
};

// Reads the file and builds its layout. A file that cannot be read or parsed
// gives a GdsError with the reader's message.
netlist::Result<GdsLayout> load_gds_layout(const std::filesystem::path& path);

// Builds the layout of a library that is already read; takes it over.
GdsLayout gds_layout_from_library(GdsLibrary library);

// The first cell in file order that no cell references, or nothing.
std::optional<std::string> find_top_cell(const GdsLayout& layout);

}  // namespace zarvo::gds
