// Pairing layout instances whose names the schematic does not know (a
// generated name, or array elements named after one) with the schematic
// instances the layout lacks: first by position, then array by array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/extract/layout_extraction.hpp"
#include "core/lvs/schematic_nets.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "netlist/ordered_map.hpp"

namespace zarvo::lvs {

// Layout instance name -> schematic instance name. No name occurs twice and
// no value names a layout instance, so renaming never merges instances.
using RenameMap = std::unordered_map<std::string, std::string>;

// The renames of one matching, by the layout instances' positions in the
// extraction's netlist. The layout names are views into the extraction's
// instances; rename_instances keeps the map they live in, so that they stay
// valid after the renaming, as long as this object lives. Moved, never
// copied (a copy's views would name the original's map).
class InstanceRenames {
public:
    InstanceRenames() = default;
    InstanceRenames(InstanceRenames&&) = default;
    InstanceRenames& operator=(InstanceRenames&&) = default;
    InstanceRenames(const InstanceRenames&) = delete;
    InstanceRenames& operator=(const InstanceRenames&) = delete;

    bool empty() const { return at_.empty(); }
    size_t size() const { return at_.size(); }
    // Layout instance name -> schematic instance name.
    RenameMap by_name() const;

    // A layout instance that was not flattened, paired with a schematic
    // instance that has a netlist of its own: the layout's cell stands for
    // that netlist (its position in the layout's instances, the netlist's name).
    struct Unflattened {
        uint32_t at;
        std::string component;
    };
    const std::vector<Unflattened>& unflattened() const { return unflattened_; }

private:
    friend class InstanceRenamesBuilder;
    friend void rename_instances(extract::LayoutExtraction& extraction, InstanceRenames& renames);

    std::vector<uint32_t> at_;         // positions in the layout's instances, ascending
    std::vector<std::string_view> from_;  // their layout names
    std::vector<std::string> to_;      // their new names
    netlist::OrderedMap<std::string, std::string> replaced_;  // the instances before renaming
    std::vector<Unflattened> unflattened_;
};

// Layout instance name -> placement point in micrometres.
using LayoutPositions = extract::InstancePositionMap;

struct ArrayIndex {
    std::string_view base;   // text before the last "<"
    std::string_view index;  // "column.row", kept as written
};

// "base<column.row>" with two unsigned 64-bit decimals (a leading "+"
// allowed); nothing for any other name. Views into `name`.
std::optional<ArrayIndex> parse_array_index(std::string_view name);

// Pairs the instances whose names one side lacks: first by position, the
// nearest of the same component within 1 um, then array by array (same
// component, same element indexes, nearest element 0.0).
RenameMap match_instances(const netlist::OrderedMap<std::string, std::string>& schematic_instances,
                          const netlist::OrderedMap<std::string, std::string>& layout_instances,
                          const Positions& schematic_positions,
                          const LayoutPositions& layout_positions);

// The same through a hierarchy, level by level from the top: the children of
// a layout instance that was flattened are paired with those of the
// schematic instance it was paired with, by name under the schematic's path,
// then by position (top-cell coordinates) and component, then array by
// array. Flattened instances pair with flattened instances only, their
// components agreeing by name, by recorded function name, or as gdsfactory
// counts further settings of one component (mzi, mzi2). Layout instances
// below a paired level that find no partner take the schematic's path. A
// copy (the extraction's `copies`) pairs by its name only: no schematic
// instance stands for it by its place. With the schematic's nets, a
// schematic leaf that finds no instance of its component pairs last with
// the nearest layout leaf left over of another one that has every port the
// schematic joins on it: an instance put in its place, reported as of
// another component.
InstanceRenames match_instances(const SchematicSelection& selection, const extract::LayoutExtraction& extraction,
                                const SchematicNets* schematic_nets = nullptr);

// Gives the cells of the matching's unflattened instances (those whose
// cells hold instances) the component name of the netlist each was paired
// with, so that extracting `layout` again flattens them; whether any cell
// got a new name.
bool compare_as_netlists(gds::GdsLayout& layout, const extract::LayoutExtraction& extraction,
                         const InstanceRenames& renames);

// The names of the extraction's copies of an instance ("X#2", named apart
// by gds::name_copies) after the renamed instance they copy: "Y#2" where X
// is renamed Y, when no instance of either side has that name.
RenameMap copy_renames(const extract::LayoutExtraction& extraction, const RenameMap& renames,
                       const netlist::OrderedMap<std::string, std::string>& schematic_instances);

// Replaces every instance name that is a key of the map throughout the
// extraction (instances, nets, exported ports, open ports, port locations,
// instance positions), keeping every order; the net ends' positions follow
// their instances. The loaded layout is left alone.
void rename_instances(extract::LayoutExtraction& extraction, const RenameMap& renames);
// The same for the renames of a matching on this extraction, by position.
void rename_instances(extract::LayoutExtraction& extraction, InstanceRenames& renames);

}  // namespace zarvo::lvs
