// Which bounding rectangles can touch: the spatial pre-filter in front of
// the exact overlap tests. A pair whose rectangles are strictly separated
// can never overlap, so leaving it out changes no result.
#pragma once

#include <cstdint>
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

// Every pair (i of a, j of b) whose rectangles are not strictly separated,
// each once; an absent rectangle pairs with the whole other side. The order
// is fixed by the input but otherwise arbitrary.
std::vector<IndexPair> touching_pairs(std::span<const std::optional<Rect>> a, std::span<const std::optional<Rect>> b);

// For each point, the lowest index of a rectangle that holds it (bounds
// included), or nothing.
std::vector<std::optional<uint32_t>> first_holding_rect(std::span<const Rect> rects, std::span<const Point> points);

}  // namespace zarvo::shorts
