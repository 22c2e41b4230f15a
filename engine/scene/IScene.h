#pragma once
#include <cstdint>

#include "base/Object.h"
#include "base/Stack.h"
#include "math/AffineTm.h"
#include "math/Pos.h"
#include "scene/AnimatedValue.h"
#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

class IMaterial;
class Sun;
class CameraParams;
namespace Abstract {
class Material;
class LightShader;
class Primitive;
class PrimitiveData;

// The host's per-instance data, handed back by the shading point; the core never looks inside.
class InstanceData : public Polymorphic {};
} // namespace Abstract

// One material slot of an instance: the material per ray kind (RayType order). A null entry
// makes the primitives of the slot invisible to rays of that kind.
struct MaterialSlot {
    Abstract::Material* materials[4];

    Abstract::Material* operator[](int rayType) const { return materials[rayType]; }
};

// The materials the host gives one slot of an instance.
struct InstanceMaterial {
    // For ray kind 0 and every kind without an override.
    IMaterial* main = nullptr;
    IMaterial* reflectOverride = nullptr;
    IMaterial* refractOverride = nullptr;
    IMaterial* directOverride = nullptr;
    // Per ray kind 0 to 3; 0 makes the resolved entry of that kind null.
    std::uint8_t visible[4] = {1, 1, 1, 1};

    // The slot: each pointer converted by run-time type, overrides falling back to main,
    // hidden kinds null.
    static MaterialSlot resolve(const InstanceMaterial& record);
};

class IInstance : public Polymorphic {
public:
    // Appends a slot and returns its index (the slot count before the call).
    virtual std::uint32_t addMaterial(const InstanceMaterial& material) = 0;
    virtual std::uint32_t getMaterialCount() const = 0;
    virtual Abstract::InstanceData* getInstanceData() const = 0;
    // Drops every slot, to be given again with addMaterial: the materials change, the geometry
    // does not (the group is not dirty). The materials dropped that nothing else refers to go
    // before the next render.
    virtual void clearMaterials() = 0;
    // The node's place in the host scene, a key fixed for the scene (never an address): lights
    // are listed by it. 0 (the default) sorts first.
    virtual void setNodeOrder(std::uint64_t order) { (void)order; }
};

class IGeometryGroup : public Polymorphic {
public:
    virtual Stack<Pos>& getVertices() = 0;
    virtual Stack<Dir>& getNormals() = 0;
    virtual Stack<Pos>& getMapCoords() = 0;
    virtual Stack<int>& getMapIndices() = 0;
    virtual void invalidate() = 0;
    virtual bool isDirty() const = 0;
    // Builds the primitive of the record; null for a displaced triangle, which is only queued.
    virtual Abstract::Primitive* addPrimitive(const Abstract::PrimitiveData& record) = 0;
    virtual int getPrimitiveCount() const = 0;
    virtual void clearPrimitives() = 0;
    // Transform keys are object to world; the instance owns instanceData from then on.
    virtual IInstance* createInstance(const AnimatedValue<AffineTm>& transform, std::uint64_t nodeHandle,
                                      Abstract::InstanceData* instanceData) = 0;
    virtual IInstance* getInstance(int index) = 0;
    virtual int getInstanceCount() const = 0;
    virtual void clearInstances() = 0;
};

class IScene : public Polymorphic {
public:
    virtual CameraParams& getCamera() = 0;
    virtual Sun& getSun() = 0;
    virtual IGeometryGroup* createGeometryGroup() = 0;
    virtual bool hasGeometryGroup(IGeometryGroup* group) const = 0;
    // Queues the group; it stays counted and reachable until the next flush.
    virtual void deleteGeometryGroup(IGeometryGroup* group) = 0;
    virtual int getGeometryGroupCount() const = 0;
    virtual void addLight(Abstract::LightShader* light) = 0;
    virtual void deleteLight(Abstract::LightShader* light) = 0;
    virtual bool hasLight(Abstract::LightShader* light) const = 0;
    virtual int getLightCount() const = 0;
    virtual void clearLights() = 0;
    virtual void setEnvironment(const ColorOrMap& environment) = 0;
    virtual ColorOrMap getEnvironment() const = 0;
    virtual IMaterial* getGlobalMaterial() const = 0;
    virtual void setGlobalMaterial(IMaterial* material) = 0;
    virtual IGeometryGroup* getGeometryGroup(int index) = 0;
};

} // namespace Nuvela
