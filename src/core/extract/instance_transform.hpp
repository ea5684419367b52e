// The placement of an instance relative to the top cell, composed down the
// hierarchy: a point is mirrored (y negated) when `mirror` is set, rotated
// counter-clockwise by `rotation`, rounded to the database grid, then offset.
#pragma once

#include <cstdint>
#include <utility>

#include "core/gds/layout_cell.hpp"

namespace zarvo::extract {

struct InstanceTransform {
    int64_t x = 0;          // database units
    int64_t y = 0;
    double rotation = 0.0;  // degrees, counter-clockwise
    bool mirror = false;    // reflect about the x axis before rotating

    bool operator==(const InstanceTransform&) const = default;
};

// The transform of a top-cell instance: its own placement, unmagnified.
InstanceTransform transform_of(const gds::CellInstance& instance);

// A point in database units placed under the transform; the rotated offset is
// rounded (halves away from zero) before the translation is added.
std::pair<int64_t, int64_t> place_point(const InstanceTransform& transform, int64_t x, int64_t y);

// The cosine and sine of a rotation in degrees, as place_point works them out:
// worked out once, they place every port of an instance.
struct Rotation {
    double cos = 1.0;
    double sin = 0.0;
};
Rotation rotation_of(double degrees);

// place_point with `rotation` = rotation_of(transform.rotation).
std::pair<int64_t, int64_t> place_point(const InstanceTransform& transform, const Rotation& rotation, int64_t x,
                                        int64_t y);

// The transform of `child`, an instance inside the cell that `parent` places.
InstanceTransform compose(const InstanceTransform& parent, const gds::CellInstance& child);

}  // namespace zarvo::extract
