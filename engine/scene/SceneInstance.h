#pragma once
#include <cstdint>
#include <memory>

#include "base/Stack.h"
#include "math/AffineTm.h"
#include "scene/AnimatedValue.h"
#include "scene/IScene.h"

namespace Nuvela {

class GeometryGroup;
struct PortalTriangle;

// A placement of a geometry group in the world, with its own transform keys and materials.
class SceneInstance : public IInstance {
public:
    std::int32_t id;
    // No transform keys and the identity at mid-shutter: object space is world space.
    bool placedAsIs = false;
    // World-to-object: the inverse of each given key when at least two were given, otherwise
    // no keys; the constant value is the inverse of midTransform in either case.
    AnimatedValue<AffineTm> inverseKeys;
    // Object-to-world at mid-shutter (its inverse is midInverse()).
    AffineTm midTransform;
    // Every pointer passed in an InstanceMaterial (null included), sorted and each once; used to
    // collect resources. A flat set: an instance holds very few.
    Stack<IMaterial*> materialSet;
    // The group that placed it (its material list changes with this instance's); may be null.
    GeometryGroup* group = nullptr;
    // Filled by the lighting preparation: entry i is the light of the primitive whose light
    // index is i, or null; not owned.
    Stack<Polymorphic*> primitiveLights;
    // Filled by the lighting preparation: entry i belongs to the primitive whose portal index is i.
    Stack<PortalTriangle*> portals;
    Stack<MaterialSlot> materialSlots;
    std::unique_ptr<Abstract::InstanceData> instanceData;
    std::uint64_t nodeHandle;

    SceneInstance(const AnimatedValue<AffineTm>& transform, std::uint64_t nodeHandle, Abstract::InstanceData* data,
                  std::int32_t id);
    ~SceneInstance() override;
    SceneInstance(const SceneInstance&) = delete;
    SceneInstance& operator=(const SceneInstance&) = delete;

    std::uint32_t addMaterial(const InstanceMaterial& material) override;
    void clearMaterials() override;
    std::uint32_t getMaterialCount() const override { return static_cast<std::uint32_t>(materialSlots.size()); }
    Abstract::InstanceData* getInstanceData() const override { return instanceData.get(); }

    bool hasKeys() const { return inverseKeys.hasKeys(); }
    // World-to-object at mid-shutter.
    const AffineTm& midInverse() const { return inverseKeys.value; }
    // The material of a slot for a ray kind (element slot x 4 + kind of the flat table).
    Abstract::Material* getMaterial(int slot, int rayType) const { return materialSlots[slot].materials[rayType]; }
    // World-to-object at shutter time t.
    AffineTm worldToObject(float t) const { return inverseKeys.evaluate(t); }
    // Object-to-world at shutter time t: the inverse of the blended keys, or midTransform.
    AffineTm objectToWorld(float t) const { return hasKeys() ? inverseKeys.evaluate(t).inverse() : midTransform; }
};

} // namespace Nuvela
