#pragma once
#include <memory>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "scene/CameraParams.h"
#include "scene/GeometryGroup.h"
#include "scene/IScene.h"
#include "scene/ResourceCollection.h"
#include "scene/Sun.h"
#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

namespace Abstract {
class Material;
class LightShader;
} // namespace Abstract

// Orders groups by address; also finds a group by an interface pointer that may be stale,
// without converting that pointer to the group type.
struct GroupAddressOrder {
    using is_transparent = void;
    bool operator()(const GeometryGroup* a, const GeometryGroup* b) const { return std::less<const GeometryGroup*>()(a, b); }
    bool operator()(const GeometryGroup* a, const IGeometryGroup* b) const { return std::less<const IGeometryGroup*>()(a, b); }
    bool operator()(const IGeometryGroup* a, const GeometryGroup* b) const { return std::less<const IGeometryGroup*>()(a, b); }
};

// The in-memory description of what is rendered. Owns its groups, lights, environment map,
// global material and every material and map reachable from the instances. Deleted groups are
// queued and released, with the resources only they used, at the next flush.
class Scene : public Noncopyable, public IScene {
public:
    std::set<GeometryGroup*> deletionQueue;
    Abstract::Material* globalMaterial = nullptr;
    ColorOrMap environment;
    Sun sun;
    CameraParams camera;
    std::set<Abstract::LightShader*> lights;
    // Membership by address; the scene's group order (groupList) is by id.
    std::set<GeometryGroup*, GroupAddressOrder> groups;
    std::int32_t groupCounter = 0;
    std::int32_t instanceCounter = 0;
    // The ray-casting structure of the last render, for the next render of the same geometry
    // (the frames of an animation); released first when the scene goes.
    std::unique_ptr<Polymorphic> keptAcceleration;

    Scene();
    ~Scene() override;

    CameraParams& getCamera() override { return camera; }
    Sun& getSun() override { return sun; }
    IGeometryGroup* createGeometryGroup() override;
    bool hasGeometryGroup(IGeometryGroup* group) const override;
    void deleteGeometryGroup(IGeometryGroup* group) override;
    int getGeometryGroupCount() const override { return static_cast<int>(groups.size()); }
    void addLight(Abstract::LightShader* light) override;
    void deleteLight(Abstract::LightShader* light) override;
    bool hasLight(Abstract::LightShader* light) const override;
    int getLightCount() const override { return static_cast<int>(lights.size()); }
    void clearLights() override;
    void setEnvironment(const ColorOrMap& value) override;
    ColorOrMap getEnvironment() const override { return environment; }
    IMaterial* getGlobalMaterial() const override;
    void setGlobalMaterial(IMaterial* material) override;
    IGeometryGroup* getGeometryGroup(int index) override;

    // Deletes the queued groups and the resources that only they used.
    void flushDeletedGroups();

    // Groups in scene order (ascending id, so deterministic across runs), indexable; rebuilt
    // after a change of the group set. getGeometryGroup and the preparation use this order.
    const std::vector<GeometryGroup*>& groupList() const;

private:
    // Everything the scene still refers to: the environment, the global material, the lights'
    // resources, the materials of every group in groups and those its instances dropped.
    void collectReferenced(ResourceSet& set) const;
    // Deletes every non-null resource of candidates that is not referenced any more.
    void releaseUnreferenced(const ResourceSet& candidates) const;

    mutable std::vector<GeometryGroup*> groupList_;
    mutable bool groupListValid_ = false;
};

} // namespace Nuvela
