#pragma once
#include <cstdint>

#include "math/AffineTm.h"
#include "math/BsdfComponents.h"
#include "math/Matrix33.h"
#include "math/Pos.h"
#include "math/Rgb.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"
#include "sampling/Random.h"
#include "scene/IShadeContext.h"
#include "scene/AnimatedValue.h"
#include "scene/Ray.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;
class DisplacedTriangleData;
class Sun;
namespace Abstract {
class Camera;
class Material;
class Primitive;
class InstanceData;
} // namespace Abstract

// The shading point handed to a displacement map: a point of the source triangle being
// tessellated, given by barycentric weights on the record. Geometric answers are taken at
// mid-shutter; questions that only a ray hit can answer get neutral values. The answers that
// need an instance use the group's first one, and neutral values when the group has none.
class DisplacementContext : public IShadeContext {
public:
    static constexpr std::uint32_t SEED = 12345;

    mutable MultiplyWithCarryRandom random{SEED};
    const GeometryGroup* group = nullptr;
    const DisplacedTriangleData* record = nullptr;
    // Weights of corners 0, 1 and 2 (w = 1 - u - v); the fourth is not read.
    float barycentrics[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Pos cameraOrigin{Pos::ZERO};
    const Abstract::Camera* camera = nullptr;

    DisplacementContext() = default;
    DisplacementContext(const Abstract::Camera* camera_, const Pos& cameraOrigin_)
        : cameraOrigin(cameraOrigin_), camera(camera_) {}

    // Points the context at a record of a group; caches the record's mid-shutter corners.
    // Call again after changing the record.
    void setRecord(const GeometryGroup* group, const DisplacedTriangleData* record);
    void setBarycentrics(float u, float v) {
        barycentrics[0] = u;
        barycentrics[1] = v;
        barycentrics[2] = 1.0f - u - v;
    }

    std::int32_t getContextFlags() const override { return SURFACE_CONTEXT; }
    RayType getRayType() const override { return RAY_OTHER; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override;
    Dir getGeometricNormal() const override;
    Ray getRay() const override;
    void evalBsdf(const Dir& direction, BsdfComponents& value, float& pdf) const override;
    Pos getPosition() const override;
    float getSampleMultiplier() const override { return 1.0f; }
    float getRandom() const override;
    Vector2 getRandom2D() const override;
    WideRGB shadowTransmission(const Pos& target, RayType kind) const override { return WideRGB::BLACK; }
    std::int32_t getDepth() const override { return 0; }
    Pos getBarycentrics() const override { return Pos(barycentrics[0], barycentrics[1], barycentrics[2]); }
    Dir getUvwDerivative(std::int32_t channel) const override { return Dir::ZERO; }
    // Without mapping channels: the barycentric weights.
    Pos getMapCoords(std::int32_t channel) const override;
    float getIor() const override { return 1.52f; }
    Abstract::Primitive* getPrimitive() const override { return nullptr; }
    std::int32_t getPrimitiveIndex() const override;
    Vector2 getScreenPos() const override;
    Abstract::InstanceData* getInstanceInfo() const override;
    // The mid-shutter corners and the channel's corner coordinates (without channels, the
    // corners' barycentric weights); always true.
    bool getBumpBasis(std::int32_t channel, Pos corners[3], Pos mapCoords[3]) const override;
    Matrix33 getTangentFrame(std::int32_t channel) const override;
    float getFootprint(float scale) const override;
    AffineTm getWorldToObjectTm() const override;
    AffineTm getObjectToWorldTm() const override;
    Abstract::Material* getMaterial() const override;
    std::uint64_t getNode() const override;
    Box getObjectBox() const override;
    // 0 on an axis where the box has no extent.
    Pos getBoxCoords() const override;
    Vector2 projectToScreen(const Pos& point) const override;
    Rgb applyColorMapping(const Rgb& colour) const override { return colour; }
    Rgb inverseColorMapping(const Rgb& colour) const override { return colour; }
    Rgb inverseColorMappingContrast(const Rgb& colour) const override { return colour; }
    Box getSceneBox() const override { return {Pos(-100.0f, -100.0f, -100.0f), Pos(100.0f, 100.0f, 100.0f)}; }
    const Sun& getSun() const override;

private:
    const SceneInstance* firstInstance() const;

    // Mid-shutter corner positions and normals of the record.
    Pos corner_[3] = {Pos::ZERO, Pos::ZERO, Pos::ZERO};
    Dir cornerNormal_[3] = {Dir::UNIT_Z, Dir::UNIT_Z, Dir::UNIT_Z};
};

// The value of a keyed quantity at mid-shutter: keys blended at (n - 1) x 0.5, else the constant.
template <class T>
inline T midShutter(const AnimatedValue<T>& value) {
    return value.evaluate(0.5f);
}

} // namespace Nuvela
