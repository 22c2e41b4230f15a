// Materials given again to the instances of kept groups: a frame in which only materials changed
// keeps the meshes, the instances and the acceleration structure built over them.
#include <algorithm>
#include <map>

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

void SceneParser::noteMaterialSource(GeometryRecord& record, INode* source) {
    std::vector<MaterialSource>& runs = record.materialSources;
    if (!runs.empty() && runs.back().node == source) ++runs.back().instances;
    else runs.push_back({source, 1});
}

bool SceneParser::refreshable(const GeometryRecord& record, TimeValue t) const {
    IGeometryGroup* group = record.group;
    if (record.materialSources.empty()) return false;
    int first = 0;
    for (const MaterialSource& run : record.materialSources) {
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
    for (const GeometryRecord* record : groups_.ofNode(node)) {
        if (record->materialSources.empty()) return true;
        for (const MaterialSource& run : record->materialSources)
            if (!run.node || run.node == source) return true;
    }
    return false;
}

std::set<INode*> SceneParser::updateMaterials(const std::set<INode*>& nodes, int& given) {
    given = 0;
    std::set<INode*> refused;
    if (nodes.empty()) return refused;
    objectFlags_.clear();
    // The materials the last translation made may be released by now.
    forgetMaterials();
    const TimeValue t = params_.time;
    // In the order the groups were made.
    std::map<std::uint64_t, GeometryRecord*> records;
    for (INode* node : nodes) {
        const std::vector<GeometryRecord*> held = groups_.ofNode(node);
        if (held.empty()) continue;
        bool usable = !params_.overrideMtl;
        for (const GeometryRecord* record : held) usable = usable && refreshable(*record, t);
        if (!usable) {
            refused.insert(node);
            continue;
        }
        for (GeometryRecord* record : held) records.emplace(record->serial, record);
        ++given;
    }
    for (auto& [serial, record] : records) {
        int first = 0;
        for (const MaterialSource& run : record->materialSources) {
            NodeRecord nodeRecord;
            makeNodeRecord(run.node, t, nodeRecord);
            fillMaterials(nodeRecord);
            const int own = nodeRecord.materials.size();
            for (int i = first; i < first + run.instances; ++i) {
                IInstance* instance = record->group->getInstance(i);
                const int slots = static_cast<int>(instance->getMaterialCount());
                instance->clearMaterials();
                for (int s = 0; s < slots; ++s) instance->addMaterial(nodeRecord.materials[std::min(s, own - 1)].materials);
            }
            first += run.instances;
        }
    }
    endPass();
    return refused;
}

} // namespace Nuvela
