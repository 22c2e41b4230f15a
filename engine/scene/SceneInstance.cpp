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
    for (int k = 0; k < 4; ++k)
        if (record.visible[k] == 0) slot.materials[k] = nullptr;
    return slot;
}

void InstanceMaterialSet::insert(IMaterial* material) {
    IMaterial** first = data();
    IMaterial** at = std::lower_bound(first, first + size_, material, std::less<IMaterial*>());
    if (at != first + size_ && *at == material) return;
    const auto index = at - first;
    if (size_ == capacity_) {
        const std::int32_t capacity = 2 * capacity_;
        auto** grown = static_cast<IMaterial**>(nuvelaMalloc(sizeof(IMaterial*) * static_cast<std::uint64_t>(capacity)));
        std::copy(first, first + size_, grown);
        if (capacity_ > IN_PLACE) nuvelaFree(heap_);
        heap_ = grown;
        capacity_ = capacity;
        first = grown;
    }
    std::copy_backward(first + index, first + size_, first + size_ + 1);
    first[index] = material;
    ++size_;
}

void InstanceMaterialSet::clear() {
    if (capacity_ > IN_PLACE) nuvelaFree(heap_);
    capacity_ = IN_PLACE;
    size_ = 0;
    inPlace_[0] = inPlace_[1] = nullptr;
}

SceneInstance::SceneInstance(const AnimatedValue<AffineTm>& transform, std::uint64_t handle, Abstract::InstanceData* data,
                             std::int32_t instanceId)
    : id(instanceId), nodeHandle(handle) {
    int n = transform.keyCount();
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
        group->droppedMaterials.insert(materialSet.begin(), materialSet.end());
    }
    materialSet.clear();
    materialSlots.resize(0);
}

} // namespace Nuvela
