// Our GDSII stream reader. It checks every record header and length against
// the bytes it has, so a truncated, garbled or foreign file gives a GdsError
// naming what was wrong and the byte offset of the offending record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gds/gds_library.hpp"
#include "core/gds/layout_cell.hpp"
#include "netlist/core_error.hpp"

namespace zarvo::gds {

// Reads a whole library from the bytes of a stream file. Records after
// ENDLIB (tape padding) are not read.
netlist::Result<GdsLibrary> read_gds(std::string_view bytes);

// Reads the file whole, then parses it. A file that cannot be read gives a
// GdsError too, naming the path and the system's reason.
netlist::Result<GdsLibrary> read_gds_file(const std::filesystem::path& path);

// What a layout without shapes keeps of a library, built as it is read:
// the library with only its context structures, and every other structure
// as its cell (cell_from_gds_struct), file order. No element is kept, so a
// top cell of a million references never holds them all as elements.
struct GdsCells {
    // The element at which the structures' placed instances (one per
    // reference, columns x rows per array) first pass the bound, counted in
    // file order over every structure but the context.
    struct Overrun {
        std::string structure;
        std::optional<GdsAref> array;  // the element, when an array (no properties)
        uint64_t count = 0;            // the instances it places
    };
    GdsLibrary library;
    std::vector<LayoutCell> cells;  // empty once overrun
    std::optional<Overrun> overrun;
};

// Reads the bytes as read_gds does, with the same errors, into cells.
netlist::Result<GdsCells> read_gds_cells(std::string_view bytes, uint64_t max_instances);
netlist::Result<GdsCells> read_gds_cells_file(const std::filesystem::path& path, uint64_t max_instances);

}  // namespace zarvo::gds
