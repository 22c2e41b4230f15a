#pragma once
// Shape samplers of emitting spheres: uniform over the whole surface, or uniform inside the
// cone the sphere subtends at the receiver (only the visible cap is sampled).
#include "scene/lights/LightSampling.h"
#include "scene/primitives/Sphere.h"

namespace Nuvela {

// Data shared by both sphere samplers: the world-space sphere and its emitted colour.
class SphereShape {
public:
    TransformedSphere sphere;
    WideRGB colour;

    SphereShape(const TransformedSphere& source, const WideRGB& emission) : sphere(source), colour(emission) {}

    Pos getCenter() const { return sphere.centre.evaluate(0.5f); }
    float getPower() const;
    float estimate(const Pos& centre, float t, const Pos& q, const Dir& m) const;
    // Emission points are uniform over the surface for both samplers.
    WideRGB emitPoint(float t, Vector2 u, Pos& x, Dir& normal, float& areaPdf) const;
    // The normal is taken from x whether or not x lies on the sphere.
    WideRGB evalEmissionPoint(float t, const Pos& x, Dir& normal, float& areaPdf) const;

protected:
    // Uniform points of the whole surface with the solid-angle density at the receiver.
    void sampleUniform(const Pos& c, float r, const Pos& receiver, const Vector2* random, int count, Pos* points,
                       WideRGB* values, Dir* normals) const;
};

template <>
class UniformAreaSampler<TransformedSphere> : public SphereShape {
public:
    using SphereShape::SphereShape;

    void sample(float t, const Pos& receiver, const Vector2* random, int count, Pos* points, WideRGB* values,
                Dir* normals) const;
    WideRGB evalHit(float t, const Pos& x, const Pos& viewer, Dir& normal) const;
};

class ProjectionSphereSampler : public SphereShape {
public:
    using SphereShape::SphereShape;

    void sample(float t, const Pos& receiver, const Vector2* random, int count, Pos* points, WideRGB* values,
                Dir* normals) const;
    WideRGB evalHit(float t, const Pos& x, const Pos& viewer, Dir& normal) const;
};

} // namespace Nuvela
