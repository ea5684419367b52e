// Geometric shorts: shapes of two different owners that overlap on a short
// layer, or across the two layers of a connected pair, with some area and
// away from every port.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/extract/flatten_instances.hpp"
#include "core/extract/layout_extraction.hpp"
#include "core/extract/port_table.hpp"
#include "core/gds/gds_layout.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/shorts/layer_spec.hpp"
#include "core/shorts/polygon.hpp"
#include "netlist/core_error.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::shorts {

// The owner of the shapes drawn in the top cell itself.
inline constexpr std::string_view kTopCellOwner = "top-cell polygons";

// Overlap pieces smaller than this (square micrometres) are contact, not shorts.
inline constexpr double kMinOverlapArea = 0.001;

// Pairs of shapes of different owners whose rectangles may meet, and shapes
// of one owner near them, are looked at at most this many times in one run;
// past that a layout is refused: a few kilobytes of references can pile
// thousands of shapes onto one place, while a chip of a million instances
// needs some millions.
inline constexpr uint64_t kMaxRectangleTests = 400'000'000;

// What one short takes from its detection to the report text handed to the
// caller: the record with its names and member lists, a four-cornered
// overlap ring, and that written in the largest of the report forms. Each
// point of an overlap ring adds its share.
inline constexpr uint64_t kShortBytes = 1700;
inline constexpr uint64_t kShortPointBytes = 160;

// However much memory the machine has, the shorts of one run take at most
// this much, about 630,000 four-cornered shorts: a few hundred bytes of
// arrayed copies piled at one point make millions, which would take a minute
// and gigabytes to list, and a chip's real shorts are some thousands.
inline constexpr uint64_t kMaxShortsBytes = uint64_t{1} << 30;

// Short-layer records first (layer by layer), then the connected-layer
// ones, owner pairs joined through shared owners combined into one record
// per pair of owners that have members. `netlist` is the layout's after
// renaming; `renames` maps layout instance names to the schematic's. Fails
// only when the shapes on the layers expand past kMaxGatheredPoints, pile
// up past kMaxRectangleTests, or overlap in so many pairs of owners that
// their shorts would pass the memory there is or kMaxShortsBytes
// (kShortBytes each).
netlist::Result<std::vector<lvs::GeometricShort>> detect_shorts(
    const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist, std::span<const LayerSpec> short_layers,
    std::span<const LayerPair> connected_layers, const extract::PortLocationMap& port_locations, double port_margin,
    const extract::HierarchySet& hierarchy, const extract::ComponentPortTable& port_table,
    const std::unordered_map<std::string, std::string>& renames);

// The same with the ports as the extraction places them, without a map of
// them by name: one position per instance port, the last where a port is
// placed twice, as the map keeps it.
netlist::Result<std::vector<lvs::GeometricShort>> detect_shorts(
    const gds::GdsLayout& layout, const netlist::ExtractedNetlist& netlist, std::span<const LayerSpec> short_layers,
    std::span<const LayerPair> connected_layers, const extract::PortPlaces& port_places, double port_margin,
    const extract::HierarchySet& hierarchy, const extract::ComponentPortTable& port_table,
    const std::unordered_map<std::string, std::string>& renames);

// The exterior rings of the pieces whose area (outer less holes) reaches
// kMinOverlapArea, in order.
std::vector<Ring> keep_significant_overlaps(std::span<const Polygon> pieces);

// The rings whose centre (mean of all stored points) lies within `margin` of
// some port on both axes are dropped; the rest keep their order.
std::vector<Ring> drop_near_ports(std::vector<Ring> rings, const extract::PortLocationMap& port_locations,
                                  double margin);

}  // namespace zarvo::shorts
