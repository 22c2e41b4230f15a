#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "base/Stack.h"
#include "math/Pos.h"
#include "scene/IScene.h"
#include "scene/ResourceCollection.h"
#include "scene/primitives/Box.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

class Scene;
class SceneInstance;

// A set of shared vertex, normal and mapping arrays with the primitives built over them, and
// the instances that place it in the world.
class GeometryGroup : public IGeometryGroup {
public:
    // Size of the largest block of primitive storage; a group's blocks double from
    // FIRST_CHUNK_SIZE up to it, so that a group of a few primitives holds a few KiB.
    static constexpr int CHUNK_SIZE = 262144;
    static constexpr int FIRST_CHUNK_SIZE = 1024;

    Scene* scene;
    // Copies of the displaced-triangle records waiting for the displacement pass.
    Stack<DisplacedTriangleData> displacedQueue;
    // Every primitive in order of addition; the objects live in chunks.
    Stack<Abstract::Primitive*> primitives;
    Stack<SceneInstance*> instances;
    Stack<Pos> vertices;
    Stack<Dir> normals;
    Stack<Pos> mapCoords;
    Stack<int> mapIndices;
    Stack<char*> chunks;
    std::int32_t chunkOffset = 0;
    // Bytes of the last block of chunks.
    std::int32_t chunkCapacity = 0;
    // Union of the primitives' bounds over the shutter interval, written by the preparation.
    Pos primitiveBoxMin;
    Pos primitiveBoxMax;
    // World box of the group's instances, written by the preparation.
    Pos instanceBoxMin;
    Pos instanceBoxMax;
    // Per material slot: 1 when every instance's four materials of the slot exist and are
    // shadow-opaque; written by the preparation.
    Stack<char> shadowOpaqueSlots;
    std::int32_t id;
    bool dirty = true;
    // The instances' materials were given again (SceneInstance::clearMaterials) while the
    // geometry stayed; cleared with dirty once the render has prepared the geometry.
    bool materialsEdited = false;
    // Some instance's light or portal slots were filled by a lighting preparation.
    bool lightSlotsFilled = false;
    // Materials the instances no longer hold; released by the scene when nothing refers to them.
    std::set<IMaterial*> droppedMaterials;

    GeometryGroup(Scene* scene, std::int32_t id);
    ~GeometryGroup() override;
    GeometryGroup(const GeometryGroup&) = delete;
    GeometryGroup& operator=(const GeometryGroup&) = delete;

    Stack<Pos>& getVertices() override { return vertices; }
    Stack<Dir>& getNormals() override { return normals; }
    Stack<Pos>& getMapCoords() override { return mapCoords; }
    Stack<int>& getMapIndices() override { return mapIndices; }
    void invalidate() override { dirty = true; }
    bool isDirty() const override { return dirty; }
    Abstract::Primitive* addPrimitive(const Abstract::PrimitiveData& record) override;
    int getPrimitiveCount() const override { return primitives.size(); }
    void clearPrimitives() override;
    IInstance* createInstance(const AnimatedValue<AffineTm>& transform, std::uint64_t nodeHandle,
                              Abstract::InstanceData* instanceData) override;
    IInstance* getInstance(int index) override;
    int getInstanceCount() const override { return instances.size(); }
    void clearInstances() override;

    // For every instance and every pointer of its material set: collectResourceTree.
    void collectMaterials(ResourceSet& set) const;
    // The distinct pointers of the instances' material sets (null included), in the order of
    // the instances and their sets; kept until an instance or a material slot changes.
    const std::vector<IMaterial*>& instanceMaterials() const;
    void materialsChanged() { instanceMaterialsValid_ = false; }

    Box getPrimitiveBox() const { return {primitiveBoxMin, primitiveBoxMax}; }
    Box getInstanceBox() const { return {instanceBoxMin, instanceBoxMax}; }

private:
    mutable std::vector<IMaterial*> instanceMaterials_;
    mutable bool instanceMaterialsValid_ = false;

    // Storage for one primitive of the given size and alignment (a new block when needed).
    void* placePrimitive(std::size_t size, std::size_t alignment);
    template <class P, class R>
    Abstract::Primitive* construct(const R& record);
    void destroyPrimitives();
};

} // namespace Nuvela
