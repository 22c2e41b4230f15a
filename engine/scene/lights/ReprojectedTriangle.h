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
    // fb x fc: twice the area times the unit normal.
    Dir m;
    float m2;

    NUVELA_FORCEINLINE ChordTriangle(const TriangleAt& tri, const Pos& r)
        : ChordTriangle(tri.p0, tri.p0 + tri.e1, tri.p0 + tri.e2, r) {}

    // From the triangle's corners.
    NUVELA_FORCEINLINE ChordTriangle(const Pos& a, const Pos& b, const Pos& c, const Pos& r) {
        ua = LightMath::unit(a - r);
        const Dir ub = LightMath::unit(b - r);
        const Dir uc = LightMath::unit(c - r);
        fb = ub - ua;
        fc = uc - ua;
        m = cross(fb, fc);
        m2 = m.lengthSquared();
    }

    // Area at least 0.001, tested without the area itself.
    bool large() const { return m2 >= 4e-6f; }
    float area() const { return 0.5f * std::sqrt(m2); }
    // Unit normal (zero when degenerate).
    Dir normal() const {
        const float len = std::sqrt(m2);
        return len != 0.0f ? m / len : m;
    }
};

template <class T>
class ReprojectTriangleSampler : public TriangleShape<T> {
public:
    ReprojectTriangleSampler(const T& source, const WideRGB& emission)
        : TriangleShape<T>(source, emission) {
        const TriangleAt tri = this->at(0.5f);
        stillNormal_ = planeNormal(tri);
        stillCorner1_ = tri.p0 + tri.e1;
        stillCorner2_ = tri.p0 + tri.e2;
    }

    // Points with (colour, solid-angle density). ONE_SIDED: black colour lanes where the receiver
    // lies behind the point's normal (a light that emits to the front side only).
    template <bool ONE_SIDED = false>
    NUVELA_FORCEINLINE void sample(float t, const Pos& r, const Vector2* random, int count, Pos* points,
                                   WideRGB* values, Dir* normals) const {
        const TriangleAt tri = this->at(t);
        const ChordTriangle chord = STILL ? ChordTriangle(tri.p0, stillCorner1_, stillCorner2_, r)
                                          : ChordTriangle(tri, r);
        if (!chord.large()) {
            this->template sampleArea<ONE_SIDED>(tri, r, random, count, points, values, normals);
            return;
        }
        Dir np = stillNormal_;
        if constexpr (!STILL) np = planeNormal(tri);
        const float planeDistance = dot(tri.p0 - r, np);
        // A point reached from r along the chord lies in the plane: r sees its front exactly when
        // r lies in front of the plane.
        const WideRGB colour = !ONE_SIDED || planeDistance < 0.0f ? this->colour : WideRGB::BLACK;
        for (int i = 0; i < count; ++i) {
            const float u = random[i].x, v = random[i].y;
            const float s = LightMath::root(v);
            const Dir q = chord.ua + chord.fb * (s * u) + chord.fc * (1.0f - s);
            // The plane is reached along q itself (k = tau / |q|); |q| only enters the density.
            const float k = planeDistance / dot(q, np);
            if (k > 0.0f && std::isfinite(k)) {
                points[i] = r + q * k;
                normals[i] = np;
                const float len2 = q.lengthSquared();
                const float len = LightMath::root(len2);
                // len2 / max(|w . g| area, 1e-12) for the unit w = q / len and the chord's unit
                // normal g: |q . g| area is |q . m| / 2.
                const float projected = 0.5f * std::fabs(dot(q, chord.m));
                const float density = len2 * len / LightMath::atLeast(projected, 1e-12f * len);
                values[i] = LightMath::lightValue(colour, density);
            } else {
                const Pos x = tri.point(u, v);
                points[i] = x;
                normals[i] = tri.normal;
                values[i] = this->template areaValue<ONE_SIDED>(x, tri.normal, 1.0f / tri.area, r);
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
        const Dir g = chord.normal();
        const float area = chord.area();
        const float gw = dot(g, w);
        const float tau = dot(chord.ua, g) / -gw;
        float density;
        if (tau > 1e-5f && area > 0.001f && std::fabs(gw) > 1e-5f)
            density = tau * tau / (std::fabs(gw) * area);
        else
            density = dist2 / (tri.area * LightMath::atLeast(std::fabs(cl), 1e-6f));
        return LightMath::lightValue(this->colour, density);
    }

private:
    // A still triangle's plane normal and far corners are computed once.
    static constexpr bool STILL = std::is_same_v<T, TransformedTriangle>;
    Dir stillNormal_;
    Pos stillCorner1_;
    Pos stillCorner2_;

    static Dir planeNormal(const TriangleAt& tri) { return normalize(cross(tri.e1, tri.e2)); }
};

} // namespace Nuvela
