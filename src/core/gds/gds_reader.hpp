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

// What the references of a library may expand to as its cells are built:
// at most `instances` placed instances (one per reference, columns x rows
// per array), which at about what each takes through a run must stay within
// `bytes` of memory.
struct ExpansionLimits {
    uint64_t instances = 0;
    uint64_t bytes = UINT64_MAX;
};

// The element at which the placed instances, counted in file order over
// every structure but the context, pass the instance bound, or where they
// never do, the memory.
struct ExpansionOverrun {
    std::string structure;
    std::optional<GdsAref> array;  // the element, when an array (no properties)
    uint64_t count = 0;            // the instances it places
    // When past the memory, not the count: the instances of the whole
    // layout, about what they take, and the limit.
    uint64_t instances = 0;
    uint64_t bytes = 0;
    uint64_t budget = 0;

    bool past_memory() const { return bytes != 0; }
    bool operator==(const ExpansionOverrun&) const = default;
};

// Counts, element by element, the instances references place and about
// what they take. The overrun is the element that passes the instance bound;
// when none does, the one at which they pass the memory.
class ExpansionCount {
public:
    explicit ExpansionCount(ExpansionLimits limits) : limits_(limits) {}
    // Each false from the first element that passes a limit on.
    bool add_reference(const std::string& structure, const std::string& sname,
                       const std::vector<GdsProperty>& properties);
    bool add_array(const std::string& structure, const GdsAref& array);
    const std::optional<ExpansionOverrun>& overrun() const { return overrun_; }
    // Whether the instance bound is passed: what follows changes nothing.
    bool past_bound() const { return past_bound_; }

private:
    bool add(const std::string& structure, const GdsAref* array, uint64_t count, uint64_t name_bytes);

    ExpansionLimits limits_;
    uint64_t instances_ = 0;
    uint64_t bytes_ = 0;
    bool past_bound_ = false;
    std::optional<ExpansionOverrun> overrun_;
};

// What a layout without shapes keeps of a library, built as it is read:
// the library with only its context structures, and every other structure
// as its cell (cell_from_gds_struct), file order. No element is kept, so a
// top cell of a million references never holds them all as elements.
struct GdsCells {
    using Overrun = ExpansionOverrun;
    GdsLibrary library;
    std::vector<LayoutCell> cells;  // empty once overrun
    std::optional<Overrun> overrun;
};

// Reads the bytes as read_gds does, with the same errors, into cells.
netlist::Result<GdsCells> read_gds_cells(std::string_view bytes, ExpansionLimits limits);
netlist::Result<GdsCells> read_gds_cells_file(const std::filesystem::path& path, ExpansionLimits limits);

}  // namespace zarvo::gds
