// The Nuvela scatter: its instances become render instances of the scattered nodes' objects,
// which share one geometry group per object with the scene's other nodes of that object.
#include <cmath>
#include <string>
#include <vector>

#include "ClassDesc.h"
#include "ClassIdTable.h"
#include "FunctionPublishing.h"
#include "INode.h"
#include "Scatter/Scatter.h"
#include "maxApi/RenderParams.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"

namespace Nuvela {

namespace {

bool finiteInvertible(const AffineTm& tm) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(tm.m[i][j])) return false;
    const double det = double(tm.m[0][0]) * (double(tm.m[1][1]) * tm.m[2][2] - double(tm.m[1][2]) * tm.m[2][1]) -
                       double(tm.m[0][1]) * (double(tm.m[1][0]) * tm.m[2][2] - double(tm.m[1][2]) * tm.m[2][0]) +
                       double(tm.m[0][2]) * (double(tm.m[1][0]) * tm.m[2][1] - double(tm.m[1][1]) * tm.m[2][0]);
    return det != 0.0;
}

std::wstring nodeName(INode* node) {
    const MCHAR* name = node ? node->GetName() : nullptr;
    return name ? std::wstring(name) : std::wstring();
}

} // namespace

bool SceneParser::translateScatterNode(INode* node, Stack<NodeRecord>& out) {
    const TimeValue t = params_.time;
    ::Object* object = node->EvalWorldState(t, TRUE).obj;
    if (!object || object->ClassID() != ClassIdTable::Scatter) return false;
    // The instances are brought up to date through the object's published interface.
    FPInterface* ops = GetInterface(GEOMOBJECT_CLASS_ID, ClassIdTable::Scatter, SCATTER_OPS_INTERFACE);
    if (!ops) {
        reportSkipped(L"Node", nodeName(node), L"the scatter's \"ScatterOps\" interface is not loaded");
        return true;
    }
    FPValue target;
    target.LoadObject(object);
    FPParams args {target, FPValue(static_cast<int>(t))};
    FPValue result;
    ops->Invoke(0, t, result, &args);
    // The class id says the object is the utility module's scatter.
    const auto* scatter = static_cast<const Scatter*>(object);
    if (!scatter->generationError().empty()) {
        reportSkipped(L"Node", nodeName(node), scatter->generationError());
        return true;
    }
    const ScatterDistribution& d = scatter->distribution();
    const ScatterParams& p = scatter->params();
    // One template record per scattered object; instances copy it with their transform.
    std::vector<NodeRecord> templates(d.objects.size());
    std::vector<bool> usable(d.objects.size(), false);
    for (size_t i = 0; i < d.objects.size(); ++i) {
        INode* source = d.objects[i].node;
        if (!source) continue;
        makeNodeRecord(source, t, templates[i]);
        const ObjectFlags* flags = flagsOf(templates[i].object);
        if (!flags || !flags->convertible || !flags->renderable) {
            reportSkipped(L"Node", nodeName(node),
                          L"its scattered node \"" + nodeName(source) + L"\" has no render mesh and is not instanced");
            continue;
        }
        templates[i].ownerNode = node;
        usable[i] = true;
    }
    int singular = 0;
    out.reserve(out.size() + static_cast<int>(d.instances.size()));
    for (size_t i = 0; i < d.instances.size(); ++i) {
        const ScatterInstance& inst = d.instances[i];
        const auto k = static_cast<size_t>(inst.objectIndex);
        if (k >= usable.size() || !usable[k]) continue;
        const AffineTm tm = scatterInstanceTransform(inst, p, d.objects[k]);
        if (!finiteInvertible(tm)) {
            ++singular;
            continue;
        }
        out.push(templates[k]);
        NodeRecord& record = out.last();
        record.transform = AnimatedValue<AffineTm>(tm);
        record.instanceIndex = static_cast<int>(i);
    }
    if (singular > 0)
        reportSkipped(L"Node", nodeName(node),
                      std::to_wstring(singular) + L" instances scale to nothing (a scale range through 0) and are left out");
    return true;
}

} // namespace Nuvela
