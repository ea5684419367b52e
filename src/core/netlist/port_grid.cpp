#include "core/netlist/port_grid.hpp"

#include <bit>
#include <limits>

#include "core/netlist/rounding.hpp"

namespace zarvo::extract {

namespace {

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Cells lie on regular lattices (ports at multiples of a pitch), so every
// bit of both coordinates must reach the low bits that pick the slot.
uint64_t mix(int64_t cx, int64_t cy) {
    uint64_t h = static_cast<uint64_t>(cx) * 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(cy);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The slot holding cell (cx, cy), or the empty slot where it would go.
size_t find_slot(const std::vector<PortGrid::Slot>& slots, int64_t cx, int64_t cy) {
    const size_t mask = slots.size() - 1;
    size_t i = mix(cx, cy) & mask;
    while (slots[i].bucket != 0 && (slots[i].cx != cx || slots[i].cy != cy)) i = (i + 1) & mask;
    return i;
}

}  // namespace

PortGrid PortGrid::build(const std::vector<ExtractedPort>& ports, int64_t tolerance) {
    PortGrid grid;
    grid.cell_size = tolerance >= 2 ? tolerance : 1;
    const size_t n = ports.size();
    grid.positions.reserve(n);
    if (n == 0) return grid;
    grid.slots.resize(std::bit_ceil(2 * n));

    // Bucket of every port, buckets numbered by first appearance.
    std::vector<uint32_t> bucket_of(n);
    std::vector<size_t> counts;
    for (size_t k = 0; k < n; ++k) {
        const GridPoint p{to_nanometres(ports[k].x), to_nanometres(ports[k].y)};
        grid.positions.push_back(p);
        const int64_t cx = floor_div(p.first, grid.cell_size), cy = floor_div(p.second, grid.cell_size);
        Slot& slot = grid.slots[find_slot(grid.slots, cx, cy)];
        if (slot.bucket == 0) {
            slot = Slot{cx, cy, static_cast<uint32_t>(counts.size() + 1)};
            counts.push_back(0);
        }
        bucket_of[k] = slot.bucket - 1;
        ++counts[slot.bucket - 1];
    }
    // Counting sort by bucket keeps each bucket's indexes ascending.
    grid.starts.resize(counts.size() + 1, 0);
    for (size_t b = 0; b < counts.size(); ++b) grid.starts[b + 1] = grid.starts[b] + counts[b];
    std::vector<size_t> fill(grid.starts.begin(), grid.starts.end() - 1);
    grid.indexes.resize(n);
    for (size_t k = 0; k < n; ++k) grid.indexes[fill[bucket_of[k]]++] = k;
    return grid;
}

void PortGrid::query(GridPoint position, std::vector<size_t>& out) const {
    if (slots.empty()) return;
    const int64_t cx = floor_div(position.first, cell_size), cy = floor_div(position.second, cell_size);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    for (int dx = -1; dx <= 1; ++dx) {
        if ((dx < 0 && cx == kMin) || (dx > 0 && cx == kMax)) continue;
        for (int dy = -1; dy <= 1; ++dy) {
            if ((dy < 0 && cy == kMin) || (dy > 0 && cy == kMax)) continue;
            const Slot& slot = slots[find_slot(slots, cx + dx, cy + dy)];
            if (slot.bucket == 0) continue;
            const size_t b = slot.bucket - 1;
            out.insert(out.end(), indexes.begin() + static_cast<ptrdiff_t>(starts[b]),
                       indexes.begin() + static_cast<ptrdiff_t>(starts[b + 1]));
        }
    }
}

}  // namespace zarvo::extract
