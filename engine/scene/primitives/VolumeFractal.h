#pragma once
#include <cstdint>

#include "api/Export.h"
#include "base/Object.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

// A Mandelbulb or Mandelbox rendered as a solid: rays march through the box of +-1.1 and test
// at each sample whether the escape-time iteration stays bounded.
//
// Parameters outside the host's limits are clamped into them when the primitive is built
// (iterations 1-200, raymarchingSteps 10-10000, precisionIterations 1-10, formulaPower 1-999,
// cdgEpsilon 0.001-10, valueAdaptivity 1-100); NaN and infinite floats take the record's
// defaults. With these and the march budget below every query terminates.
class VolumeFractal final : public Abstract::Primitive, public Noncopyable, public Abstract::TransformedPrimitive {
public:
    static constexpr float HALF_EXTENT = 1.1f;
    // Most march iterations (four samples each) of one ray; a ray that would need more reports
    // no hit. The march counts from the box entry; a refined step below single precision there
    // reports the surface at that point, a first step below it no hit.
    static constexpr int MARCH_BUDGET = 1 << 18;

    // Copy of the record with its parameters clamped into their limits.
    VolumeFractalData params;
    // 2.2 / raymarchingSteps.
    float stepLength;
    alignas(16) float invIterations[4];
    // (0.25, 0.5, 0.75, 1) * stepLength.
    alignas(16) float stepOffsets[4];
    // (-1, -0.5, 0.5, 1) * stepLength * cdgEpsilon.
    alignas(16) float gradientOffsets[4];

    explicit VolumeFractal(const VolumeFractalData& record);
    ~VolumeFractal() override = default;

    Box getBounds(const GeometryGroup& group, float t0, float t1) const override;
    float getIntersectionCost() const override { return 999.0f; }
    bool intersect(float time, const RaySpan& ray, const GeometryGroup& group, HitRecord& hit) const override;
    void fillHit(float time, const GeometryGroup& group, HitRecord& hit) const override;
    Abstract::TransformedPrimitive* instantiate(const GeometryGroup&, const SceneInstance&) const override { return nullptr; }
    bool canEmitLight() const override { return false; }
    // One surface a ray, where the march from its origin first changes state.
    Abstract::Crossings crossings() const override { return Abstract::Crossings::ONCE_PER_RAY; }

    // The escape fraction at p: 0 escaped at once, 1 bounded for every iteration (inside).
    float escapeFraction(const Pos& p) const;
    // The intersection and completion without a group (neither uses it).
    bool march(const RaySpan& ray, HitRecord& hit) const;
    void complete(HitRecord& hit) const;
};

// Shoots one ray, in the fractal's own space, at the fractal the record describes; on a hit
// writes the surface position and the estimated unit normal. Leaves both untouched on a miss.
bool intersectVolumeFractal(const VolumeFractalData& record, float time, const Ray& ray, Pos& position,
                                       Dir& normal);

} // namespace Nuvela
