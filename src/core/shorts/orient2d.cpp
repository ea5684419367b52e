/*
 * Finds the sign of a 2D orientation determinant by raising precision only as needed. orient2d
 * evaluates it in plain doubles and returns whenever the result clears an error bound scaled by
 * its products' magnitudes; otherwise it calls orient2d_adapt. That routine redoes the determinant
 * as an exact expansion from the rounded differences, then adds first-order tail corrections, then
 * sums every cross term exactly, stopping at each stage once the estimate clears a tighter bound.
 * The helpers keep each rounded sum, difference or product together with its exact rounding error.
 */
#include "core/shorts/orient2d.hpp"

#include <cmath>

namespace zarvo::shorts {

namespace {

// Error bounds for round-to-nearest doubles (epsilon is half an ulp of 1).
constexpr double kEpsilon = 0x1p-53;
// Each bound times detsum (plus, for the result bound, times |det|) is the size below which the
// current estimate may have the wrong sign.
constexpr double kResultErrBound = (3.0 + 8.0 * kEpsilon) * kEpsilon;
constexpr double kCcwErrBoundA = (3.0 + 16.0 * kEpsilon) * kEpsilon;
constexpr double kCcwErrBoundB = (2.0 + 12.0 * kEpsilon) * kEpsilon;
constexpr double kCcwErrBoundC = (9.0 + 64.0 * kEpsilon) * kEpsilon * kEpsilon;

// Sums and products carried exactly as a rounded value x and its error y.

inline void fast_two_sum(double a, double b, double& x, double& y) {
    // y is exact only when |a| is at least |b|.
    x = a + b;
    y = b - (x - a);
}

// Needs no order between a and b, at the cost of extra operations.
inline void two_sum(double a, double b, double& x, double& y) {
    x = a + b;
    double bvirt = x - a;
    double avirt = x - bvirt;
    y = (a - avirt) + (b - bvirt);
}

// Recovers the error of an already rounded x = a - b, so the tails of coordinate differences come
// without recomputing them.
inline void two_diff_tail(double a, double b, double x, double& y) {
    double bvirt = a - x;
    double avirt = x + bvirt;
    y = (a - avirt) + (bvirt - b);
}

inline void two_diff(double a, double b, double& x, double& y) {
    x = a - b;
    two_diff_tail(a, b, x, y);
}

// The error term through a fused multiply-add is exact however the
// surrounding code is compiled.
inline void two_product(double a, double b, double& x, double& y) {
    x = a * b;
    y = std::fma(a, b, -x);
}

// (a1 + a0) - (b1 + b0) as the expansion x[3] + x[2] + x[1] + x[0].
inline void two_two_diff(double a1, double a0, double b1, double b0, double x[4]) {
    double i, j, zero;
    two_diff(a0, b0, i, x[0]);
    // `zero` holds the low part of a1 + i, which need not be zero.
    two_sum(a1, i, j, zero);
    two_diff(zero, b1, i, x[1]);
    two_sum(j, i, x[3], x[2]);
}

// h = e + f for nonoverlapping expansions ordered by magnitude; zero
// components are dropped. h has room for elen + flen components.
int fast_expansion_sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h) {
    int ei = 0, fi = 0, hi = 0;
    double q, qnew, hh;
    // e[0] and f[0] are read unguarded, so both lengths must be at least one.
    double enow = e[0], fnow = f[0];
    auto next_e = [&] { enow = ++ei < elen ? e[ei] : 0.0; };
    auto next_f = [&] { fnow = ++fi < flen ? f[fi] : 0.0; };
    // True exactly when |fnow| exceeds |enow|, so the smaller component is taken first; ties take
    // f.
    if ((fnow > enow) == (fnow > -enow)) {
        q = enow;
        next_e();
    } else {
        q = fnow;
        next_f();
    }
    if (ei < elen && fi < flen) {
        if ((fnow > enow) == (fnow > -enow)) {
            fast_two_sum(enow, q, qnew, hh);
            next_e();
        } else {
            fast_two_sum(fnow, q, qnew, hh);
            next_f();
        }
        q = qnew;
        if (hh != 0.0) h[hi++] = hh;
        while (ei < elen && fi < flen) {
            if ((fnow > enow) == (fnow > -enow)) {
                two_sum(q, enow, qnew, hh);
                next_e();
            } else {
                two_sum(q, fnow, qnew, hh);
                next_f();
            }
            q = qnew;
            if (hh != 0.0) h[hi++] = hh;
        }
    }
    // Whichever input still has components is folded in after the other runs out.
    while (ei < elen) {
        two_sum(q, enow, qnew, hh);
        next_e();
        q = qnew;
        if (hh != 0.0) h[hi++] = hh;
    }
    while (fi < flen) {
        two_sum(q, fnow, qnew, hh);
        next_f();
        q = qnew;
        if (hh != 0.0) h[hi++] = hh;
    }
    // The final q is the largest component, kept even when zero if nothing else was, so the result
    // always has a component to read.
    if (q != 0.0 || hi == 0) h[hi++] = q;
    return hi;
}

double orient2d_adapt(double ax, double ay, double bx, double by, double cx, double cy, double detsum) {
    double acx = ax - cx, bcx = bx - cx, acy = ay - cy, bcy = by - cy;
    double detleft, detlefttail, detright, detrighttail;
    two_product(acx, bcy, detleft, detlefttail);
    two_product(acy, bcx, detright, detrighttail);
    double b[4];
    // b is the exact value of the determinant from the rounded differences acx, bcx, acy and bcy.
    two_two_diff(detleft, detlefttail, detright, detrighttail, b);
    double det = b[0] + b[1] + b[2] + b[3];
    double errbound = kCcwErrBoundB * detsum;
    if (det >= errbound || -det >= errbound) return det;

    double acxtail, bcxtail, acytail, bcytail;
    two_diff_tail(ax, cx, acx, acxtail);
    two_diff_tail(bx, cx, bcx, bcxtail);
    two_diff_tail(ay, cy, acy, acytail);
    two_diff_tail(by, cy, bcy, bcytail);
    // With every difference exact, b already is the true determinant and det is returned as its
    // estimate.
    if (acxtail == 0.0 && acytail == 0.0 && bcxtail == 0.0 && bcytail == 0.0) return det;

    errbound = kCcwErrBoundC * detsum + kResultErrBound * std::fabs(det);
    // First-order correction from tails times main differences; tail-times-tail products wait for
    // the exact stage.
    det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
    if (det >= errbound || -det >= errbound) return det;

    double s1, s0, t1, t0, u[4];
    double c1[8], c2[12], d[16];
    two_product(acxtail, bcy, s1, s0);
    two_product(acytail, bcx, t1, t0);
    two_two_diff(s1, s0, t1, t0, u);
    // c1, c2 and d each grow by at most four components, which their sizes of 8, 12 and 16 allow.
    int c1length = fast_expansion_sum_zeroelim(4, b, 4, u, c1);

    two_product(acx, bcytail, s1, s0);
    two_product(acy, bcxtail, t1, t0);
    two_two_diff(s1, s0, t1, t0, u);
    int c2length = fast_expansion_sum_zeroelim(c1length, c1, 4, u, c2);

    two_product(acxtail, bcytail, s1, s0);
    two_product(acytail, bcxtail, t1, t0);
    two_two_diff(s1, s0, t1, t0, u);
    int dlength = fast_expansion_sum_zeroelim(c2length, c2, 4, u, d);
    // The last component is the largest and carries the sign of the exact sum.
    return d[dlength - 1];
}

}  // namespace

double orient2d(double ax, double ay, double bx, double by, double cx, double cy) {
    double detleft = (ax - cx) * (by - cy);
    double detright = (ay - cy) * (bx - cx);
    double det = detleft - detright;
    double detsum;
    // When the two products have opposite signs or one is zero, the subtraction cannot cancel, so
    // the rounded det already has the right sign.
    if (detleft > 0.0) {
        if (detright <= 0.0) return det;
        detsum = detleft + detright;
    } else if (detleft < 0.0) {
        if (detright >= 0.0) return det;
        detsum = -detleft - detright;
    } else {
        return det;
    }
    double errbound = kCcwErrBoundA * detsum;
    if (det >= errbound || -det >= errbound) return det;
    return orient2d_adapt(ax, ay, bx, by, cx, cy, detsum);
}

}  // namespace zarvo::shorts
