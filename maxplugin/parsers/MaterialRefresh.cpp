// Materials given again to the instances of kept groups: a frame in which only materials changed
// keeps the meshes, the instances and the acceleration structure built over them.
#include <algorithm>

#include "INode.h"
#include "Mtl.h"
#include "maxApi/MaxInstanceData.h"
#include "maxApi/RenderParams.h"
#include "parsers/SceneParser.h"

namespace Nuvela {

namespace {

// The materials fillMaterials gives a node: its sub-materials, or the material (or none) alone.
int slotCount(Mtl* mtl) { return mtl && mtl->IsMultiMtl() ? mtl->NumSubMtls() : 1; }

Mtl* slotMaterial(Mtl* mtl, int slot) {
    return mtl && mtl->IsMultiMtl() ? resolveSubMaterial(mtl->GetSubMtl(slot), slot) : mtl;
}

} // namespace

void SceneParser::noteMaterialSource(IGeometryGroup* group, INode* source) {
    std::vector<MaterialSource>& runs = materialSources_[group];
    // The group's first instance: an entry left by a group that was at this address goes.
    if (group->getInstanceCount() == 1) runs.clear();
    if (!runs.empty() && runs.back().node == source) ++runs.back().instances;
    else runs.push_back({source, 1});
}

bool SceneParser::refreshable(IGeometryGroup* group, TimeValue t) const {
    auto found = materialSources_.find(group);
    if (found == materialSources_.end()) return false;
    int first = 0;
    for (const MaterialSource& run : found->second) {
        if (!run.node || first + run.instances > group->getInstanceCount()) return false;
        IInstance* instance = group->getInstance(first);
        auto* data = dynamic_cast<MaxInstanceData*>(instance->getInstanceData());
        if (!data || data->node != run.node) return false;
        // A different slot count or a displacement map changes the mesh.
        Mtl* mtl = run.node->GetMtl();
        const int slots = slotCount(mtl);
        if (slots < 1 || static_cast<int>(instance->getMaterialCount()) != slots) return false;
        for (int s = 0; s < slots; ++s)
            if (MaterialFactory::readDisplacement(slotMaterial(mtl, s), t).map) return false;
        first += run.instances;
    }
    return first == group->getInstanceCount();
}

bool SceneParser::wearsMaterialsOf(INode* node, INode* source) const {
    auto found = nodeGroups_.find(node);
    if (found == nodeGroups_.end()) return false;
    for (IGeometryGroup* group : found->second) {
        auto runs = materialSources_.find(group);
        if (runs == materialSources_.end()) return true;
        for (const MaterialSource& run : runs->second)
            if (!run.node || run.node == source) return true;
    }
    return false;
}

std::set<INode*> SceneParser::updateMaterials(const std::set<INode*>& nodes, int& given) {
    given = 0;
    std::set<INode*> refused;
    if (nodes.empty()) return refused;
    objectFlags_.clear();
    materialCache_.clear();
    const TimeValue t = params_.time;
    std::set<IGeometryGroup*> groups;
    for (INode* node : nodes) {
        auto found = nodeGroups_.find(node);
        if (found == nodeGroups_.end()) continue;
        bool usable = !params_.overrideMtl;
        for (IGeometryGroup* group : found->second)
            usable = usable && scene_->hasGeometryGroup(group) && refreshable(group, t);
        if (!usable) {
            refused.insert(node);
            continue;
        }
        groups.insert(found->second.begin(), found->second.end());
        ++given;
    }
    for (IGeometryGroup* group : groups) {
        int first = 0;
        for (const MaterialSource& run : materialSources_[group]) {
            NodeRecord record;
            makeNodeRecord(run.node, t, record);
            fillMaterials(record);
            const int own = record.materials.size();
            for (int i = first; i < first + run.instances; ++i) {
                IInstance* instance = group->getInstance(i);
                const int slots = static_cast<int>(instance->getMaterialCount());
                instance->clearMaterials();
                for (int s = 0; s < slots; ++s) instance->addMaterial(record.materials[std::min(s, own - 1)].materials);
            }
            first += run.instances;
        }
    }
    return refused;
}

} // namespace Nuvela
