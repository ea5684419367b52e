// What one LVS run hands to its reporters: the result with the data they
// need to place markers.
#pragma once

#include "core/extract/layout_extraction.hpp"
#include "core/lvs/lvs_result.hpp"
#include "core/lvs/schematic_selection.hpp"
#include "netlist/extracted_netlist.hpp"

namespace zarvo::lvs {

struct LvsRun {
    LvsResult result;
    extract::LayoutExtraction layout;     // instance names as renamed for the comparison
    netlist::ExtractedNetlist schematic;  // the flat view that was compared
    Positions schematic_positions;
};

}  // namespace zarvo::lvs
