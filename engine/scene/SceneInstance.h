#pragma once
#include <cstdint>
#include <memory>

#include "base/SmallVector.h"
#include "base/Stack.h"
#include "math/AffineTm.h"
#include "scene/AnimatedValue.h"
#include "scene/IScene.h"

namespace Nuvela {

class GeometryGroup;
struct PortalTriangle;

// World-to-object transform keys read as an AnimatedValue, laid out without its padding.
struct InstanceKeys {
    // The constant value: the inverse of the mid-shutter transform.
    AffineTm value;
    // No keys, or n >= 2 keys, key i at shutter time i / (n - 1) (a single key stands for a
    // constant).
    FixedArray<AffineTm> keys;

    int keyCount() const { return keys.size(); }
    bool hasKeys() const { return !keys.empty(); }
    // The transform at shutter time t in [0, 1].
    AffineTm evaluate(float t) const {
        const int n = keys.size();
        if (n == 0) return value;
        if (n == 1) return keys[0];
        const KeyBlend kb = locateKey(n, t);
        return blendKeys(keys[kb.index], keys[kb.index + 1], kb.fraction);
    }
};

// The distinct material pointers of an instance, ascending by address: up to two (a node's
// material and the null of its absent overrides) held in place, more on the heap.
class InstanceMaterialSet {
public:
    InstanceMaterialSet() = default;
    InstanceMaterialSet(const InstanceMaterialSet&) = delete;
    InstanceMaterialSet& operator=(const InstanceMaterialSet&) = delete;

    IMaterial* const* begin() const { return materials_.begin(); }
    IMaterial* const* end() const { return materials_.end(); }
    int size() const { return materials_.size(); }
    // Adds the pointer unless it is held.
    void insert(IMaterial* material);
    void clear() { materials_.clear(); }

private:
    SmallVector<IMaterial*, 2> materials_;
};

// The lighting preparation's entries of one instance.
struct InstanceLightSlots {
    // Entry i is the light of the primitive whose light index is i, or null; not owned.
    Stack<Polymorphic*> primitiveLights;
    // Entry i belongs to the primitive whose portal index is i.
    Stack<PortalTriangle*> portals;
};

// A placement of a geometry group in the world, with its own transform keys and materials.
class SceneInstance : public IInstance {
public:
    std::int32_t id;
    // No transform keys and the identity at mid-shutter: object space is world space.
    bool placedAsIs = false;
    // World-to-object: the inverse of each given key when at least two were given, otherwise
    // no keys; the constant value is the inverse of midTransform in either case.
    InstanceKeys inverseKeys;
    // Object-to-world at mid-shutter (its inverse is midInverse()).
    AffineTm midTransform;
    // Every pointer passed in an InstanceMaterial (null included), each once; used to collect
    // resources.
    InstanceMaterialSet materialSet;
    // The group that placed it (its material list changes with this instance's); may be null.
    GeometryGroup* group = nullptr;
    // Made by the lighting preparation for the instances of a group with emitting or portal
    // primitives; null for the others.
    std::unique_ptr<InstanceLightSlots> lightSlots;
    Stack<MaterialSlot> materialSlots;
    std::unique_ptr<Abstract::InstanceData> instanceData;
    std::uint64_t nodeHandle;
    std::uint64_t nodeOrder = 0;

    SceneInstance(const AnimatedValue<AffineTm>& transform, std::uint64_t nodeHandle, Abstract::InstanceData* data,
                  std::int32_t id);
    ~SceneInstance() override;
    SceneInstance(const SceneInstance&) = delete;
    SceneInstance& operator=(const SceneInstance&) = delete;

    std::uint32_t addMaterial(const InstanceMaterial& material) override;
    void clearMaterials() override;
    void setNodeOrder(std::uint64_t order) override { nodeOrder = order; }
    std::uint32_t getMaterialCount() const override { return static_cast<std::uint32_t>(materialSlots.size()); }
    Abstract::InstanceData* getInstanceData() const override { return instanceData.get(); }

    // The lighting preparation's entries, made on first use.
    InstanceLightSlots& filledLightSlots() {
        if (!lightSlots) lightSlots = std::make_unique<InstanceLightSlots>();
        return *lightSlots;
    }
    int primitiveLightCount() const { return lightSlots ? lightSlots->primitiveLights.size() : 0; }
    Polymorphic* primitiveLight(int index) const { return lightSlots->primitiveLights[index]; }
    int portalCount() const { return lightSlots ? lightSlots->portals.size() : 0; }
    PortalTriangle* portal(int index) const { return lightSlots->portals[index]; }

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
static_assert(sizeof(SceneInstance) == 208, "a scene holds one for every placement: kept from growing");

} // namespace Nuvela
