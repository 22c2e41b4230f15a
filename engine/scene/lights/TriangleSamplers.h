/*
 * Turns a still or moving triangle into a light that can be sampled. The two triangleAt overloads
 * reduce either kind to the same corner, edges, normal and area at one shutter time, so the
 * templates below never deal with motion themselves. Drawing and hit evaluation share
 * triangleAreaDensity, which keeps the densities of both routes consistent for the same point.
 * Samplers hold only the triangle copy and colour set at construction, and their const methods
 * leave both unchanged.
 */
#pragma once
// Shape samplers of emitting triangles (still or moving) that emit a plain colour: points
// uniform over the area, densities converted to solid angle at the receiver.
#include <cmath>

#include "scene/lights/LightSampling.h"
#include "scene/primitives/Triangle.h"

namespace Nuvela {

// A triangle's quantities at one shutter time.
struct TriangleAt {
    Pos p0;
    Dir e1;
    Dir e2;
    Dir normal;
    float area;

    Pos centroid() const { return p0 + (e1 + e2) * (1.0f / 3.0f); }
    Pos point(float u, float v) const { return LightMath::trianglePoint(p0, e1, e2, u, v); }
};

// A still triangle ignores the time; the parameter lets the templates call both overloads alike.
inline TriangleAt triangleAt(const TransformedTriangle& tri, float) {
    return {tri.frame.corner0, tri.frame.edge1, tri.frame.edge2, tri.unitNormal, tri.area};
}

inline TriangleAt triangleAt(const TransformedAnimatedTriangle& tri, float t) {
    const TriangleFrame f = tri.frame.evaluate(t);
    Dir n = tri.unitNormal.evaluate(t);
    // Blending between keys can leave a normal that is not unit length, and the cosines below rely
    // on unit length. A single key needs no blending, so it skips the square root.
    if (tri.unitNormal.keyCount() > 1) n = normalize(n);
    return {f.corner0, f.edge1, f.edge2, n, tri.area.evaluate(t)};
}

// Solid-angle density at receiver q of a uniform area sample x (normal n, inverse area).
NUVELA_FORCEINLINE float triangleAreaDensity(const Pos& x, const Dir& n, float invArea, const Pos& q) {
    const Dir d = q - x;
    const float dist2 = d.lengthSquared();
    // The absolute value gives both faces the same density, and the floor keeps the division
    // finite at grazing angles. Seen head-on from distance 3, a triangle of area 2 yields 0.5 * 9
    // / 1 = 4.5.
    const float c = LightMath::atLeast(std::fabs(dot(d, n)) / std::sqrt(dist2), 1e-6f);
    return invArea * dist2 / c;
}

// The triangle copy and emitted colour, with the operations both triangle samplers share.
template <class T>
class TriangleShape {
public:
    T triangle;
    WideRGB colour;

    TriangleShape(const T& source, const WideRGB& emission) : triangle(source), colour(emission) {}

    TriangleAt at(float t) const { return triangleAt(triangle, t); }
    Pos getCenter() const { return at(0.5f).centroid(); }
    float getPower() const { return colour.average() * at(0.5f).area; }

    // Treats the whole triangle as a point at `centre` and tests no occlusion. It answers 0 when
    // towardCentre rejects the receiver.
    float estimate(const Pos& centre, float t, const Pos& q, const Dir& m) const {
        Dir u;
        float dist, cr;
        if (!LightMath::towardCentre(centre, q, m, u, dist, cr)) return 0.0f;
        const Dir n = at(0.5f).normal;
        // u runs from the receiver to the light, hence the minus sign; a receiver behind the
        // normal gets 0.
        const float cl = std::fmax(-dot(u, n), 0.0f);
        return colour.average() * at(t).area * cr * cl / (dist * dist);
    }

    WideRGB emitPoint(float t, Vector2 u, Pos& x, Dir& normal, float& areaPdf) const {
        const TriangleAt tri = at(t);
        x = tri.point(u.x, u.y);
        normal = tri.normal;
        // No receiver is involved here, so the density stays per unit area instead of per solid
        // angle.
        areaPdf = 1.0f / tri.area;
        return colour;
    }

    WideRGB evalEmissionPoint(float t, const Pos&, Dir& normal, float& areaPdf) const {
        const TriangleAt tri = at(t);
        normal = tri.normal;
        areaPdf = 1.0f / tri.area;
        return colour;
    }

protected:
    // (colour, density) of the area sample x seen from q; ONE_SIDED: black behind the normal n.
    template <bool ONE_SIDED = false>
    NUVELA_FORCEINLINE WideRGB areaValue(const Pos& x, const Dir& n, float invArea, const Pos& q) const {
        const float density = triangleAreaDensity(x, n, invArea, q);
        // A receiver behind the face still gets the real density with the black colour, so the
        // sample stays countable.
        if constexpr (ONE_SIDED)
            if (!(dot(q - x, n) > 0.0f)) return LightMath::lightValue(WideRGB::BLACK, density);
        return LightMath::lightValue(colour, density);
    }

    template <bool ONE_SIDED = false>
    void sampleArea(const TriangleAt& tri, const Pos& q, const Vector2* random, int count, Pos* points,
                    WideRGB* values, Dir* normals) const {
        const float invArea = 1.0f / tri.area;
        for (int i = 0; i < count; ++i) {
            const Pos x = tri.point(random[i].x, random[i].y);
            points[i] = x;
            normals[i] = tri.normal;
            values[i] = areaValue<ONE_SIDED>(x, tri.normal, invArea, q);
        }
    }
};

template <class T>
class TriangleAreaSampler : public TriangleShape<T> {
public:
    using TriangleShape<T>::TriangleShape;

    void sample(float t, const Pos& receiver, const Vector2* random, int count, Pos* points, WideRGB* values,
                Dir* normals) const {
        this->sampleArea(this->at(t), receiver, random, count, points, values, normals);
    }

    // Expects x to lie on the triangle at time t; this is not checked.
    WideRGB evalHit(float t, const Pos& x, const Pos& viewer, Dir& normal) const {
        const TriangleAt tri = this->at(t);
        normal = tri.normal;
        return LightMath::lightValue(this->colour, triangleAreaDensity(x, tri.normal, 1.0f / tri.area, viewer));
    }
};

template <>
class UniformAreaSampler<TransformedTriangle> : public TriangleAreaSampler<TransformedTriangle> {
public:
    using TriangleAreaSampler::TriangleAreaSampler;
};

template <>
class UniformAreaSampler<TransformedAnimatedTriangle> : public TriangleAreaSampler<TransformedAnimatedTriangle> {
public:
    using TriangleAreaSampler::TriangleAreaSampler;
};

} // namespace Nuvela
