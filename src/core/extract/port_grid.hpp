// A spatial hash over port positions in integer nanometres. Matching looks
// at the cells as wide as the tolerance around a point; the table is kept
// over blocks of such cells, so that a query probes one block, rarely two or
// four, instead of each cell.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/extract/extracted_port.hpp"

namespace zarvo::extract {

using GridPoint = std::pair<int64_t, int64_t>;

// The cell of a coordinate: floor division by the cell size. The default
// tolerance makes cells one nanometre wide, and a division per coordinate is
// much of the cost of a query.
inline int64_t grid_cell(int64_t v, int64_t cell_size) {
    if (cell_size == 1) return v;
    int64_t q = v / cell_size;
    if ((v % cell_size != 0) && ((v < 0) != (cell_size < 0))) --q;
    return q;
}

// How many cells on each side of a point's own a query takes in. Positions
// are rounded to the nanometre each on its own, while the tolerance test
// rounds their difference: two ports 0.5 nm either side of 0 round 2 nm
// apart and still pass a tolerance of 1. Rounded positions of a pair that
// passes lie at most tolerance + 1 apart (for coordinates below 2^50 nm,
// where the doubles' own rounding stays under a quarter), which with cells
// as wide as the tolerance is at most two cells.
inline constexpr int64_t kReach = 2;

struct PortGrid {
    std::vector<GridPoint> positions;  // nanometres, by port index
    int64_t cell_size = 1;             // nanometres: the tolerance, at least 1

    // Cells per block side, a power of two: blocks about sixteen micrometres
    // wide (never less than one cell), so that the table stays small while a
    // block holds few ports of a real layout.
    int64_t block_cells = 1;

    // The ports of block b, ascending by index, are entries[starts[b] ..
    // starts[b + 1]); each keeps its cell's place inside the block. `slots`
    // is an open-addressing table from block to b.
    struct Entry {
        uint32_t index = 0;
        uint16_t cell_x = 0;  // cell - block * block_cells
        uint16_t cell_y = 0;
    };
    struct Slot {
        int64_t bx = 0;
        int64_t by = 0;
        uint32_t block = 0;  // block + 1; 0 marks an empty slot
        uint32_t start = 0;  // the block's entries, once built
        uint32_t count = 0;
    };
    std::vector<Entry> entries;
    std::vector<size_t> starts;
    std::vector<Slot> slots;

    static PortGrid over(std::vector<GridPoint> positions, int64_t tolerance);
    static PortGrid build(const std::vector<ExtractedPort>& ports, int64_t tolerance);

    // Appends the indexes in the cells within kReach of `position`'s, row of
    // cells by row (dx outer, dy inner), each cell's indexes ascending.
    void query(GridPoint position, std::vector<size_t>& out) const;

    // Hints that `position` is queried soon: first its block's slot, then,
    // closer to the query, the block's entries. Lookups into a large table
    // wait on memory one by one; asked for ahead, they overlap.
    void prefetch_slot(GridPoint position) const;
    void prefetch_entries(GridPoint position) const;

    size_t block_count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

}  // namespace zarvo::extract
