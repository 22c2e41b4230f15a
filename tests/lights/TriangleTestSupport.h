/*
 * Builds still and two-key triangles for tests, and maps a point on a triangle back to the
 * unit-square pair that would produce it. The moving triangle takes both of its poses from the
 * still builder, so normals and areas are derived the same way for each key.
 */
#pragma once
// Triangles for the triangle-light tests.
#include <cmath>

#include "scene/lights/TriangleSamplers.h"

namespace Nuvela::Testing {

inline TransformedTriangle stillTriangle(const Pos c[3]) {
    TransformedTriangle t;
    t.frame = {c[0], c[1] - c[0], c[2] - c[0]};
    // The cross product's length is twice the triangle's area, hence the half below.
    const Dir m = cross(t.frame.edge1, t.frame.edge2);
    t.unitNormal = normalize(m);
    t.area = 0.5f * m.length();
    for (int k = 0; k < 3; ++k) t.cornerNormals[k] = t.unitNormal;
    t.mapStarts = IndexTriple{{0, 0, 0}};
    return t;
}

// Two keys: the given corners, then the corners moved, turned and scaled; or no keys.
inline TransformedAnimatedTriangle movingTriangle(const Pos c[3], bool keyed = true) {
    const TransformedTriangle a = stillTriangle(c);
    TransformedAnimatedTriangle t;
    t.frame.value = a.frame;
    t.unitNormal.value = a.unitNormal;
    t.area.value = a.area;
    for (int k = 0; k < 3; ++k) t.cornerNormals[k].value = a.unitNormal;
    t.mapStarts = a.mapStarts;
    if (keyed) {
        // The corners shift by different amounts, so the edges, normal and area change too, not
        // just the position.
        const Pos d[3] = {c[0] + Dir(0.5f, 0.2f, -0.3f), c[1] + Dir(0.9f, 0.0f, -0.6f), c[2] + Dir(0.1f, 0.8f, -0.2f)};
        const TransformedTriangle b = stillTriangle(d);
        const TriangleFrame frames[2] = {a.frame, b.frame};
        const Dir normals[2] = {a.unitNormal, b.unitNormal};
        const float areas[2] = {a.area, b.area};
        t.frame.setKeys(frames, 2);
        t.unitNormal.setKeys(normals, 2);
        t.area.setKeys(areas, 2);
    }
    return t;
}

// The unit-square pair (u, v) of a point of the triangle; false when it lies off the triangle.
inline bool unitSquareOf(const TriangleAt& tri, const Pos& x, float& u, float& v) {
    const Dir g = x - tri.p0;
    const double a11 = dot(tri.e1, tri.e1), a12 = dot(tri.e1, tri.e2), a22 = dot(tri.e2, tri.e2);
    const double g1 = dot(tri.e1, g), g2 = dot(tri.e2, g);
    const double det = a11 * a22 - a12 * a12;
    // Solves g = b1 * e1 + b2 * e2 by least squares; parallel edges would make det zero.
    const double b1 = (a22 * g1 - a12 * g2) / det, b2 = (a11 * g2 - a12 * g1) / det;
    const double off = std::fabs(dot(g, normalize(cross(tri.e1, tri.e2))));
    if (b1 < -1e-4 || b2 < -1e-4 || b1 + b2 > 1.0001 || off > 1e-3) return false;
    // Inverts b1 = u * sqrt(v), b2 = 1 - sqrt(v): b1 = 0.25, b2 = 0.5 give s = 0.5, u = 0.5, v =
    // 0.25. The floor avoids dividing by zero at the corner where b2 = 1.
    const double s = std::fmax(1.0 - b2, 1e-12);
    u = float(std::fmin(std::fmax(b1 / s, 0.0), 1.0));
    v = float(std::fmin(s * s, 1.0));
    return true;
}

} // namespace Nuvela::Testing
