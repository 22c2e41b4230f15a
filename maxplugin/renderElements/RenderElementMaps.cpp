/*
 * Computes the colours of the Mask and wire colour elements at a shading point. A MaskCondition is
 * filled once by setNodes and then asked through holds for each shaded hit; MaskTexmap turns the
 * answers into 0 or 1 per channel. Outside a surface context both maps give black. Scalar, bump
 * and raster queries end in ColourOnlyMap, which warns once per map and returns a neutral value.
 */
#include "renderElements/RenderElementMaps.h"

#include <algorithm>
#include <string>

#include "maxApi/MaxInstanceData.h"
#include "parsers/SkipReport.h"
#include "scene/IShadeContext.h"
#include "scene/materials/Material.h"
#include "scene/materials/maps/ExcludedNodes.h"

namespace Nuvela {

void MaskCondition::setNodes(const ExcludedNodes& list) {
    nodes.assign(list.nodes.begin(), list.nodes.end());
    // holds uses binary_search, which needs sorted nodes; an unsorted list would miss entries.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    include = list.include;
}

bool MaskCondition::holds(std::uint64_t node, std::int32_t hitObjectId, std::int32_t hitMaterialId) const {
    const bool objectMatch = hitObjectId == objectId;
    const bool materialMatch = hitMaterialId == materialId;
    // Being listed must agree with the include flag: with include false, a node that is not in the
    // list matches. An empty list never matches.
    const bool nodeMatch = !nodes.empty() && std::binary_search(nodes.begin(), nodes.end(), node) == include;
    if (materialId == -1 && nodes.empty() && objectId == -1) return false;
    if (unionMode) return materialMatch || nodeMatch || objectMatch;
    // For an intersection, unset conditions are passed over. With objectId 3, materialId -1 and no
    // nodes, a hit on object 3 holds whatever its material.
    return !((!materialMatch && materialId != -1) || (!nodeMatch && !nodes.empty()) || (!objectMatch && objectId != -1));
}

void ColourOnlyMap::reportUnsupported(const wchar_t* query) const {
    if (reported_.exchange(true, std::memory_order_relaxed)) return;
    reportRenderWarning(std::wstring(L"A render element's map cannot answer a ") + query + L" query; it answers a neutral value");
}

float ColourOnlyMap::evalMono(const IShadeContext&, EvalCache*, float& alpha) const {
    reportUnsupported(L"scalar");
    alpha = 1.f;
    return 0.f;
}

Dir ColourOnlyMap::evalBump(const IShadeContext&, EvalCache*) const {
    reportUnsupported(L"bump");
    return Dir::ZERO;
}

void ColourOnlyMap::renderTo(Bitmap<Rgb, 1>& bitmap) const {
    reportUnsupported(L"raster");
    bitmap.setSize(1, 1);
    bitmap(0, 0) = Rgb::BLACK;
}

namespace {

const MaxInstanceData* instanceOf(const IShadeContext& context) {
    return dynamic_cast<const MaxInstanceData*>(context.getInstanceInfo());
}

} // namespace

Rgb MaskTexmap::evalColor(const IShadeContext& context, EvalCache*, float& alpha) const {
    alpha = 1.f;
    if (context.getContextFlags() != IShadeContext::SURFACE_CONTEXT) return Rgb::BLACK;
    const MaxInstanceData* instance = instanceOf(context);
    const Abstract::Material* material = context.getMaterial();
    // A hit without instance data counts as object id 0, and one without a material as material id
    // 0, so a condition on 0 accepts it.
    const std::int32_t objectId = instance ? instance->gbufferId : 0;
    const std::int32_t materialId = material ? material->id : 0;
    const std::uint64_t node = context.getNode();
    if (monoMode) {
        const float v = mono.holds(node, objectId, materialId) ? 1.f : 0.f;
        return Rgb(v, v, v);
    }
    return Rgb(channels[0].holds(node, objectId, materialId) ? 1.f : 0.f, channels[1].holds(node, objectId, materialId) ? 1.f : 0.f,
               channels[2].holds(node, objectId, materialId) ? 1.f : 0.f);
}

Rgb WireColorTexmap::evalColor(const IShadeContext& context, EvalCache*, float& alpha) const {
    alpha = 1.f;
    if (context.getContextFlags() != IShadeContext::SURFACE_CONTEXT) return Rgb::BLACK;
    const MaxInstanceData* instance = instanceOf(context);
    return instance ? Rgb(instance->wireColor[0], instance->wireColor[1], instance->wireColor[2]) : Rgb::BLACK;
}

} // namespace Nuvela
