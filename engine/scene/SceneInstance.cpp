/*
 * Builds a placed instance from its transform and keeps its material slots. Transforms are
 * inverted once at construction, so lookups by time only blend world-to-object keys. Materials are
 * held twice: resolved per ray kind in the slots, and as raw pointers in a set that the scene's
 * resource collection relies on. Changes to either are reported to the owning group when there is
 * one.
 */
#include "scene/SceneInstance.h"

#include <algorithm>
#include <functional>

#include "scene/GeometryGroup.h"
#include "scene/materials/Material.h"

namespace Nuvela {

MaterialSlot InstanceMaterial::resolve(const InstanceMaterial& record) {
    auto* main = dynamic_cast<Abstract::Material*>(record.main);
    auto* reflect = dynamic_cast<Abstract::Material*>(record.reflectOverride);
    auto* refract = dynamic_cast<Abstract::Material*>(record.refractOverride);
    auto* direct = dynamic_cast<Abstract::Material*>(record.directOverride);
    MaterialSlot slot{{main, reflect ? reflect : main, refract ? refract : main, direct ? direct : main}};
    // Visibility is applied after the fallback to main, so a hidden kind stays null: with only
    // main given and visible {1, 0, 1, 1}, the slot becomes {main, null, main, main}.
    for (int k = 0; k < 4; ++k)
        if (record.visible[k] == 0) slot.materials[k] = nullptr;
    return slot;
}

void InstanceMaterialSet::insert(IMaterial* material) {
    IMaterial* const* at = std::lower_bound(materials_.begin(), materials_.end(), material, std::less<IMaterial*>());
    if (at == materials_.end() || *at != material) materials_.insert(at, material);
}

SceneInstance::SceneInstance(const AnimatedValue<AffineTm>& transform, std::uint64_t handle, Abstract::InstanceData* data,
                             std::int32_t instanceId)
    : id(instanceId), nodeHandle(handle) {
    int n = transform.keyCount();
    // A single key is folded into the constant here, and inverseKeys.keys stays empty.
    midTransform = n > 0 ? transform.evaluate(0.5f) : transform.value;
    inverseKeys.value = midTransform.inverse();
    if (n >= 2) {
        inverseKeys.keys.resize(n);
        for (int i = 0; i < n; ++i) inverseKeys.keys[i] = transform.keys[i].inverse();
    } else {
        placedAsIs = midTransform == AffineTm::IDENTITY && inverseKeys.value == AffineTm::IDENTITY;
    }
    // Taken last: a failure above leaves the host's data with the host.
    instanceData.reset(data);
}

SceneInstance::~SceneInstance() = default;

std::uint32_t SceneInstance::addMaterial(const InstanceMaterial& material) {
    MaterialSlot slot = InstanceMaterial::resolve(material);
    if (group) group->materialsChanged();
    for (IMaterial* m : {material.main, material.directOverride, material.reflectOverride, material.refractOverride})
        materialSet.insert(m);
    // Capacity grows 0, 1, 2, 4, 8: doubling alone would never leave 0.
    if (materialSlots.size() == materialSlots.capacity()) {
        int capacity = materialSlots.capacity();
        materialSlots.reallocate(capacity * 2 > capacity + 1 ? capacity * 2 : capacity + 1);
    }
    materialSlots.push(slot);
    return static_cast<std::uint32_t>(materialSlots.size() - 1);
}

void SceneInstance::clearMaterials() {
    if (group) {
        group->materialsChanged();
        group->materialsEdited = true;
        // Handed over before the set is cleared: the group's list keeps these materials referenced
        // until the scene's next flush decides whether to delete them.
        group->droppedMaterials.insert(materialSet.begin(), materialSet.end());
    }
    materialSet.clear();
    // Slot indices returned by addMaterial earlier are void from here; numbering restarts at 0.
    materialSlots.resize(0);
}

} // namespace Nuvela
