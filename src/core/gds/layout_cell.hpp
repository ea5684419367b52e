// One GDS structure as a cell of the layout: its placed references, named,
// with array references expanded element by element, and its text labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/gds/gds_library.hpp"

namespace zarvo::gds {

struct CellInstance {
    std::string name;
    std::string cell;            // referenced structure, exactly as stored
    int64_t x = 0;               // database units, in the parent cell's frame
    int64_t y = 0;
    double rotation = 0.0;       // degrees, counter-clockwise
    double magnification = 1.0;  // kept, never applied
    bool mirror = false;         // about the x axis, before the rotation
    bool copy = false;           // named apart from an earlier instance of its name (name_copies)

    bool operator==(const CellInstance&) const = default;
};

struct CellLabel {
    std::string text;
    int64_t x = 0;
    int64_t y = 0;
    uint16_t layer = 0;
    uint16_t texttype = 0;

    bool operator==(const CellLabel&) const = default;
};

struct LayoutCell {
    std::string name;
    std::vector<CellInstance> instances;  // element order; arrays column by column, row by row
    std::vector<CellLabel> labels;        // element order

    bool operator==(const LayoutCell&) const = default;
};

// An instance is named by its attribute-0 property when it has one, else by
// "<cell>_<x>_<y>" with "_r<angle>" when rotated and "_m" when mirrored;
// array elements add "<column.row>". Arrays with a count below 1 give nothing.
LayoutCell cell_from_gds_struct(const GdsStructure& structure);
// The same, taking the names of the structure's references instead of copying them.
LayoutCell cell_from_gds_struct(GdsStructure&& structure);

// A cell may place one cell twice at one point without names, or give two
// references one name: each later instance of a name is named apart, "#2",
// "#3", ... after it (a suffix no name of the cell has), so that it stays an
// instance of its own. Names are kept otherwise.
void name_copies(LayoutCell& cell);

// The placements of one reference or array as cell_from_gds_struct adds
// them, for a reader that builds the cell element by element. The reference
// takes its cell name and the value of its name property.
void add_reference(LayoutCell& cell, std::string&& sname, const std::optional<GdsStrans>& strans, GdsPoint xy,
                   std::vector<GdsProperty>& properties);
void add_array_reference(LayoutCell& cell, const GdsAref& array);

// Where the elements of an array reference lie: element (column, row) at
// origin + column * column step + row * row step, each step the
// displacement point's offset divided by the count, truncated toward zero.
// An array with a count below 1 has no elements.
struct ArrayPlacement {
    int64_t columns = 0, rows = 0;
    int64_t x0 = 0, y0 = 0;
    int64_t col_dx = 0, col_dy = 0, row_dx = 0, row_dy = 0;

    uint64_t size() const { return static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows); }
    int64_t x(int64_t column, int64_t row) const { return x0 + column * col_dx + row * row_dx; }
    int64_t y(int64_t column, int64_t row) const { return y0 + column * col_dy + row * row_dy; }
};
ArrayPlacement array_placement(const GdsAref& array);

// About the bytes of the names (its own and its cell's) of each instance a
// reference or an array with these properties places.
uint64_t placed_name_bytes(const std::string& sname, const std::vector<GdsProperty>& properties, bool array);

}  // namespace zarvo::gds
