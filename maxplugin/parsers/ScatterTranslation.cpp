// The Nuvela scatter: its instances become render instances of the scattered nodes' objects,
// which share one geometry group per object with the scene's other nodes of that object.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ClassDesc.h"
#include "ClassIdTable.h"
#include "FunctionPublishing.h"
#include "INode.h"
#include "Scatter/Scatter.h"
#include "maxApi/RenderParams.h"
#include "base/Exception.h"
#include "parsers/ScatterTranslation.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"

namespace Nuvela {

namespace {

std::wstring nodeName(INode* node) {
    const MCHAR* name = node ? node->GetName() : nullptr;
    return name ? std::wstring(name) : std::wstring();
}

// The scatter's instances brought up to date through the object's published interface; null
// (and told) when that interface is not loaded. Instances that could not be drawn stop the render.
const Scatter* generatedScatter(INode* node, ::Object* object, TimeValue t) {
    FPInterface* ops = GetInterface(GEOMOBJECT_CLASS_ID, ClassIdTable::Scatter, SCATTER_OPS_INTERFACE);
    if (!ops) {
        reportSkipped(L"Node", nodeName(node), L"the scatter's \"ScatterOps\" interface is not loaded");
        return nullptr;
    }
    FPValue target;
    target.LoadObject(object);
    FPParams args {target, FPValue(static_cast<int>(t))};
    FPValue result;
    ops->Invoke(0, t, result, &args);
    // The class id says the object is the utility module's scatter.
    const auto* scatter = static_cast<const Scatter*>(object);
    // Instances that could not be drawn (too many for memory) stop the render: a frame
    // without them would be wrong.
    if (!scatter->generationError().empty())
        throw Exception(String(L"Node \"" + nodeName(node) + L"\" cannot be rendered: " + scatter->generationError()), Exception::CODE_STOP,
                        scatter->generationRefused() ? ErrorKind::Refusal : ErrorKind::Fault);
    return scatter;
}

// One record per scattered object, its materials looked up once; each object's instances
// go straight into one geometry group of its own (no record per instance).
struct ScatterTarget {
    NodeRecord record;
    GeometryRecord* made = nullptr;
    int slots = 1;
};

std::vector<ScatterTarget> scatterTargets(SceneParser& parser, INode* node, const ScatterDistribution& d, const ScatterParams& p, TimeValue t) {
    std::vector<ScatterTarget> targets(d.objects.size());
    // Materials are made only for objects that get an instance: a material no instance holds
    // belongs to nobody.
    std::vector<char> placed(d.objects.size(), 0);
    for (const ScatterInstance& inst : d.instances) {
        const auto k = static_cast<size_t>(inst.objectIndex);
        if (k < placed.size() && transformUsable(scatterInstanceTransform(inst, p, d.objects[k]))) placed[k] = 1;
    }
    for (size_t i = 0; i < d.objects.size(); ++i) {
        parser.progressCheck();
        INode* source = d.objects[i].node;
        if (!source) continue;
        ScatterTarget& target = targets[i];
        parser.makeNodeRecord(source, t, target.record);
        const ObjectFlags* flags = parser.flagsOf(target.record.object);
        if (!flags || !flags->convertible || !flags->renderable) {
            reportSkipped(L"Node", nodeName(node),
                          L"its scattered node \"" + nodeName(source) + L"\" has no render mesh and is not instanced");
            continue;
        }
        target.record.ownerNode = node;
        if (!placed[i]) continue;
        parser.fillMaterials(target.record);
        if (target.record.materials.size() == 0) {
            parser.reportEmptyMultiMaterial(target.record);
            continue;
        }
        target.slots = std::max(target.record.materials.size(), 1);
        target.made = &parser.createGroup(node);
    }
    return targets;
}

// The instances, each into its object's group; answers how many scale to nothing.
int placeInstances(SceneParser& parser, INode* node, std::vector<ScatterTarget>& targets, const ScatterDistribution& d, const ScatterParams& p) {
    int singular = 0;
    const std::uint64_t handle = nodeHandle(node);
    const std::uint64_t order = nodeOrder(node);
    for (size_t i = 0; i < d.instances.size(); ++i) {
        parser.progressCheck();
        const ScatterInstance& inst = d.instances[i];
        const auto k = static_cast<size_t>(inst.objectIndex);
        if (k >= targets.size() || !targets[k].made) continue;
        ScatterTarget& target = targets[k];
        const AffineTm tm = scatterInstanceTransform(inst, p, d.objects[k]);
        if (!transformUsable(tm)) {
            ++singular;
            continue;
        }
        target.record.instanceIndex = static_cast<int>(i);
        IInstance* instance = target.made->group->createInstance(AnimatedValue<AffineTm>(tm), handle, parser.createInstanceData(target.record));
        instance->setNodeOrder(order);
        for (int s = 0; s < target.slots; ++s)
            instance->addMaterial(target.record.materials[std::min(s, target.record.materials.size() - 1)].materials);
        parser.noteMaterialSource(*target.made, target.record.node);
    }
    return singular;
}

} // namespace

bool ScatterTranslator::translateScatterNode(INode* node) {
    const TimeValue t = parser_.params().time;
    ::Object* object = node->EvalWorldState(t, TRUE).obj;
    if (!object || object->ClassID() != ClassIdTable::Scatter) return false;
    const Scatter* scatter = generatedScatter(node, object, t);
    if (!scatter) return true;
    const ScatterDistribution& d = scatter->distribution();
    const ScatterParams& p = scatter->params();
    // A count that places nothing is told, never rendered as an empty scatter in silence.
    if (p.count > 0 && d.instances.empty()) {
        reportSkipped(L"Node", nodeName(node),
                      std::wstring(L"the scatter places none of its ") + std::to_wstring(p.count) + L" instances: " +
                          (p.type == SCATTER_ON_SURFACES ? L"its distribution objects have no surface area"
                                                         : L"the bounding boxes of its distribution objects have no volume") +
                          L", or it has no scattered object of non-zero frequency");
        return true;
    }
    std::vector<ScatterTarget> targets = scatterTargets(parser_, node, d, p, t);
    const int singular = placeInstances(parser_, node, targets, d, p);
    for (ScatterTarget& target : targets)
        if (target.made && (target.made->group->getInstanceCount() == 0 ||
                             !parser_.translateMesh(target.record, target.slots, target.made->group)))
            parser_.deleteGroup(*target.made);
    if (singular > 0)
        reportSkipped(L"Node", nodeName(node),
                      std::to_wstring(singular) + L" instances scale to nothing (a scale range through 0) and are left out");
    return true;
}

} // namespace Nuvela
