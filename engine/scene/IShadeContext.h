#pragma once
#include <cstdint>

#include "api/Export.h"
#include "base/Object.h"
#include "math/AffineTm.h"
#include "math/BsdfComponents.h"
#include "math/Dir.h"
#include "math/Matrix33.h"
#include "math/Pos.h"
#include "math/Rgb.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"
#include "scene/Ray.h"
#include "scene/materials/maps/RayType.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

class Sun;
namespace Abstract {
class Primitive;
class Material;
class InstanceData;
} // namespace Abstract

// A shading point as materials, maps, lights and shaders see it: 36 operations in slot order.
// Nobody deletes a shading point through this interface. Operations never throw; questions that
// do not apply get neutral answers. Every operation but the first seven has a neutral default
// (the answers of a shading point without a surface), so small implementations stay small.
class NUVELA_API IShadeContext : public Object {
public:
    // Context kinds of getContextFlags.
    static constexpr std::int32_t SURFACE_CONTEXT = 38;
    static constexpr std::int32_t LOOKUP_CONTEXT = 93;

    // 1. SURFACE_CONTEXT when the point lies on a surface, else LOOKUP_CONTEXT.
    virtual std::int32_t getContextFlags() const = 0;
    // 2. Kind of the ray that reached the point.
    virtual RayType getRayType() const = 0;
    // 3. The ray reached the back side (normals turned to face the ray); false without a hit.
    virtual bool isBackfaceHit() const = 0;
    // 4. Shading normal.
    virtual Dir getNormal() const = 0;
    // 5. Geometric normal.
    virtual Dir getGeometricNormal() const = 0;
    // 6. Origin and direction of the ray; by default a ray that arrived at the position
    // against the normal.
    virtual Ray getRay() const { return {getPosition(), -getNormal()}; }
    // 7. The hit material's BSDF for one direction (after BSDF preparation).
    virtual void evalBsdf(const Dir& direction, BsdfComponents& value, float& pdf) const;
    // 8. World position.
    virtual Pos getPosition() const = 0;
    // 9. Weight of the path at this point.
    virtual float getSampleMultiplier() const { return 1.0f; }
    // 10. One random number in [0, 1).
    virtual float getRandom() const { return 0.5f; }
    // 11. A random pair in [0, 1)^2.
    virtual Vector2 getRandom2D() const { return Vector2(0.5f, 0.5f); }
    // 12. Light passing from the position to target, surfaces seen as ray kind `kind`.
    virtual WideRGB shadowTransmission(const Pos& target, RayType kind) const { return WideRGB::WHITE; }
    // 13. Ray depth.
    virtual std::int32_t getDepth() const = 0;
    // 14. (baryU, baryV, 1 - baryU - baryV).
    virtual Pos getBarycentrics() const { return Pos(0.0f, 0.0f, 1.0f, 0.0f); }
    // 15. Sum over the world axes of the absolute rate of change of each mapping coordinate.
    virtual Dir getUvwDerivative(std::int32_t channel) const { return Dir::ZERO; }
    // 16. Mapping coordinates (u, v, w) of a channel.
    virtual Pos getMapCoords(std::int32_t channel) const { return getBarycentrics(); }
    // 17. Index of refraction at the point.
    virtual float getIor() const { return 1.52f; }
    // 18. Hit primitive; null without a surface.
    virtual Abstract::Primitive* getPrimitive() const { return nullptr; }
    // 19. Host face id of the hit primitive.
    virtual std::int32_t getPrimitiveIndex() const { return -1; }
    // 20. Film position of the point.
    virtual Vector2 getScreenPos() const { return projectToScreen(getPosition()); }
    // 21. The host's data of the hit instance.
    virtual Abstract::InstanceData* getInstanceInfo() const { return nullptr; }
    // 22. World corners and channel coordinates of a hit triangle; false (nothing written) else.
    virtual bool getBumpBasis(std::int32_t channel, Pos corners[3], Pos mapCoords[3]) const { return false; }
    // 23. Columns tangent, bitangent, shading normal.
    virtual Matrix33 getTangentFrame(std::int32_t channel) const;
    // 24. World size of the pixel footprint times scale.
    virtual float getFootprint(float scale) const { return 0.0f; }
    // 25, 26. Transforms of the hit instance at the point's time.
    virtual AffineTm getWorldToObjectTm() const { return AffineTm::IDENTITY; }
    virtual AffineTm getObjectToWorldTm() const { return AffineTm::IDENTITY; }
    // 27. Hit material.
    virtual Abstract::Material* getMaterial() const { return nullptr; }
    // 28. Host node handle of the hit instance.
    virtual std::uint64_t getNode() const { return 0; }
    // 29. World box of the hit object.
    virtual Box getObjectBox() const { return {Pos::ZERO, Pos::ZERO}; }
    // 30. Position in the object's box, 0 to 1 inside.
    virtual Pos getBoxCoords() const { return Pos::ZERO; }
    // 31. Film position of a world point.
    virtual Vector2 projectToScreen(const Pos& point) const { return Vector2(0.0f, 0.0f); }
    // 32-34. The render's colour mapping of a linear colour, and its two inverses.
    virtual Rgb applyColorMapping(const Rgb& colour) const { return colour; }
    virtual Rgb inverseColorMapping(const Rgb& colour) const { return colour; }
    virtual Rgb inverseColorMappingContrast(const Rgb& colour) const { return colour; }
    // 35. Box of the scene.
    virtual Box getSceneBox() const { return {Pos(-1.0f, -1.0f, -1.0f, 0.0f), Pos(1.0f, 1.0f, 1.0f, 0.0f)}; }
    // 36. The scene's sun record; a shared default record where there is no scene.
    virtual const Sun& getSun() const;

    // The shared sun record in its default state.
    NUVELA_LOCAL static const Sun& defaultSun();
    // Columns (t, b, n) of the normal frame of a unit normal.
    NUVELA_LOCAL static Matrix33 normalFrame(const Dir& n);
};

} // namespace Nuvela
