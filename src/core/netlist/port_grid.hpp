// A spatial hash over port positions in integer nanometres. Cells are as wide
// as the matching tolerance, so every port within tolerance of a point lies in
// the point's cell or one of its eight neighbours.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/netlist/extracted_port.hpp"

namespace zarvo::extract {

using GridPoint = std::pair<int64_t, int64_t>;

struct PortGrid {
    std::vector<GridPoint> positions;  // nanometres, by port index
    int64_t cell_size = 1;             // nanometres: the tolerance, at least 1

    // Buckets in flat form: the port indexes of bucket b, ascending, are
    // indexes[starts[b] .. starts[b + 1]); `slots` is an open-addressing
    // table from grid cell to bucket.
    struct Slot {
        int64_t cx = 0;
        int64_t cy = 0;
        uint32_t bucket = 0;  // bucket + 1; 0 marks an empty slot
    };
    std::vector<size_t> indexes;
    std::vector<size_t> starts;
    std::vector<Slot> slots;

    static PortGrid build(const std::vector<ExtractedPort>& ports, int64_t tolerance);

    // Appends the indexes in the nine cells around `position`, row of cells by
    // row (dx outer, dy inner), each cell's indexes ascending.
    void query(GridPoint position, std::vector<size_t>& out) const;

    size_t bucket_count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

}  // namespace zarvo::extract
