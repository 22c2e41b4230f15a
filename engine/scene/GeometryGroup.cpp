/*
 * Stores a group's primitives and instances for the scene and tracks which of its derived data is
 * out of date. Primitives are built in place inside growing memory blocks, so their destructors
 * are called by hand before the blocks are freed, while instances are separate heap objects that
 * the group deletes. Adding or clearing either one sets the dirty flag, which makes the next
 * preparation recompute the group's boxes and shadow flags. The list of distinct instance
 * materials is cached apart from that and rebuilt on demand.
 */
#include "scene/GeometryGroup.h"

#include <algorithm>
#include <new>
#include <set>
#include <unordered_set>

#include "base/Exception.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/materials/Material.h"
#include "scene/primitives/Sphere.h"
#include "scene/primitives/Triangle.h"
#include "scene/primitives/VolumeFractal.h"

namespace Nuvela {

GeometryGroup::GeometryGroup(Scene* owner, std::int32_t groupId)
    : scene(owner), primitiveBoxMin(Box::empty().min), primitiveBoxMax(Box::empty().max),
      instanceBoxMin(Box::empty().min), instanceBoxMax(Box::empty().max), id(groupId) {}

GeometryGroup::~GeometryGroup() {
    for (SceneInstance* instance : instances) delete instance;
    destroyPrimitives();
}

void* GeometryGroup::placePrimitive(std::size_t size, std::size_t alignment) {
    // Rounds the offset up to the alignment, a power of two: offset 100 with alignment 16 gives
    // 115 & ~15 = 112.
    std::size_t offset = (static_cast<std::size_t>(chunkOffset) + alignment - 1) & ~(alignment - 1);
    if (chunks.empty() || offset + size > static_cast<std::size_t>(chunkCapacity)) {
        // Capacities run 1024, 2048, 4096 and so on up to CHUNK_SIZE; a primitive larger than the
        // next step doubles it further, and the size assertion in construct keeps that within
        // CHUNK_SIZE.
        std::size_t capacity = chunks.empty() ? FIRST_CHUNK_SIZE : std::min(2 * static_cast<std::size_t>(chunkCapacity), std::size_t(CHUNK_SIZE));
        while (capacity < size) capacity *= 2;
        chunks.reserve(chunks.size() + 1);
        char* block = static_cast<char*>(nuvelaMalloc(capacity));
        chunks.push(block);
        chunkCapacity = static_cast<std::int32_t>(capacity);
        chunkOffset = 0;
        offset = 0;
    }
    return chunks.last() + offset;
}

template <class P, class R>
Abstract::Primitive* GeometryGroup::construct(const R& record) {
    static_assert(sizeof(P) <= CHUNK_SIZE);
    constexpr std::size_t alignment = alignof(P) > 8 ? alignof(P) : 8;
    // Room for the pointer is made before the object exists, so that a failed growth cannot leave
    // a built primitive that the list doesn't know.
    primitives.reserve(primitives.size() + 1);
    void* where = placePrimitive(sizeof(P), alignment);
    P* primitive = new (where) P(record);
    // placePrimitive does not advance the offset; it moves only here, after the constructor has
    // returned, so a constructor that throws leaves the space free for the next primitive.
    chunkOffset = static_cast<std::int32_t>(static_cast<char*>(where) - chunks.last()) + static_cast<std::int32_t>(sizeof(P));
    primitives.push(primitive);
    return primitive;
}

Abstract::Primitive* GeometryGroup::addPrimitive(const Abstract::PrimitiveData& record) {
    dirty = true;
    if (auto* triangle = dynamic_cast<const TriangleData*>(&record)) {
        // Keys on the normal indices alone select the animated class.
        if (triangle->normalIndices.keyCount() != 0) return construct<AnimatedTriangle>(*triangle);
        return construct<Triangle>(*triangle);
    }
    if (auto* displaced = dynamic_cast<const DisplacedTriangleData*>(&record)) {
        // Nothing is built yet, so the primitive count does not change.
        displacedQueue.push(*displaced);
        return nullptr;
    }
    if (auto* sphere = dynamic_cast<const SphereData*>(&record)) return construct<Sphere>(*sphere);
    if (auto* fractal = dynamic_cast<const VolumeFractalData*>(&record)) return construct<VolumeFractal>(*fractal);
    NUVELA_STOP("scene/SceneGeometry", 59);
}

// Leaves the pointers in primitives dangling; a caller that keeps the group alive must empty that
// list, as clearPrimitives does.
void GeometryGroup::destroyPrimitives() {
    for (Abstract::Primitive* primitive : primitives) primitive->~Primitive();
    for (char* block : chunks) nuvelaFree(block);
    chunks.reallocate(0);
    chunks.resize(0);
    chunkOffset = 0;
    chunkCapacity = 0;
}

void GeometryGroup::clearPrimitives() {
    dirty = true;
    destroyPrimitives();
    primitives.resize(0);
}

IInstance* GeometryGroup::createInstance(const AnimatedValue<AffineTm>& transform, std::uint64_t nodeHandle,
                                         Abstract::InstanceData* instanceData) {
    dirty = true;
    instances.reserve(instances.size() + 1);
    auto* instance = new SceneInstance(transform, nodeHandle, instanceData, scene->instanceCounter);
    instance->group = this;
    instanceMaterialsValid_ = false;
    // Raised only once the constructor has succeeded, so a failed creation uses up no number.
    ++scene->instanceCounter;
    instances.push(instance);
    return instance;
}

IInstance* GeometryGroup::getInstance(int index) { return instances[index]; }

void GeometryGroup::clearInstances() {
    dirty = true;
    for (SceneInstance* instance : instances) delete instance;
    instances.reallocate(0);
    instances.resize(0);
    instanceMaterialsValid_ = false;
}

void GeometryGroup::collectMaterials(ResourceSet& set) const {
    for (IMaterial* material : instanceMaterials()) collectResourceTree(dynamic_cast<Abstract::Material*>(material), set);
}

const std::vector<IMaterial*>& GeometryGroup::instanceMaterials() const {
    if (instanceMaterialsValid_) return instanceMaterials_;
    instanceMaterials_.clear();
    // Most instances of a group share their few materials: the last set seen is skipped whole.
    const InstanceMaterialSet* last = nullptr;
    std::unordered_set<IMaterial*> seen;
    for (const SceneInstance* instance : instances) {
        const InstanceMaterialSet& set = instance->materialSet;
        // Compares with the last walked set only: for sets A, A, B, A the second is skipped, while
        // the fourth is walked again and adds nothing because seen already holds its materials.
        if (last && std::equal(last->begin(), last->end(), set.begin(), set.end())) continue;
        last = &instance->materialSet;
        for (IMaterial* material : instance->materialSet)
            if (seen.insert(material).second) instanceMaterials_.push_back(material);
    }
    instanceMaterialsValid_ = true;
    return instanceMaterials_;
}

} // namespace Nuvela
