#include "core/extract/port_grid.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

#include "core/extract/rounding.hpp"
#include "netlist/hash_combine.hpp"

namespace zarvo::extract {

namespace {

// Blocks lie on regular lattices (ports at multiples of a pitch), so every
// bit of both coordinates must reach the low bits that pick the slot.
uint64_t mix(int64_t bx, int64_t by) {
    uint64_t h = static_cast<uint64_t>(bx) * netlist::kGoldenRatio64 + static_cast<uint64_t>(by);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

int64_t cell_of(int64_t v, int64_t cell_size) { return grid_cell(v, cell_size); }

// floor_div by a power of two: an arithmetic shift.
int64_t block_of_cell(int64_t cell, int64_t block_cells) { return cell >> std::countr_zero(static_cast<uint64_t>(block_cells)); }

std::pair<int64_t, int64_t> block_of_point(GridPoint p, int64_t cell_size, int64_t block_cells) {
    return {block_of_cell(cell_of(p.first, cell_size), block_cells),
            block_of_cell(cell_of(p.second, cell_size), block_cells)};
}

// The slot holding block (bx, by), or the empty slot where it would go.
size_t find_slot(const std::vector<PortGrid::Slot>& slots, int64_t bx, int64_t by) {
    const size_t mask = slots.size() - 1;
    size_t i = mix(bx, by) & mask;
    while (slots[i].block != 0 && (slots[i].bx != bx || slots[i].by != by)) i = (i + 1) & mask;
    return i;
}

}  // namespace

PortGrid PortGrid::build(const std::vector<ExtractedPort>& ports, int64_t tolerance) {
    std::vector<GridPoint> positions;
    positions.reserve(ports.size());
    for (const ExtractedPort& p : ports) positions.emplace_back(to_nanometres(p.x), to_nanometres(p.y));
    return over(std::move(positions), tolerance);
}

PortGrid PortGrid::over(std::vector<GridPoint> positions, int64_t tolerance) {
    PortGrid grid;
    grid.cell_size = tolerance >= 2 ? tolerance : 1;
    // A power of two: a block's first cell, block * block_cells, is then
    // within range even for the saturated extremes.
    grid.block_cells = static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(std::max<int64_t>(1, 16384 / grid.cell_size))));
    grid.positions = std::move(positions);
    const size_t n = grid.positions.size();
    if (n == 0) return grid;
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many ports to match");
    // Sized for a few ports per block and grown as blocks appear: a table as
    // large as the port count would be mostly empty, and its fresh pages cost
    // more than the regrowth.
    grid.slots.resize(std::bit_ceil(std::max<size_t>(n / 8, 8)));

    // Block of every port, blocks numbered by first appearance.
    std::vector<uint32_t> block_of(n);
    std::vector<uint32_t> counts;
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) {
            auto [qx, qy] = block_of_point(grid.positions[k + kAhead], grid.cell_size, grid.block_cells);
            __builtin_prefetch(&grid.slots[mix(qx, qy) & (grid.slots.size() - 1)]);
        }
        auto [bx, by] = block_of_point(grid.positions[k], grid.cell_size, grid.block_cells);
        Slot& slot = grid.slots[find_slot(grid.slots, bx, by)];
        if (slot.block == 0) {
            slot = Slot{bx, by, static_cast<uint32_t>(counts.size() + 1)};
            counts.push_back(0);
            // Keep the table at most half full.
            if (2 * counts.size() > grid.slots.size()) {
                std::vector<Slot> grown(2 * grid.slots.size());
                for (const Slot& s : grid.slots)
                    if (s.block != 0) grown[find_slot(grown, s.bx, s.by)] = s;
                grid.slots = std::move(grown);
            }
            block_of[k] = static_cast<uint32_t>(counts.size() - 1);
        } else {
            block_of[k] = slot.block - 1;
        }
        ++counts[block_of[k]];
    }
    // Counting sort by block keeps each block's indexes ascending.
    grid.starts.resize(counts.size() + 1, 0);
    for (size_t b = 0; b < counts.size(); ++b) grid.starts[b + 1] = grid.starts[b] + counts[b];
    for (Slot& slot : grid.slots) {
        if (slot.block == 0) continue;
        slot.start = static_cast<uint32_t>(grid.starts[slot.block - 1]);
        slot.count = counts[slot.block - 1];
    }
    std::vector<size_t> fill(grid.starts.begin(), grid.starts.end() - 1);
    grid.entries.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const int64_t cx = cell_of(grid.positions[k].first, grid.cell_size);
        const int64_t cy = cell_of(grid.positions[k].second, grid.cell_size);
        grid.entries[fill[block_of[k]]++] =
            Entry{static_cast<uint32_t>(k), static_cast<uint16_t>(cx - block_of_cell(cx, grid.block_cells) * grid.block_cells),
                  static_cast<uint16_t>(cy - block_of_cell(cy, grid.block_cells) * grid.block_cells)};
    }
    return grid;
}

void PortGrid::prefetch_slot(GridPoint position) const {
    if (slots.empty()) return;
    auto [bx, by] = block_of_point(position, cell_size, block_cells);
    __builtin_prefetch(&slots[mix(bx, by) & (slots.size() - 1)]);
}

void PortGrid::prefetch_entries(GridPoint position) const {
    if (slots.empty()) return;
    auto [bx, by] = block_of_point(position, cell_size, block_cells);
    const Slot& slot = slots[find_slot(slots, bx, by)];
    if (slot.block != 0) __builtin_prefetch(&entries[slot.start]);
}

void PortGrid::query(GridPoint position, std::vector<size_t>& out) const {
    if (slots.empty()) return;
    const int64_t cx = cell_of(position.first, cell_size), cy = cell_of(position.second, cell_size);
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    // The cells around (cx, cy) that exist, and the blocks they fall in.
    const int64_t x0 = cx < kMin + kReach ? kMin : cx - kReach, x1 = cx > kMax - kReach ? kMax : cx + kReach;
    const int64_t y0 = cy < kMin + kReach ? kMin : cy - kReach, y1 = cy > kMax - kReach ? kMax : cy + kReach;
    const int64_t bx0 = block_of_cell(x0, block_cells), bx1 = block_of_cell(x1, block_cells);
    const int64_t by0 = block_of_cell(y0, block_cells), by1 = block_of_cell(y1, block_cells);

    // Found ports keyed by (rank of their cell among those looked at,
    // index): the order of the cells one by one.
    const size_t first = out.size();
    thread_local std::vector<uint64_t> found;
    found.clear();
    for (int64_t bx = bx0;; ++bx) {
        for (int64_t by = by0;; ++by) {
            const Slot& slot = slots[find_slot(slots, bx, by)];
            if (slot.block != 0) {
                const int64_t ox = bx * block_cells, oy = by * block_cells;
                for (size_t e = slot.start; e < slot.start + slot.count; ++e) {
                    const Entry& entry = entries[e];
                    // Cells of one block or of neighbouring blocks: the
                    // differences are small and cannot overflow.
                    const int64_t dx = (ox + entry.cell_x) - cx, dy = (oy + entry.cell_y) - cy;
                    if (dx < -kReach || dx > kReach || dy < -kReach || dy > kReach) continue;
                    const uint64_t rank = static_cast<uint64_t>((dx + kReach) * (2 * kReach + 1) + (dy + kReach));
                    found.push_back(rank << 32 | entry.index);
                }
            }
            if (by == by1) break;
        }
        if (bx == bx1) break;
    }
    if (found.size() > 1) std::sort(found.begin(), found.end());
    out.reserve(first + found.size());
    for (uint64_t f : found) out.push_back(static_cast<size_t>(f & 0xffffffffu));
}

}  // namespace zarvo::extract
