#pragma once
// Triangle sampling by reprojection: directions uniform over the chord triangle spanned by the
// unit corner directions seen from the receiver, projected onto the triangle. Small chord
// triangles and directions that miss the triangle's plane fall back to area sampling.
#include <cmath>
#include <type_traits>

#include "scene/lights/TriangleSamplers.h"

namespace Nuvela {

// The chord triangle of a triangle seen from a receiver.
struct ChordTriangle {
    Dir ua;
    Dir fb;
    Dir fc;
    // Unit normal (zero when degenerate) and area.
    Dir g;
    float area;

    NUVELA_FORCEINLINE ChordTriangle(const TriangleAt& tri, const Pos& r) {
        ua = normalize(tri.p0 - r);
        const Dir ub = normalize(tri.p0 + tri.e1 - r);
        const Dir uc = normalize(tri.p0 + tri.e2 - r);
        fb = ub - ua;
        fc = uc - ua;
        const Dir m = cross(fb, fc);
        const float len = m.length();
        g = len != 0.0f ? m / len : m;
        area = 0.5f * len;
    }
};

template <class T>
class ReprojectTriangleSampler : public TriangleShape<T> {
public:
    ReprojectTriangleSampler(const T& source, const WideRGB& emission)
        : TriangleShape<T>(source, emission), stillNormal_(planeNormal(this->at(0.5f))) {}

    NUVELA_FORCEINLINE void sample(float t, const Pos& r, const Vector2* random, int count, Pos* points,
                                   WideRGB* values, Dir* normals) const {
        const TriangleAt tri = this->at(t);
        const ChordTriangle chord(tri, r);
        if (!(chord.area >= 0.001f)) {
            this->sampleArea(tri, r, random, count, points, values, normals);
            return;
        }
        Dir np = stillNormal_;
        if constexpr (!STILL) np = planeNormal(tri);
        const float planeDistance = dot(tri.p0 - r, np);
        for (int i = 0; i < count; ++i) {
            const float u = random[i].x, v = random[i].y;
            const float s = std::sqrt(v);
            const Dir q = chord.ua + chord.fb * (s * u) + chord.fc * (1.0f - s);
            const float len2 = q.lengthSquared();
            const Dir w = q / std::sqrt(len2);
            const float tau = planeDistance / dot(w, np);
            if (tau > 0.0f && std::isfinite(tau)) {
                points[i] = r + w * tau;
                normals[i] = np;
                const float projected = std::fabs(dot(w, chord.g)) * chord.area;
                const float density = len2 / LightMath::atLeast(projected, 1e-12f);
                values[i] = LightMath::lightValue(this->colour, density);
            } else {
                const Pos x = tri.point(u, v);
                points[i] = x;
                normals[i] = tri.normal;
                values[i] = LightMath::lightValue(this->colour, triangleAreaDensity(x, tri.normal, 1.0f / tri.area, r));
            }
        }
    }

    WideRGB evalHit(float t, const Pos& x, const Pos& r, Dir& normal) const {
        const TriangleAt tri = this->at(t);
        normal = tri.normal;
        const Dir d = r - x;
        const float dist2 = d.lengthSquared();
        const float dist = std::sqrt(dist2);
        const Dir w = d / dist;
        const float cl = dot(w, tri.normal);
        if (!(static_cast<double>(cl) > 0.001)) return WideRGB::BLACK;
        const ChordTriangle chord(tri, r);
        const float gw = dot(chord.g, w);
        const float tau = dot(chord.ua, chord.g) / -gw;
        float density;
        if (tau > 1e-5f && chord.area > 0.001f && std::fabs(gw) > 1e-5f)
            density = tau * tau / (std::fabs(gw) * chord.area);
        else
            density = dist2 / (tri.area * LightMath::atLeast(std::fabs(cl), 1e-6f));
        return LightMath::lightValue(this->colour, density);
    }

private:
    // A still triangle's plane normal is computed once.
    static constexpr bool STILL = std::is_same_v<T, TransformedTriangle>;
    Dir stillNormal_;

    static Dir planeNormal(const TriangleAt& tri) { return normalize(cross(tri.e1, tri.e2)); }
};

} // namespace Nuvela
