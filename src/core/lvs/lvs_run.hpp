// What one LVS run hands to its reporters: the result with the data they
// need to place markers.
#pragma once

#include <string>
#include <vector>

#include "core/extract/layout_extraction.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/lvs/schematic_nets.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

struct LvsRun {
    LvsResult result;
    extract::LayoutExtraction layout;     // instance names as renamed for the comparison
    // The flat view that was compared; its nets, numbered, are
    // `schematic_nets`, and are in the view only when a pass after the
    // comparison read them as texts.
    netlist::ExtractedNetlist schematic;
    SchematicNets schematic_nets;
    Positions schematic_positions;
    // The layout's top cell, the one compared: the lyrdb report names its
    // cell after it, so that KLayout places the markers in that cell.
    std::string layout_top_cell;
    // What the caller should tell the user about checks the run could not
    // do as asked (a short layer on which the layout draws nothing), one
    // line each; the front end shows them.
    std::vector<std::string> warnings;
};

}  // namespace zarvo::lvs
