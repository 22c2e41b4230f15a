/*
 * Owns and frees what a scene holds: groups, lights, and the materials and maps reachable from
 * them. Resources are shared, so they carry no single owner here; a release gathers candidates,
 * collects everything still referenced, and deletes the difference. Replacing the environment or
 * global material releases at once, while group deletion only queues until flushDeletedGroups.
 * Each path must drop its own reference before releasing, or the candidates would still count as
 * in use.
 */
#include "scene/Scene.h"

#include <algorithm>
#include <memory>

#include "scene/LightShader.h"
#include "scene/SceneInstance.h"
#include "scene/materials/Material.h"

namespace Nuvela {

// The insert comes before the recursion, so a resource reached again through its own sub-resources
// ends the descent there.
void collectResourceTree(Resource* r, ResourceSet& set) {
    if (!r) return;
    if (!set.insert(r).second) return;
    for (std::int32_t i = 0; i < r->getSubResourceCount(); ++i) collectResourceTree(r->getSubResource(i), set);
}

Scene::Scene() : environment(Rgb::BLACK) {}

Scene::~Scene() {
    keptAcceleration.reset();
    flushDeletedGroups();
    // Every resource the scene refers to, each deleted once: the environment, the groups'
    // materials and the global material with what they reach.
    ResourceSet all;
    collectResourceTree(environment.map, all);
    for (GeometryGroup* group : groupList()) group->collectMaterials(all);
    collectResourceTree(globalMaterial, all);
    // The set is complete before the first delete, since collecting walks through live groups and
    // resources.
    for (Resource* r : all) delete r;
    environment.map = nullptr;
    globalMaterial = nullptr;
    for (GeometryGroup* group : groups) delete group;
    groups.clear();
    groupListValid_ = false;
    for (Abstract::LightShader* light : lights) delete light;
    lights.clear();
}

IGeometryGroup* Scene::createGeometryGroup() {
    // The unique_ptr frees the group if the insertion throws; after release the set holds the
    // owning pointer.
    auto group = std::make_unique<GeometryGroup>(this, groupCounter);
    groups.insert(group.get());
    ++groupCounter;
    groupListValid_ = false;
    return group.release();
}

bool Scene::hasGeometryGroup(IGeometryGroup* group) const {
    // Compared by address only: the pointer may be stale.
    return groups.count(static_cast<const IGeometryGroup*>(group)) != 0;
}

// The group stays in groups, and its materials stay referenced, until the flush. Queuing it twice
// has no further effect. The cast reads the object, so unlike hasGeometryGroup this needs a live
// pointer or null.
void Scene::deleteGeometryGroup(IGeometryGroup* group) {
    auto* g = dynamic_cast<GeometryGroup*>(group);
    if (g) deletionQueue.insert(g);
}

void Scene::addLight(Abstract::LightShader* light) { lights.insert(light); }

void Scene::deleteLight(Abstract::LightShader* light) {
    auto it = lights.find(light);
    if (it == lights.end()) return;
    lights.erase(it);
    delete light;
}

bool Scene::hasLight(Abstract::LightShader* light) const { return lights.count(light) != 0; }

void Scene::clearLights() {
    // The member set is already empty while the lights are destroyed.
    std::set<Abstract::LightShader*> old;
    old.swap(lights);
    for (Abstract::LightShader* light : old) delete light;
}

void Scene::setEnvironment(const ColorOrMap& value) {
    Abstract::Map* old = environment.map;
    // Assigned before the release, so a part of the old map that the new one also uses counts as
    // referenced and survives.
    environment = value;
    if (old && old != value.map) {
        // The old map and what it reaches go only when nothing else still refers to them.
        ResourceSet candidates;
        collectResourceTree(old, candidates);
        releaseUnreferenced(candidates);
    }
}

IMaterial* Scene::getGlobalMaterial() const { return globalMaterial; }

void Scene::setGlobalMaterial(IMaterial* material) {
    Abstract::Material* previous = globalMaterial;
    // Null, or an object that is not an Abstract::Material, leaves the scene without a global
    // material.
    globalMaterial = dynamic_cast<Abstract::Material*>(material);
    if (previous && previous != globalMaterial) {
        ResourceSet candidates;
        collectResourceTree(previous, candidates);
        releaseUnreferenced(candidates);
    }
}

const std::vector<GeometryGroup*>& Scene::groupList() const {
    if (!groupListValid_) {
        groupList_.assign(groups.begin(), groups.end());
        std::sort(groupList_.begin(), groupList_.end(),
                  [](const GeometryGroup* a, const GeometryGroup* b) { return a->id < b->id; });
        groupListValid_ = true;
    }
    return groupList_;
}

// The index is not checked: it must lie in 0 to getGeometryGroupCount() - 1.
IGeometryGroup* Scene::getGeometryGroup(int index) { return groupList()[static_cast<std::size_t>(index)]; }

void Scene::collectReferenced(ResourceSet& set) const {
    collectResourceTree(environment.map, set);
    collectResourceTree(globalMaterial, set);
    for (const Abstract::LightShader* light : lights)
        for (std::int32_t i = 0; i < light->getReferencedResourceCount(); ++i)
            collectResourceTree(light->getReferencedResource(i), set);
    for (const GeometryGroup* group : groupList()) {
        group->collectMaterials(set);
        // Dropped materials are released by the next flush, never before.
        for (IMaterial* material : group->droppedMaterials)
            collectResourceTree(dynamic_cast<Abstract::Material*>(material), set);
    }
}

void Scene::releaseUnreferenced(const ResourceSet& candidates) const {
    if (candidates.empty()) return;
    ResourceSet referenced;
    // If old map A uses B and a group's material uses B too, the candidates are A and B, the
    // referenced set holds B, and only A is deleted.
    collectReferenced(referenced);
    for (Resource* r : candidates)
        if (r && !referenced.count(r)) delete r;
}

void Scene::flushDeletedGroups() {
    ResourceSet candidates;
    for (GeometryGroup* group : groups) {
        for (IMaterial* material : group->droppedMaterials)
            collectResourceTree(dynamic_cast<Abstract::Material*>(material), candidates);
        // Cleared before the release below, because collectReferenced counts dropped materials as
        // still in use.
        group->droppedMaterials.clear();
    }
    if (deletionQueue.empty()) {
        releaseUnreferenced(candidates);
        return;
    }
    std::set<GeometryGroup*> queue;
    queue.swap(deletionQueue);
    for (GeometryGroup* group : queue) {
        // Out of groups first, so the final release no longer sees its references; its materials
        // are collected while it still exists.
        groups.erase(group);
        groupListValid_ = false;
        group->collectMaterials(candidates);
        delete group;
    }
    // One release after all queued groups are gone, so a resource shared by two of them is freed
    // too.
    releaseUnreferenced(candidates);
}

} // namespace Nuvela
