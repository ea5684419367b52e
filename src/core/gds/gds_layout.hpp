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
#include "core/gds/gds_reader.hpp"
#include "core/gds/layout_cell.hpp"
#include "core/gds/metadata.hpp"
#include "netlist/core_error.hpp"
#include "netlist/expansion_limit.hpp"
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
    std::filesystem::path file;                          // the file it was read from, for messages; may be empty
    // Cell -> the component name the compared schematic gives it, where that
    // is not its base_cell_name; the LVS run fills it before extraction, and
    // everything that names a cell's component reads it through
    // component_name.
    std::unordered_map<std::string, std::string> component_names;
    // The top cell a caller chose where several cells are placed by no
    // other (two chips in one file); empty when there is one. Everything
    // that walks the layout from its top reads it through find_top_cell.
    std::string chosen_top_cell;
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

// Array references may ask for up to 32767 x 32767 elements each, so a few
// bytes of file can place more instances than any machine holds. A layout is
// refused once its cells would hold more than this many instances in total;
// real photonic layouts stay far below it.
inline constexpr uint64_t kMaxLayoutInstances = 20'000'000;

// Below that bound, what the instances will take is checked too: about what
// an LVS run holds at its peak for each placed instance, and for each byte
// of its names, with some room (measured: an array element missing from the
// schematic, reported as lyrdb with shorts searched, takes some 1.1 KB at
// names of 17 bytes and 3.7 KB at 413).
inline constexpr uint64_t kExpandedInstanceBytes = 1200;
inline constexpr uint64_t kExpandedNameByteBytes = 8;
inline uint64_t expanded_instances_bytes(uint64_t count, uint64_t name_bytes) {
    using netlist::saturating_add, netlist::saturating_mul;
    const uint64_t each = saturating_add(kExpandedInstanceBytes, saturating_mul(name_bytes, kExpandedNameByteBytes));
    return saturating_mul(count, each);
}

// The element of the library at which its cells' instances pass `limits`,
// counted as the layout builds them; nothing when they stay within.
std::optional<ExpansionOverrun> expansion_overrun(const GdsLibrary& library, ExpansionLimits limits);

// Builds the layout of a library that is already read; takes it over. A
// layout whose references expand past kMaxLayoutInstances, or to instances
// that would take more memory than there is, gives a GdsError naming the
// structure and the element.
netlist::Result<GdsLayout> gds_layout_from_library(GdsLibrary library, Shapes shapes = Shapes::Kept);

// The cells that no cell references, in file order: the layout's possible
// top cells.
std::vector<std::string> top_cell_candidates(const GdsLayout& layout);

// The chosen top cell when a caller chose one, else the first cell in file
// order that no cell references, or nothing.
std::optional<std::string> find_top_cell(const GdsLayout& layout);

// The one cell to compare or extract from: the chosen top cell, else the
// only candidate. Several candidates give a GdsError naming them (the
// reader of one file compares one circuit); none, a CellNotFound "No cells
// found in GDS", or a GdsError naming the cycle of references that leaves
// every cell placed by another.
netlist::Result<std::string> the_top_cell(const GdsLayout& layout);

// Where several cells could be the top: the one `wanted` names, by its
// exact name, else by its component (base_cell_name). Nothing when it names
// none or more than one.
std::optional<std::string> top_cell_named(const std::vector<std::string>& candidates, std::string_view wanted);

// The candidates as a message lists them: quoted, the first few when many.
std::string top_cell_list(const std::vector<std::string>& candidates);

// A cycle of references, the first a depth-first walk in file order meets:
// the cells along it, the first repeated at the end ("a", "b", "a"); or
// nothing when the hierarchy has none. A layout in which every cell is
// referenced has one.
std::optional<std::vector<std::string>> find_reference_cycle(const GdsLayout& layout);

}  // namespace zarvo::gds
