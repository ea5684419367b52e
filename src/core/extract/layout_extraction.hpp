// Layout extraction: the layout's connectivity rebuilt from facing ports, as
// an LVS run needs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "core/extract/flatten_instances.hpp"
#include "core/extract/port_location.hpp"
#include "core/gds/gds_layout.hpp"
#include "netlist/core_error.hpp"
#include "netlist/extracted_netlist.hpp"
#include "netlist/instance_port.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::extract {

using PortLocationMap = netlist::OrderedMap<netlist::InstancePort, PortLocation, netlist::InstancePortHash>;
using InstancePositionMap = netlist::OrderedMap<std::string, std::pair<double, double>>;

// An instance that was flattened into its leaves: it is in no netlist, but
// instance matching pairs the hierarchy level by level through it.
struct HierarchicalInstance {
    std::string cell;
    std::string component;              // as gds::component_name gives it
    std::pair<double, double> position;  // placement point, micrometres
    double rotation = 0.0;              // degrees, counter-clockwise
    bool mirror = false;                // reflected about the x axis before the rotation

    bool operator==(const HierarchicalInstance&) const = default;
};

// How a leaf is placed beyond its point: the cell it places (into the
// extraction's `leaf_cells`), its rotation (degrees) and mirroring. Instances
// of one component at one point differ in these only.
struct LeafPlacement {
    uint32_t cell = 0;
    bool mirror = false;
    double rotation = 0.0;

    bool operator==(const LeafPlacement&) const = default;
};
using HierarchicalInstanceMap = netlist::OrderedMap<std::string, HierarchicalInstance>;

// Where every placed instance port lies, one entry per (instance, port)
// text: the text's first place, its last location. Instances are kept by
// their position in the netlist's instances, so that renaming them renames
// these too; the table by text is made only when a report asks for it.
struct PortPlaces {
    std::vector<uint32_t> instance;    // position in the netlist's instances
    std::vector<uint32_t> port;        // into `port_names`
    std::vector<PortLocation> location;
    std::vector<std::string> port_names;

    size_t size() const { return instance.size(); }
    void add(uint32_t instance_position, std::string_view port_name, const PortLocation& at);
};

struct LayoutExtraction {
    netlist::ExtractedNetlist netlist;               // leaf instances, nets, top-level ports
    std::vector<netlist::InstancePort> open_ports;   // in no net and not exported, extraction order
    gds::GdsLayout layout;                           // kept for short detection
    PortPlaces port_places;                          // every placed instance port, placement order
    InstancePositionMap instance_positions;          // leaf placement points, micrometres
    // With the positions: of each leaf, by its position in the netlist's
    // instances (a name placed twice: the last placement).
    std::vector<LeafPlacement> leaf_placements;
    std::vector<std::string> leaf_cells;
    HierarchicalInstanceMap hierarchical_instances;  // "~" path -> flattened instance, walk order
    // Of each net's p1 and p2 in turn, its instance's position in the
    // netlist's instances: the comparison need not look the names up.
    std::vector<uint32_t> net_instances;
    // The positions in the netlist's instances of the leaves that are a
    // later instance of a name in their cell, or lie in one (named apart by
    // gds::name_copies): never taken for routing pieces.
    std::vector<uint32_t> copies;
};

// The port places by (instance, port) text, under the instances' present names.
PortLocationMap port_locations(const LayoutExtraction& extraction);

// The lookup tables a caller may go without: extraction alone needs none.
// Without `layout`, the loaded layout keeps only its ports and pins once the
// leaves are placed (no shapes, no cells).
struct ExtractionTables {
    bool port_places = true;
    bool instance_positions = true;
    bool layout = true;
};

// Loads the layout and extracts its top cell (gds::the_top_cell: the chosen
// one, else the only one). Top-cell instances whose component
// (gds::component_name) is in `hierarchy` are flattened into their leaves
// ("~" names).
// Load failures come back unchanged; a layout without a top cell gives
// CellNotFound "No cells found in GDS file {path}" (without the file when
// the layout was not read from one), one with several and none chosen a
// GdsError naming them.
netlist::Result<LayoutExtraction> extract_layout(const std::filesystem::path& path, int64_t tolerance_nm,
                                                 const HierarchySet& hierarchy, ExtractionTables tables = {});

// The same for a layout already loaded; takes it over.
netlist::Result<LayoutExtraction> extract_loaded_layout(gds::GdsLayout layout, int64_t tolerance_nm,
                                                        const HierarchySet& hierarchy, ExtractionTables tables = {});

// The netlist of `extract_layout` with nothing flattened.
netlist::Result<netlist::ExtractedNetlist> extract_from_gds(const std::filesystem::path& path, int64_t tolerance_nm);

// The same netlist with its nets' ends as numbers, for writing: what
// extraction alone hands out, without the texts of millions of net ends.
netlist::Result<netlist::NumberedNetlist> extract_numbered_netlist(const std::filesystem::path& path,
                                                                   int64_t tolerance_nm);

}  // namespace zarvo::extract
