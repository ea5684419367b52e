// A loaded layout: the GDSII library kept whole, its structures as cells, and
// the kfactory ports and pins of its cells.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/gds/cell_pin.hpp"
#include "core/gds/cell_port.hpp"
#include "core/gds/gds_library.hpp"
#include "core/gds/layout_cell.hpp"
#include "core/gds/metadata.hpp"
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
    CellFunctionMap cell_functions;                      // recorded function names, by exact cell name
    CellSettingsMap cell_settings;                       // recorded settings texts, by exact cell name
    double dbu = 0.0;                                    // micrometres per database unit, as UNITS says
    // Cell -> the component name the compared schematic gives it, where that
    // is not its base_cell_name; the LVS run fills it before extraction, and
    // everything that names a cell's component reads it through
    // component_name.
    std::unordered_map<std::string, std::string> component_names;
};

// The component a cell stands for: its entry in `component_names`, else its
// base_cell_name.
std::string component_name(const GdsLayout& layout, std::string_view cell);

// Whether the loaded layout keeps the library's elements. Only short
// detection reads the drawn shapes; a caller that needs just the cells, ports
// and pins drops them as the cells are built, which bounds the memory by the
// larger of the two instead of their sum.
enum class Shapes : uint8_t { Kept, Dropped };

// Reads the file and builds its layout. A file that cannot be read or parsed
// gives a GdsError with the reader's message. With Shapes::Dropped the
// layout's library keeps its header and no structures.
netlist::Result<GdsLayout> load_gds_layout(const std::filesystem::path& path, Shapes shapes = Shapes::Kept);

// Array references may ask for up to 32767 x 32767 elements each. Measured,
// an expanded instance costs about 230 bytes in the cell model and about 750
// through extraction with two ports, so a layout is refused once its cells
// would hold more than this many instances in total: 20 million stay near
// 15 GB, within the 24 GB of the machines we run on. Real photonic layouts
// stay far below it.
inline constexpr uint64_t kMaxLayoutInstances = 20'000'000;

// Builds the layout of a library that is already read; takes it over. A
// layout whose array references expand past kMaxLayoutInstances gives a
// GdsError naming the structure and the element count.
netlist::Result<GdsLayout> gds_layout_from_library(GdsLibrary library, Shapes shapes = Shapes::Kept);

// The first cell in file order that no cell references, or nothing.
std::optional<std::string> find_top_cell(const GdsLayout& layout);

// A cycle of references, the first a depth-first walk in file order meets:
// the cells along it, the first repeated at the end ("a", "b", "a"); or
// nothing when the hierarchy has none. A layout in which every cell is
// referenced has one.
std::optional<std::vector<std::string>> find_reference_cycle(const GdsLayout& layout);

}  // namespace zarvo::gds
