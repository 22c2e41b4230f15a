/*
 * Draws points on an emitting sphere towards a receiver and evaluates the same densities for rays
 * that hit it. One sampler spreads points over the whole surface. The other aims directions into
 * the cone the sphere subtends, falls back to the whole surface when that cone is tiny, and yields
 * black when the receiver is inside. Each evalHit has to repeat the density choice of its sample,
 * or weights that combine the two would not match. The emission methods work per unit area, with
 * no receiver.
 */
#include "scene/lights/SphereSamplers.h"

#include <cmath>

namespace Nuvela {

namespace {

// Solid-angle density at q of a uniform area sample x with normal n.
NUVELA_FORCEINLINE float areaDensity(const Pos& x, const Dir& n, const Pos& q, float invArea) {
    // Converts area to solid angle as dist² * invArea / cosine: distance 2, invArea 0.1 and cosine
    // 0.5 give 4 * 0.1 / 0.5 = 0.8. The absolute cosine treats both sides of the surface alike,
    // and the 1e-6 floor keeps grazing points from dividing by zero.
    const Dir d = q - x;
    const float dist2 = d.lengthSquared();
    const float cl = std::fmax(std::fabs(dot(d, n)) / std::sqrt(dist2), 1e-6f);
    return dist2 * invArea / cl;
}

// Unit vector of height 1 - 2u and azimuth of the given sine and cosine.
NUVELA_FORCEINLINE Dir unitFromHeight(float u, float sinPhi, float cosPhi) {
    // Equal steps of height cut equal areas from a sphere, so a uniform u gives uniform points: u
    // = 0.25 gives z = 0.5 and ring radius 0.866.
    const float z = 1.0f - 2.0f * u;
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return Dir(s * cosPhi, s * sinPhi, z);
}

} // namespace

float SphereShape::getPower() const {
    const float r = sphere.radius.evaluate(0.5f);
    return colour.average() * 4.0f * PI * r * r;
}

float SphereShape::estimate(const Pos& centre, float t, const Pos& q, const Dir& m) const {
    Dir u;
    float dist, cr;
    // The caller supplies the centre, while the radius is read at time t, so both should belong to
    // the same time.
    if (!LightMath::towardCentre(centre, q, m, u, dist, cr)) return 0.0f;
    const float cl = std::fmax(dot(normalize(q - centre), -u), 0.0f);
    const float r = sphere.radius.evaluate(t);
    return colour.average() * 4.0f * PI * r * r * cr * cl / (dist * dist);
}

WideRGB SphereShape::emitPoint(float t, Vector2 u, Pos& x, Dir& normal, float& areaPdf) const {
    const Pos c = sphere.centre.evaluate(t);
    const float r = sphere.radius.evaluate(t);
    float sp, cp;
    LightMath::sinCos(TWO_PI * u.y, sp, cp);
    const Dir d = unitFromHeight(u.x, sp, cp);
    x = c + d * r;
    normal = normalize(x - c);
    // Density per unit area, unlike the solid-angle densities that sample and evalHit work with.
    areaPdf = 1.0f / (4.0f * PI * r * r);
    return colour;
}

WideRGB SphereShape::evalEmissionPoint(float t, const Pos& x, Dir& normal, float& areaPdf) const {
    const float r = sphere.radius.evaluate(t);
    normal = normalize(x - sphere.centre.evaluate(t));
    areaPdf = 1.0f / (4.0f * PI * r * r);
    return colour;
}

void SphereShape::sampleUniform(const Pos& c, float r, const Pos& receiver, const Vector2* random, int count,
                                Pos* points, WideRGB* values, Dir* normals) const {
    // These stack arrays bound the batch: count must not exceed MAX_LIGHT_BATCH.
    float sines[MAX_LIGHT_BATCH], cosines[MAX_LIGHT_BATCH];
    LightMath::sinCosTwoPi(random, count, sines, cosines);
    const float invArea = 1.0f / (4.0f * PI * r * r);
    for (int i = 0; i < count; ++i) {
        const Dir d = unitFromHeight(random[i].x, sines[i], cosines[i]);
        const Pos x = c + d * r;
        // Taken from the rounded point by the same expression as in evalHit, so both feed
        // areaDensity the same normal.
        const Dir n = normalize(x - c);
        points[i] = x;
        normals[i] = n;
        values[i] = LightMath::lightValue(colour, areaDensity(x, n, receiver, invArea));
    }
}

void UniformAreaSampler<TransformedSphere>::sample(float t, const Pos& receiver, const Vector2* random, int count,
                                                   Pos* points, WideRGB* values, Dir* normals) const {
    sampleUniform(sphere.centre.evaluate(t), sphere.radius.evaluate(t), receiver, random, count, points, values,
                  normals);
}

WideRGB UniformAreaSampler<TransformedSphere>::evalHit(float t, const Pos& x, const Pos& viewer, Dir& normal) const {
    const float r = sphere.radius.evaluate(t);
    normal = normalize(x - sphere.centre.evaluate(t));
    return LightMath::lightValue(colour, areaDensity(x, normal, viewer, 1.0f / (4.0f * PI * r * r)));
}

namespace {

// The cone the sphere subtends at a receiver; solidAngle 0 when the receiver is inside.
struct Cone {
    float dist;
    float cosMax;
    float solidAngle;
};

NUVELA_FORCEINLINE Cone coneAt(const Pos& c, float r, const Pos& q) {
    Cone cone;
    cone.dist = (c - q).length();
    // Tested before the division, since a ratio above 1 has no tangent cone. A receiver exactly on
    // the surface passes and gets a half space, 2 pi.
    if (r > cone.dist) {
        cone.cosMax = 1.0f;
        cone.solidAngle = 0.0f;
        return cone;
    }
    // The ratio is the sine of the half angle: radius 1 at distance 2 gives 0.5, cosMax 0.866 and
    // solid angle 2 pi * 0.134 = 0.84.
    const float ratio = r / cone.dist;
    cone.cosMax = std::sqrt(std::fmax(0.0f, 1.0f - ratio * ratio));
    cone.solidAngle = TWO_PI * (1.0f - cone.cosMax);
    return cone;
}

// Below this solid angle 1 - cosMax is under about 27 float steps near 1, too coarse to spread
// directions over or to divide by.
constexpr float MIN_CONE = 1e-5f;

} // namespace

void ProjectionSphereSampler::sample(float t, const Pos& q, const Vector2* random, int count, Pos* points,
                                     WideRGB* values, Dir* normals) const {
    const Pos c = sphere.centre.evaluate(t);
    const float r = sphere.radius.evaluate(t);
    const Cone cone = coneAt(c, r, q);
    if (r > cone.dist) {
        for (int i = 0; i < count; ++i) {
            points[i] = Pos::ZERO;
            normals[i] = Dir::UNIT_X;
            values[i] = WideRGB::BLACK;
        }
        return;
    }
    if (cone.solidAngle < MIN_CONE) {
        sampleUniform(c, r, q, random, count, points, values, normals);
        return;
    }
    const Dir toCentre = c - q;
    const Dir w = normalize(toCentre / cone.dist);
    // Switches the helper axis when w is nearly along z, where the cross product would shrink
    // towards zero and leave the basis undefined.
    const Dir a = std::fabs(w.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    const Dir wa = cross(w, a);
    const Dir b2 = normalize(wa);
    const Dir b1 = normalize(cross(wa, w));
    const float span = 1.0f - cone.cosMax;
    // Squared length of the tangent from q to the sphere, the constant term of the ray-sphere
    // equation solved below.
    const float closest = toCentre.lengthSquared() - r * r;
    const WideRGB value = LightMath::lightValue(colour, 1.0f / cone.solidAngle);
    float sines[MAX_LIGHT_BATCH], cosines[MAX_LIGHT_BATCH];
    LightMath::sinCosTwoPi(random, count, sines, cosines);
    for (int i = 0; i < count; ++i) {
        // Uniform in cosine is uniform in solid angle, hence one shared value for the batch: 0
        // gives the axis and 1 the rim.
        const float cosTheta = 1.0f - random[i].x * span;
        const float sinTheta = std::sqrt(std::fmax(0.0f, 1.0f - cosTheta * cosTheta));
        const Dir e = b1 * (sinTheta * cosines[i]) + b2 * (sinTheta * sines[i]) + w * cosTheta;
        const float k = dot(e, toCentre);
        // With radius 1 at distance 2, closest is 3: on the axis k = 2 and disc = 1, so the near
        // hit is at 1. At the rim k² is also 3, and rounding may push disc below zero; the clamp
        // then keeps the tangent point.
        float disc = k * k - closest;
        disc = disc > 0.0f ? disc : 0.0f;
        const Pos x = q + e * (k - std::sqrt(disc));
        points[i] = x;
        normals[i] = normalize(x - c);
        values[i] = value;
    }
}

WideRGB ProjectionSphereSampler::evalHit(float t, const Pos& x, const Pos& viewer, Dir& normal) const {
    const Pos c = sphere.centre.evaluate(t);
    const float r = sphere.radius.evaluate(t);
    normal = normalize(x - c);
    const Cone cone = coneAt(c, r, viewer);
    // Follows the branches of sample in the same order: black inside, area density for a tiny
    // cone, otherwise the constant cone density.
    if (r > cone.dist) return WideRGB::BLACK;
    if (cone.solidAngle < MIN_CONE) return LightMath::lightValue(colour, areaDensity(x, normal, viewer, 1.0f / (4.0f * PI * r * r)));
    return LightMath::lightValue(colour, 1.0f / cone.solidAngle);
}

} // namespace Nuvela
