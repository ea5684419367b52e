// Which bounding rectangles can touch: the spatial pre-filter in front of
// the exact overlap tests. A pair whose rectangles are strictly separated
// can never overlap, so leaving it out changes no result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/shorts/polygon.hpp"

namespace zarvo::shorts {

using IndexPair = std::pair<uint32_t, uint32_t>;

// Every pair (i, j), i < j, whose rectangles are not strictly separated,
// each once; an absent rectangle pairs with every other. The order is fixed
// by the input but otherwise arbitrary.
std::vector<IndexPair> touching_pairs(std::span<const std::optional<Rect>> rects);

// Work a search may still do, counted in rectangle tests; once it runs out
// the search stops early and says so, so that shapes piled up by the
// thousand in one place are refused instead of tested pair by pair.
struct SearchBudget {
    uint64_t left;
    bool spent = false;

    bool take(uint64_t n) {
        if (spent || n > left) {
            spent = true;
            return false;
        }
        left -= n;
        return true;
    }
};

// Every pair (i, j), i < j, of rectangles that share area and belong to
// different groups (`group[i]` differs from `group[j]`), each once, in no
// particular order. Pairs within one group are never looked at, so one
// group's rectangles may pile up without cost. A rectangle without area
// (or not finite) shares none.
std::vector<IndexPair> area_pairs_across(std::span<const Rect> rects, std::span<const uint32_t> group,
                                         SearchBudget& budget);

// Every pair (i of a, j of b) of rectangles that share area and whose groups
// differ (`group_a[i]` from `group_b[j]`: the two sides number groups alike),
// each once, in no particular order. Both stop, with what they found so
// far, when the budget runs out.
std::vector<IndexPair> area_pairs_across(std::span<const Rect> a, std::span<const uint32_t> group_a,
                                         std::span<const Rect> b, std::span<const uint32_t> group_b,
                                         SearchBudget& budget);

// The rectangles of a list, for asking which of them meet a given one.
// Rectangles that are not finite are left out.
class TouchIndex {
public:
    explicit TouchIndex(std::span<const Rect> rects);
    ~TouchIndex();
    TouchIndex(const TouchIndex&) = delete;
    TouchIndex& operator=(const TouchIndex&) = delete;

    // The indexes of the rectangles not strictly separated from `r`,
    // ascending; nothing once the budget runs out.
    std::vector<uint32_t> touching(const Rect& r, SearchBudget& budget) const;

private:
    struct Grid;
    std::unique_ptr<Grid> grid_;
};

// For each point, the lowest index of a rectangle that holds it (bounds
// included), or nothing.
std::vector<std::optional<uint32_t>> first_holding_rect(std::span<const Rect> rects, std::span<const Point> points);

}  // namespace zarvo::shorts
