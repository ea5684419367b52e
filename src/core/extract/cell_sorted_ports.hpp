// Port positions sorted by the cell they lie in, the cells as PortGrid's (as
// wide as the tolerance). Pairing sweeps the cells in order, so that each
// port's neighbours are found by moving a few pointers forward instead of
// probing a large hash table at random once per port.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/extract/port_grid.hpp"

namespace zarvo::extract {

struct CellSortedPorts {
    int64_t cell_size = 1;  // nanometres: the tolerance, at least 1
    // A cell's key: its column and row counted from kReach below the lowest,
    // the column in the high bits.
    int64_t min_x = 0, min_y = 0;       // the lowest cells
    uint64_t span_x = 0, span_y = 0;    // highest less lowest
    unsigned row_bits = 0;
    std::vector<uint64_t> keys;      // ascending
    std::vector<uint32_t> ports;     // the port of each key; ascending among equal keys

    // Nothing when the cells span more than one 64-bit key can number: a
    // caller falls back on PortGrid. The positions are let go before the
    // sort takes its room.
    static std::optional<CellSortedPorts> over(std::vector<GridPoint> positions, int64_t tolerance);

    // Appends what PortGrid::query appends for the same positions: the
    // indexes in the cells within kReach of `position`'s, row of cells by
    // row (dx outer, dy inner), each cell's indexes ascending.
    void query(GridPoint position, std::vector<size_t>& out) const;

    uint64_t key(uint64_t column, uint64_t row) const { return column << row_bits | row; }
};

}  // namespace zarvo::extract
