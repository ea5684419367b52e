// The exact sign of the orientation of three points: Shewchuk's adaptive
// predicate, a floating-point evaluation with an error bound that falls back
// to exact expansion arithmetic only when the estimate is too close to zero.
#pragma once

namespace zarvo::shorts {

// The sign of (ax - cx)(by - cy) - (ay - cy)(bx - cx), computed exactly for
// finite inputs: positive when c lies left of the directed line a->b
// (counter-clockwise), negative right of it, zero exactly when collinear.
// The value itself is an approximation; only its sign is exact.
double orient2d(double ax, double ay, double bx, double by, double cx, double cy);

// -1, 0 or 1.
inline int orientation_sign(double ax, double ay, double bx, double by, double cx, double cy) {
    double d = orient2d(ax, ay, bx, by, cx, cy);
    return (d > 0) - (d < 0);
}

}  // namespace zarvo::shorts
