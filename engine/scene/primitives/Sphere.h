#pragma once
#include "scene/primitives/Primitive.h"

namespace Nuvela {

// World-space copy of a sphere for the lights, keyed like the instance's transform.
class TransformedSphere : public Abstract::TransformedPrimitive {
public:
    AnimatedValue<Pos> centre;
    AnimatedValue<float> radius;
};

// The sphere of radius 1 around the group's origin.
class Sphere final : public Abstract::Primitive {
public:
    explicit Sphere(const SphereData& record) : Abstract::Primitive(record) {}

    Box getBounds(const GeometryGroup& group, float t0, float t1) const override;
    float getIntersectionCost() const override { return 0.3f; }
    bool intersect(float time, const RaySpan& ray, const GeometryGroup& group, HitRecord& hit) const override;
    void fillHit(float time, const GeometryGroup& group, HitRecord& hit) const override;
    Abstract::TransformedPrimitive* instantiate(const GeometryGroup& group, const SceneInstance& instance) const override;
    Abstract::Crossings crossings() const override { return Abstract::Crossings::TWO; }
};

} // namespace Nuvela
