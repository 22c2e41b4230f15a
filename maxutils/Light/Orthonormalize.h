#pragma once
// The rotation part of a 3 x 3 linear map (the orthogonal factor of its polar decomposition),
// by averaging the matrix with its inverse transpose until the two agree. Header-only: both
// plug-ins use it.
#include <cmath>

#include "math/AffineTm.h"

namespace Nuvela {

// Steps taken at least, and the error (summed absolute row difference) that ends the loop.
inline constexpr int ORTHONORMALIZE_MIN_STEPS = 101;
inline constexpr double ORTHONORMALIZE_TOLERANCE = 0.001;
// A map that has not converged by then is treated as singular.
inline constexpr int ORTHONORMALIZE_MAX_STEPS = 1000;

// Replaces the rows of r by their orthonormalised form. Answers false, leaving r unspecified,
// for a singular or non-finite map (such as a zero scale), which has no rotation part.
inline bool orthonormalizeRows(double r[3][3]) {
    for (int step = 1; step <= ORTHONORMALIZE_MAX_STEPS; ++step) {
        double cof[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                cof[i][j] = r[i1][j1] * r[i2][j2] - r[i1][j2] * r[i2][j1];
            }
        }
        const double det = r[0][0] * cof[0][0] + r[0][1] * cof[0][1] + r[0][2] * cof[0][2];
        if (!std::isfinite(det) || std::fabs(det) < 1e-30) {
            return false;
        }
        // The inverse transpose is the cofactor matrix over the determinant.
        double error[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const double n = cof[i][j] / det;
                error[j] += std::fabs(r[i][j] - n);
                r[i][j] = 0.5 * (r[i][j] + n);
            }
        }
        const double e = std::fmax(error[0], std::fmax(error[1], error[2]));
        if (!std::isfinite(e)) {
            return false;
        }
        if (step >= ORTHONORMALIZE_MIN_STEPS && e <= ORTHONORMALIZE_TOLERANCE) {
            return true;
        }
    }
    return false;
}

// The transform with its linear part orthonormalised and its translation kept; false for a
// singular linear part.
inline bool orthonormalize(const AffineTm& in, AffineTm& out) {
    double r[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = in.m[i][j];
        }
    }
    if (!orthonormalizeRows(r)) {
        return false;
    }
    out = in;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.m[i][j] = static_cast<float>(r[i][j]);
        }
    }
    return true;
}

} // namespace Nuvela
