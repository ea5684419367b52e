#include "core/extract/cell_sorted_ports.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <stdexcept>

namespace zarvo::extract {

namespace {

// Sorts the keys, and the ports with them, by the key's low `bits` bits:
// least significant digit first, each pass stable, so that ports stay
// ascending among equal keys. Every digit is counted in one read of the
// keys; a pass whose digit all keys share is skipped.
void radix_sort(std::vector<uint64_t>& keys, std::vector<uint32_t>& ports, unsigned bits) {
    constexpr unsigned kDigit = 11;
    constexpr size_t kBuckets = size_t{1} << kDigit;
    const size_t n = keys.size();
    const unsigned passes = (bits + kDigit - 1) / kDigit;
    std::vector<std::array<size_t, kBuckets>> counts(passes);
    for (uint64_t k : keys)
        for (unsigned d = 0; d < passes; ++d) ++counts[d][(k >> (d * kDigit)) & (kBuckets - 1)];
    std::vector<uint64_t> keys_to;
    std::vector<uint32_t> ports_to;
    for (unsigned d = 0; d < passes; ++d) {
        const unsigned shift = d * kDigit;
        std::array<size_t, kBuckets>& count = counts[d];
        if (count[(keys[0] >> shift) & (kBuckets - 1)] == n) continue;
        size_t sum = 0;
        for (size_t& c : count) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        keys_to.resize(n);
        ports_to.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t to = count[(keys[i] >> shift) & (kBuckets - 1)]++;
            keys_to[to] = keys[i];
            ports_to[to] = ports[i];
        }
        keys.swap(keys_to);
        ports.swap(ports_to);
    }
}

}  // namespace

std::optional<CellSortedPorts> CellSortedPorts::over(std::vector<GridPoint> positions, int64_t tolerance) {
    CellSortedPorts sorted;
    sorted.cell_size = tolerance >= 2 ? tolerance : 1;
    const size_t n = positions.size();
    if (n == 0) return sorted;
    if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("too many ports to match");
    int64_t max_x = std::numeric_limits<int64_t>::min(), max_y = max_x;
    sorted.min_x = sorted.min_y = std::numeric_limits<int64_t>::max();
    for (const GridPoint& p : positions) {
        const int64_t cx = grid_cell(p.first, sorted.cell_size), cy = grid_cell(p.second, sorted.cell_size);
        sorted.min_x = std::min(sorted.min_x, cx);
        max_x = std::max(max_x, cx);
        sorted.min_y = std::min(sorted.min_y, cy);
        max_y = std::max(max_y, cy);
    }
    // Differences taken unsigned: exact for any two 64-bit values in order.
    sorted.span_x = static_cast<uint64_t>(max_x) - static_cast<uint64_t>(sorted.min_x);
    sorted.span_y = static_cast<uint64_t>(max_y) - static_cast<uint64_t>(sorted.min_y);
    // Columns and rows run from 0 to span + 2 * kReach: kReach cells past each side.
    constexpr uint64_t kWide = uint64_t{1} << 62;
    if (sorted.span_x >= kWide || sorted.span_y >= kWide) return std::nullopt;
    const unsigned column_bits = static_cast<unsigned>(std::bit_width(sorted.span_x + 2 * kReach));
    sorted.row_bits = static_cast<unsigned>(std::bit_width(sorted.span_y + 2 * kReach));
    if (column_bits + sorted.row_bits > 64) return std::nullopt;

    sorted.keys.resize(n);
    sorted.ports.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const int64_t cx = grid_cell(positions[k].first, sorted.cell_size);
        const int64_t cy = grid_cell(positions[k].second, sorted.cell_size);
        sorted.keys[k] = sorted.key(static_cast<uint64_t>(cx) - static_cast<uint64_t>(sorted.min_x) + kReach,
                                    static_cast<uint64_t>(cy) - static_cast<uint64_t>(sorted.min_y) + kReach);
        sorted.ports[k] = static_cast<uint32_t>(k);
    }
    std::vector<GridPoint>().swap(positions);
    radix_sort(sorted.keys, sorted.ports, column_bits + sorted.row_bits);
    return sorted;
}

void CellSortedPorts::query(GridPoint position, std::vector<size_t>& out) const {
    if (keys.empty()) return;
    // Columns and rows as counted in the keys, wide enough for any position;
    // the ports lie in kReach .. span + kReach.
    constexpr __int128 reach = kReach;
    const __int128 column = static_cast<__int128>(grid_cell(position.first, cell_size)) - min_x + reach;
    const __int128 row = static_cast<__int128>(grid_cell(position.second, cell_size)) - min_y + reach;
    const __int128 last_column = static_cast<__int128>(span_x) + reach;
    const __int128 last_row = static_cast<__int128>(span_y) + reach;
    const __int128 row_lo = std::max<__int128>(row - reach, reach), row_hi = std::min<__int128>(row + reach, last_row);
    if (row_lo > row_hi) return;
    for (__int128 c = column - reach; c <= column + reach; ++c) {
        if (c < reach || c > last_column) continue;
        const uint64_t lo = key(static_cast<uint64_t>(c), static_cast<uint64_t>(row_lo));
        const uint64_t hi = key(static_cast<uint64_t>(c), static_cast<uint64_t>(row_hi));
        for (auto it = std::lower_bound(keys.begin(), keys.end(), lo); it != keys.end() && *it <= hi; ++it)
            out.push_back(ports[static_cast<size_t>(it - keys.begin())]);
    }
}

}  // namespace zarvo::extract
