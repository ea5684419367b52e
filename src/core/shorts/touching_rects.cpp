/*
 * Finds which axis-aligned rectangles touch or share area, and which rectangle holds a point,
 * through a uniform grid that enters each rectangle in every cell it covers. Each search builds a
 * CellGrid over its finite rectangles and walks it cell by cell. A pair is reported only in the
 * cell holding its reference corner (the larger minimum x, the larger minimum y), so a pair that
 * shares several cells comes out once. Rectangles the grid cannot place are compared with
 * everything directly. The area searches pair only items of different groups and charge each
 * group-against-group block to a SearchBudget, while TouchIndex keeps one grid for many queries.
 */
#include "core/shorts/touching_rects.hpp"

#include <algorithm>
#include <cmath>

namespace zarvo::shorts {

namespace {

// Infinite or NaN coordinates cannot be given a cell, so callers either keep such rectangles out
// of the grid or test them by hand.
bool finite(const Rect& r) {
    return std::isfinite(r.min_x) && std::isfinite(r.min_y) && std::isfinite(r.max_x) && std::isfinite(r.max_y);
}

// index is the rectangle's position in the caller's span (in its own list for the two-list
// search); side is 0 for the first list and 1 for the second. The grid itself stores positions in
// the item array, not these indices.
struct Item {
    Rect rect;
    uint32_t index;
    uint8_t side;
};

// A uniform grid over the items' rectangles. Each rectangle is entered in
// every cell it covers; the cell size grows until that makes at most a few
// entries per item and there are not many more cells than items, so a few
// large rectangles cannot flood it. Cell numbers are monotone in the
// coordinates, so two rectangles that touch share at least the cell of the
// corner (max of min x, max of min y).
class CellGrid {
public:
    // With no items, start_ becomes {0, 0}: one empty cell, so cells() is 1 and in_cell(0) is
    // empty.
    explicit CellGrid(std::span<const Item> items) {
        if (items.empty()) {
            start_.assign(2, 0);
            return;
        }
        Rect all = items[0].rect;
        std::vector<double> sizes;
        sizes.reserve(items.size());
        for (const Item& it : items) {
            all.min_x = std::min(all.min_x, it.rect.min_x);
            all.min_y = std::min(all.min_y, it.rect.min_y);
            all.max_x = std::max(all.max_x, it.rect.max_x);
            all.max_y = std::max(all.max_y, it.rect.max_y);
            // Each item contributes its longer side; the median of these sets the first cell size.
            sizes.push_back(std::max(it.rect.max_x - it.rect.min_x, it.rect.max_y - it.rect.min_y));
        }
        ox_ = all.min_x;
        oy_ = all.min_y;
        // The cell size is at least a 2^20th of the span, so cells_along stays below its cap of
        // 2^21. For example, a span of 1000 with a median side of 0.5 starts at size 0.5.
        const double span = std::max(all.max_x - all.min_x, all.max_y - all.min_y);
        if (span > 0 && std::isfinite(span)) {
            auto mid = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
            std::nth_element(sizes.begin(), mid, sizes.end());
            size_ = std::max(*mid, span / 1048576.0);
            if (!(size_ > 0)) size_ = span / std::sqrt(static_cast<double>(items.size()));
            // For example, 100 items allow 464 cells and 928 entries. Doubling the size roughly
            // quarters the cell count, and once a cell is as wide as the span the loop stops
            // whatever the counts.
            const uint64_t budget = 4 * static_cast<uint64_t>(items.size()) + 64;
            while (true) {
                nx_ = cells_along(all.max_x - all.min_x);
                ny_ = cells_along(all.max_y - all.min_y);
                if (static_cast<uint64_t>(nx_) * static_cast<uint64_t>(ny_) <= budget || size_ >= span) {
                    uint64_t entries = 0;
                    for (const Item& it : items) {
                        entries += covered(it.rect);
                        // Counting stops as soon as the limit is passed, because only whether it
                        // is passed matters.
                        if (entries > 2 * budget) break;
                    }
                    if (entries <= 2 * budget || size_ >= span) break;
                }
                size_ *= 2;
            }
        }  // else one cell holds everything
        // Items by cell: counted, then placed, each cell's items in item order.
        start_.assign(static_cast<size_t>(nx_ * ny_) + 1, 0);
        for (const Item& it : items) for_cells(it.rect, [&](uint64_t cell) { ++start_[cell + 1]; });
        for (size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
        items_.resize(start_.back());
        // fill[c] is the next free slot of cell c. Items are placed in item order, so each cell's
        // list is ascending.
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t k = 0; k < items.size(); ++k) {
            for_cells(items[k].rect, [&](uint64_t cell) { items_[fill[cell]++] = k; });
        }
    }

    uint64_t cells() const { return start_.size() - 1; }
    std::span<const uint32_t> in_cell(uint64_t cell) const {
        return {items_.data() + start_[cell], items_.data() + start_[cell + 1]};
    }
    // Coordinates outside the grid's box clamp to a border cell.
    uint64_t cell_of(double x, double y) const { return key(cell_x(x), cell_y(y)); }
    template <class F>
    void for_cells(const Rect& r, F f) const {
        // Visits the cells covered by the rectangle's corner cells, x-major. The number of visits
        // is what covered() counts.
        for (int64_t cx = cell_x(r.min_x); cx <= cell_x(r.max_x); ++cx) {
            for (int64_t cy = cell_y(r.min_y); cy <= cell_y(r.max_y); ++cy) f(key(cx, cy));
        }
    }

private:
    int64_t cell_x(double x) const { return clamp(std::floor((x - ox_) / size_), nx_); }
    int64_t cell_y(double y) const { return clamp(std::floor((y - oy_) / size_), ny_); }
    // Cells are numbered x-major: with ny_ 5, cell (2, 3) is 13. This keeps cell numbers monotone
    // in each coordinate.
    uint64_t key(int64_t cx, int64_t cy) const { return static_cast<uint64_t>(cx) * static_cast<uint64_t>(ny_) + cy; }
    uint64_t covered(const Rect& r) const {
        return static_cast<uint64_t>(cell_x(r.max_x) - cell_x(r.min_x) + 1) *
               static_cast<uint64_t>(cell_y(r.max_y) - cell_y(r.min_y) + 1);
    }
    // The +1 covers the box's upper edge: an extent of 10 with size 4 gives 3 cells.
    int64_t cells_along(double extent) const {
        return std::clamp<int64_t>(static_cast<int64_t>(extent / size_) + 1, 1, int64_t{1} << 21);
    }
    // Negative, zero and NaN values go to 0, and values at or past n-1 go to n-1. Any coordinate,
    // even one beyond the box the grid was sized on, therefore maps to a real cell.
    static int64_t clamp(double v, int64_t n) {
        if (!(v > 0)) return 0;  // NaN included
        if (v >= static_cast<double>(n - 1)) return n - 1;
        return static_cast<int64_t>(v);
    }

    double ox_ = 0, oy_ = 0, size_ = 1;
    int64_t nx_ = 1, ny_ = 1;
    std::vector<uint32_t> start_;  // cell -> its range in items_
    std::vector<uint32_t> items_;
};

// Pairs of touching items found through the grid, each once (in the cell of
// its reference corner).
void grid_pairs(std::span<const Item> items, std::vector<IndexPair>& out) {
    // Fewer than two items cannot pair, so the grid is not built.
    if (items.size() < 2) return;
    const CellGrid grid(items);
    for (uint64_t cell = 0; cell < grid.cells(); ++cell) {
        const std::span<const uint32_t> here = grid.in_cell(cell);
        for (size_t i = 0; i < here.size(); ++i) {
            const Item& p = items[here[i]];
            for (size_t j = i + 1; j < here.size(); ++j) {
                const Item& q = items[here[j]];
                // Pairs that strictly_separated rejects are skipped. The rest are kept only in the
                // cell of their reference corner, which both rectangles cover.
                if (strictly_separated(p.rect, q.rect)) continue;
                const double rx = std::max(p.rect.min_x, q.rect.min_x);
                const double ry = std::max(p.rect.min_y, q.rect.min_y);
                if (grid.cell_of(rx, ry) != cell) continue;
                // Pairs are written as (lower index, higher index).
                out.emplace_back(std::min(p.index, q.index), std::max(p.index, q.index));
            }
        }
    }
}

// Items that have an area: only those can share one.
bool has_area(const Rect& r) { return finite(r) && r.max_x > r.min_x && r.max_y > r.min_y; }

// A cell's items as runs of one group each, groups ascending.
struct Run {
    // group is the shared group value; begin and end bound the run in the cell's sorted list.
    uint32_t group;
    uint32_t begin, end;  // in the sorted list of the cell
};

// Sorts the cell's item positions by the group of each item's original index, breaking ties by
// position, then cuts where the group changes. For example, positions 0, 1, 2 with groups 7, 3, 7
// sort to 1, 0, 2 and give runs 3:[0,1) and 7:[1,3).
void runs_of(std::vector<uint32_t>& sorted, std::span<const uint32_t> here, std::span<const Item> items,
             std::span<const uint32_t> group, std::vector<Run>& runs) {
    sorted.assign(here.begin(), here.end());
    std::ranges::sort(sorted, [&](uint32_t p, uint32_t q) {
        return std::pair(group[items[p].index], p) < std::pair(group[items[q].index], q);
    });
    runs.clear();
    for (uint32_t k = 0; k < sorted.size(); ++k) {
        const uint32_t g = group[items[sorted[k]].index];
        if (runs.empty() || runs.back().group != g) runs.push_back({g, k, k});
        runs.back().end = k + 1;
    }
}

void sort_unique(std::vector<IndexPair>& pairs) {
    std::ranges::sort(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

}  // namespace

// Entries that are missing or non-finite go to wild; all others go through the grid.
std::vector<IndexPair> touching_pairs(std::span<const std::optional<Rect>> rects) {
    std::vector<Item> items;
    std::vector<uint32_t> wild;  // no rectangle, or one the grid cannot place
    items.reserve(rects.size());
    for (uint32_t k = 0; k < rects.size(); ++k) {
        if (rects[k] && finite(*rects[k])) {
            items.push_back({*rects[k], k, 0});
        } else {
            wild.push_back(k);
        }
    }
    std::vector<IndexPair> out;
    grid_pairs(items, out);
    // Each wild entry is paired with every other entry, unless both rectangles exist and
    // strictly_separated rejects them. A missing rectangle therefore pairs with everything.
    for (uint32_t w : wild) {
        for (uint32_t k = 0; k < rects.size(); ++k) {
            if (k == w) continue;
            if (rects[w] && rects[k] && strictly_separated(*rects[w], *rects[k])) continue;
            out.emplace_back(std::min(w, k), std::max(w, k));
        }
    }
    if (wild.size() > 1) sort_unique(out);  // two of them found each other twice
    return out;
}

// Single-list search: pairs of rectangles whose groups differ, as (lower index, higher index).
// group is indexed by rectangle index.
std::vector<IndexPair> area_pairs_across(std::span<const Rect> rects, std::span<const uint32_t> group,
                                         SearchBudget& budget) {
    std::vector<Item> items;
    items.reserve(rects.size());
    for (uint32_t k = 0; k < rects.size(); ++k) {
        // Rectangles without positive width and height are left out.
        if (has_area(rects[k])) items.push_back({rects[k], k, 0});
    }
    std::vector<IndexPair> out;
    if (items.size() < 2) return out;
    const CellGrid grid(items);
    std::vector<uint32_t> sorted;
    std::vector<Run> runs;
    for (uint64_t cell = 0; cell < grid.cells(); ++cell) {
        const std::span<const uint32_t> here = grid.in_cell(cell);
        if (here.size() < 2) continue;
        runs_of(sorted, here, items, group, runs);
        // Items of one group are never paired: an owner's own pieces may pile
        // up by the thousand in one place.
        for (size_t r = 0; r < runs.size(); ++r) {
            for (size_t t = r + 1; t < runs.size(); ++t) {
                // Each block of two runs is charged before it is tested: runs of 3 and 4 items
                // cost 13. When take refuses, the pairs found so far are returned.
                if (!budget.take(uint64_t{runs[r].end - runs[r].begin} * (runs[t].end - runs[t].begin) + 1)) return out;
                for (uint32_t i = runs[r].begin; i < runs[r].end; ++i) {
                    const Item& p = items[sorted[i]];
                    for (uint32_t j = runs[t].begin; j < runs[t].end; ++j) {
                        const Item& q = items[sorted[j]];
                        if (!share_area(p.rect, q.rect)) continue;
                        // Reported only in the reference corner's cell, so a pair shared by
                        // several cells appears once.
                        if (grid.cell_of(std::max(p.rect.min_x, q.rect.min_x), std::max(p.rect.min_y, q.rect.min_y)) != cell) continue;
                        out.emplace_back(std::min(p.index, q.index), std::max(p.index, q.index));
                    }
                }
            }
        }
    }
    return out;
}

// Two-list search: pairs are (index in a, index in b). Each group array is indexed by its own
// list, and values from both are compared directly, so the two arrays share one group numbering.
std::vector<IndexPair> area_pairs_across(std::span<const Rect> a, std::span<const uint32_t> group_a,
                                         std::span<const Rect> b, std::span<const uint32_t> group_b,
                                         SearchBudget& budget) {
    std::vector<Item> items;
    items.reserve(a.size() + b.size());
    for (uint32_t k = 0; k < a.size(); ++k) {
        if (has_area(a[k])) items.push_back({a[k], k, 0});
    }
    const size_t first_b = items.size();
    for (uint32_t k = 0; k < b.size(); ++k) {
        if (has_area(b[k])) items.push_back({b[k], k, 1});
    }
    std::vector<IndexPair> out;
    // If either list has no rectangle with area, there can be no pair.
    if (first_b == 0 || first_b == items.size()) return out;
    const CellGrid grid(items);
    std::vector<uint32_t> side_a, side_b;
    std::vector<Run> runs_a, runs_b;
    std::vector<uint32_t> sorted_a, sorted_b;
    for (uint64_t cell = 0; cell < grid.cells(); ++cell) {
        const std::span<const uint32_t> here = grid.in_cell(cell);
        if (here.size() < 2) continue;
        side_a.clear();
        side_b.clear();
        // Splits the cell's items by list, since only a-against-b pairs are wanted.
        for (uint32_t item : here) (items[item].side == 0 ? side_a : side_b).push_back(item);
        if (side_a.empty() || side_b.empty()) continue;
        runs_of(sorted_a, side_a, items, group_a, runs_a);
        runs_of(sorted_b, side_b, items, group_b, runs_b);
        for (const Run& ra : runs_a) {
            for (const Run& rb : runs_b) {
                // The same group on both layers is one owner, never a short.
                if (ra.group == rb.group) continue;
                if (!budget.take(uint64_t{ra.end - ra.begin} * (rb.end - rb.begin) + 1)) return out;
                for (uint32_t i = ra.begin; i < ra.end; ++i) {
                    const Item& p = items[sorted_a[i]];
                    for (uint32_t j = rb.begin; j < rb.end; ++j) {
                        const Item& q = items[sorted_b[j]];
                        if (!share_area(p.rect, q.rect)) continue;
                        if (grid.cell_of(std::max(p.rect.min_x, q.rect.min_x), std::max(p.rect.min_y, q.rect.min_y)) != cell) continue;
                        out.emplace_back(p.index, q.index);
                    }
                }
            }
        }
    }
    return out;
}

// items must stay declared before grid: members are built in declaration order, and grid reads
// items.
struct TouchIndex::Grid {
    std::vector<Item> items;
    CellGrid grid;
    mutable std::vector<uint64_t> seen;  // by item: the query that last found it
    // Incremented per query, so the first stamp is 1 and never matches the zeros seen starts with.
    mutable uint64_t queries = 0;

    explicit Grid(std::vector<Item> all) : items(std::move(all)), grid(items), seen(items.size(), 0) {}
};

namespace {

std::vector<Item> finite_items(std::span<const Rect> rects) {
    std::vector<Item> items;
    items.reserve(rects.size());
    for (uint32_t k = 0; k < rects.size(); ++k) {
        if (finite(rects[k])) items.push_back({rects[k], k, 0});
    }
    return items;
}

}  // namespace

// Non-finite rectangles are dropped here, so touching never reports them.
TouchIndex::TouchIndex(std::span<const Rect> rects) : grid_(std::make_unique<Grid>(finite_items(rects))) {}
TouchIndex::~TouchIndex() = default;

// Returns, in ascending order, the indices of rectangles that strictly_separated does not separate
// from r. Each call writes the shared stamps, so calls on one index must not overlap in time.
std::vector<uint32_t> TouchIndex::touching(const Rect& r, SearchBudget& budget) const {
    std::vector<uint32_t> out;
    if (!finite(r) || grid_->items.empty()) return out;
    const uint64_t query = ++grid_->queries;
    grid_->grid.for_cells(r, [&](uint64_t cell) {
        // Each cell is charged its size plus one. A refused cell is skipped, and later cells still
        // ask the budget.
        if (!budget.take(grid_->grid.in_cell(cell).size() + 1)) return;
        for (uint32_t item : grid_->grid.in_cell(cell)) {
            // A rectangle entered in several of the visited cells is tested and reported once per
            // query.
            if (grid_->seen[item] == query) continue;
            grid_->seen[item] = query;
            if (!strictly_separated(grid_->items[item].rect, r)) out.push_back(grid_->items[item].index);
        }
    });
    std::ranges::sort(out);
    return out;
}

// For each point, gives the lowest index whose closed rectangle contains it, or nothing.
std::vector<std::optional<uint32_t>> first_holding_rect(std::span<const Rect> rects, std::span<const Point> points) {
    std::vector<std::optional<uint32_t>> out(points.size());
    std::vector<Item> items;
    std::vector<uint32_t> wild;
    for (uint32_t k = 0; k < rects.size(); ++k) {
        if (finite(rects[k])) {
            items.push_back({rects[k], k, 0});
        } else {
            wild.push_back(k);
        }
    }
    // Bounds are inclusive, so a point on an edge counts. Any NaN makes every comparison false.
    auto holds = [](const Rect& r, const Point& p) {
        return r.min_x <= p.x && p.x <= r.max_x && r.min_y <= p.y && p.y <= r.max_y;
    };
    const CellGrid grid(items);
    for (size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        std::optional<uint32_t> best;
        // Keeps the lowest qualifying index, whatever order the candidates come in.
        auto consider = [&](uint32_t index) {
            if ((!best || index < *best) && holds(rects[index], p)) best = index;
        };
        // Non-finite rectangles are tested against every point directly.
        for (uint32_t w : wild) consider(w);
        // Only the point's own cell is read, because any rectangle containing the point covers
        // that cell. Non-finite points are tested only against the wild rectangles.
        if (!items.empty() && std::isfinite(p.x) && std::isfinite(p.y)) {
            // A point outside every rectangle's span lands in a border cell,
            // where the exact test turns it away.
            for (uint32_t item : grid.in_cell(grid.cell_of(p.x, p.y))) consider(items[item].index);
        }
        out[k] = best;
    }
    return out;
}

}  // namespace zarvo::shorts
