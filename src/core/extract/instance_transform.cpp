/*
 * Maps cell points into top-cell coordinates and composes placements down the hierarchy.
 * transform_of starts from a top-cell instance, and compose folds each child's placement into its
 * parent's. place_point mirrors, rotates, rounds, then offsets a point, saturating on overflow,
 * and reuses a Rotation's cosine and sine across many points.
 */
#include "core/extract/instance_transform.hpp"

#include <cmath>
#include <limits>
#include <tuple>

#include "core/extract/rounding.hpp"

namespace zarvo::extract {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// Offsets are far inside the range in any real layout; saturate rather than overflow.
int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Overflow needs both operands of one sign, so b's sign gives the direction: max-1 plus 5
    // gives max.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

InstanceTransform transform_of(const gds::CellInstance& instance) {
    return InstanceTransform{instance.x, instance.y, instance.rotation, instance.mirror};
}

Rotation rotation_of(double degrees) {
    const double theta = degrees * kDegreesToRadians;
    return Rotation{std::cos(theta), std::sin(theta)};
}

std::pair<int64_t, int64_t> place_point(const InstanceTransform& t, int64_t x, int64_t y) {
    return place_point(t, rotation_of(t.rotation), x, y);
}

std::pair<int64_t, int64_t> place_point(const InstanceTransform& t, const Rotation& r, int64_t x, int64_t y) {
    const double px = static_cast<double>(x);
    const double v = t.mirror ? -static_cast<double>(y) : static_cast<double>(y);
    const double c = r.cos, s = r.sin;
    const int64_t dx = round_to_int64(px * c - v * s);
    const int64_t dy = round_to_int64(px * s + v * c);
    return {saturating_add(t.x, dx), saturating_add(t.y, dy)};
}

InstanceTransform compose(const InstanceTransform& parent, const gds::CellInstance& child) {
    InstanceTransform t;
    std::tie(t.x, t.y) = place_point(parent, child.x, child.y);
    // Under a mirrored parent the child turns the other way: parent 90 with child 30 gives 60. The
    // added 360 keeps fmod's argument non-negative for rotations in [0, 360).
    t.rotation = parent.mirror ? std::fmod(parent.rotation - child.rotation + 360.0, 360.0)
                               : std::fmod(child.rotation + parent.rotation, 360.0);
    // Two mirrors cancel.
    t.mirror = parent.mirror != child.mirror;
    return t;
}

}  // namespace zarvo::extract
