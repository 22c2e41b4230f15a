// Translation of the utility module's light, volume, portal and ray-switch materials.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "LightMtl/LightMtlPb.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "RaySwitchMtl/RaySwitchMtlPb.h"
#include "VolumeMtl/VolumeMtlPb.h"
#include "maxApi/MaxMap.h"
#include "maxApi/RenderParams.h"
#include "base/Exception.h"
#include "colors/ColorSpaces.h"
#include "parsers/MaterialFactory.h"
#include "parsers/MultMap.h"
#include "parsers/SkipReport.h"
#include "scene/materials/MaterialRecords.h"

namespace Nuvela {

namespace {

Rgb rgb(const Color& c) { return Rgb(c.r, c.g, c.b); }

} // namespace

// ---- MultMap -------------------------------------------------------------------------------

Resource* MultMap::getSubResource(std::int32_t index) const {
    // The order is fixed: 0 is the emission map, 1 the opacity map. A channel that is a plain
    // colour gives null, which reachableResources skips; that walk finds the helper's maps through
    // here.
    switch (index) {
    case 0: return emission_.map;
    case 1: return opacity_.map;
    default: throw makeStopException("parsers/MaterialFactory", 118);
    }
}

// Lays the channel's map over its plain colour by the map's alpha, component by component in wide
// RGB. With alpha 0.25, a map red of 2 and a colour red of 0.4, the result is 0.25 * 2 + 0.75 *
// 0.4 = 0.8. Negative map components count as 0; the plain colour is not clamped.
Rgb MultMap::channelValue(const ColorOrMap& channel, const IShadeContext& context, EvalCache* cache) {
    if (!channel.map) return channel.colour;
    float a = 1.f;
    const Rgb c = channel.map->evalColor(context, cache, a);
    const WideRGB wide = toWideRGB(c);
    const WideRGB base = toWideRGB(channel.colour);
    const WideRGB blended(a * std::max(wide.r, 0.f) + (1.f - a) * base.r, a * std::max(wide.g, 0.f) + (1.f - a) * base.g,
                          a * std::max(wide.b, 0.f) + (1.f - a) * base.b);
    return toRgb(blended);
}

Rgb MultMap::evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const {
    alpha = 1.f;
    const Rgb e = channelValue(emission_, context, cache);
    const Rgb o = channelValue(opacity_, context, cache);
    return Rgb(e.r * o.r, e.g * o.g, e.b * o.b);
}

void MultMap::reportUnsupported(const wchar_t* query) const {
    // exchange returns the old flag, so a single caller gets past this line, even with several
    // render threads. The scalar, bump and raster queries share the flag: after a scalar warning,
    // a bump query stays silent.
    if (reported_.exchange(true, std::memory_order_relaxed)) return;
    reportRenderWarning(std::wstring(L"The light material's opacity helper cannot answer a ") + query +
                        L" query; it answers a neutral value");
}

float MultMap::evalMono(const IShadeContext&, EvalCache*, float& alpha) const {
    reportUnsupported(L"scalar");
    alpha = 1.f;
    return 1.f;
}

Dir MultMap::evalBump(const IShadeContext&, EvalCache*) const {
    reportUnsupported(L"bump");
    return Dir::ZERO;
}

void MultMap::renderTo(Bitmap<Rgb, 1>& bitmap) const {
    reportUnsupported(L"raster");
    // There is no shading point here, so the maps are not evaluated: the one pixel is the product
    // of the two plain colours.
    bitmap.setSize(1, 1);
    const Rgb& e = emission_.colour;
    const Rgb& o = opacity_.colour;
    bitmap(0, 0) = Rgb(e.r * o.r, e.g * o.g, e.b * o.b);
}

// ---- Light material ------------------------------------------------------------------------

IMaterialSet MaterialFactory::createFromLightMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode*) {
    using namespace LightMtlPb;
    IParamBlock2* pb = mtl->GetParamBlock(0);
    const TimeValue t = params.time;
    const float m = pb->GetFloat(multiplier, t);
    const Color c = pb->GetColor(color, t);
    const Rgb e(c.r * m, c.g * m, c.b * m);
    Texmap* emissionMap = pb->GetInt(texmapOn, t) ? pb->GetTexmap(texmap, t) : nullptr;
    Texmap* opacityMap = pb->GetInt(opacityTexmapOn, t) ? pb->GetTexmap(opacityTexmap, t) : nullptr;
    const bool emit = pb->GetInt(emitLight, t) != 0;
    const bool occlude = pb->GetInt(occludeOther, t) != 0;

    NativeMtlData data;
    readNodeList(pb, excludeList, includeMod, data.emission.emissionExclude);
    data.emission.emissionExponent = pb->GetFloat(directionality, t);
    data.name = String(mtl->GetName().c_str());
    data.id = static_cast<std::int32_t>(mtl->GetGBufID());
    data.alphaMode = pb->GetInt(affectAlpha, t) ? 0 : 2;
    data.emission.emission = createColorOrMap(params, emissionMap, e, 0, m, 1.f);
    data.emission.selfIllumOnly = !emit;
    data.castsShadows = state.castsShadows != 0;
    const float v = state.visibility;
    const int flags = MaxMap::IGNORE_ALPHA | (params.textureFilter == 1 ? MaxMap::UNFILTERED : 0);
    data.opacity = createColorOrMap(params, opacityMap, Rgb(v, v, v), flags, v, 1.f);
    // An emitting material with an opacity map gets its light multiplied by that map through a
    // MultMap. The opacity map can then be held twice, by the helper and by data.opacity; the sets
    // in releaseUnkept count it once.
    if (data.opacity.hasMap() && emit) {
        auto* helper = new MultMap(data.emission.emission, data.opacity);
        data.emission.emission = ColorOrMap(data.emission.emission.colour, helper);
    }
    // Must come after the helper is built. Done earlier, the black would replace the opacity map,
    // no helper would be made and the emission would lose its opacity factor.
    if (emit && !occlude) data.opacity = ColorOrMap(Rgb::BLACK);

    IMaterialSet set;
    set.main = data.createMaterial();
    set.visible[0] = emit ? 1 : 0;
    set.visible[1] = state.visibleInReflections && pb->GetInt(onReflect, t) ? 1 : 0;
    set.visible[2] = state.visibleInRefractions && pb->GetInt(onRefract, t) ? 1 : 0;
    set.visible[3] = state.visibleToCamera && pb->GetInt(onDirect, t) ? 1 : 0;
    // A material that does not emit gets a second one, equal but for shadow casting, as its first
    // override. The main one is created before the flag is cleared and so keeps the node's
    // setting.
    if (!emit) {
        data.castsShadows = false;
        set.overrides[0] = data.createMaterial();
    }
    return set;
}

// ---- Volume and portal materials -----------------------------------------------------------

IMaterialSet MaterialFactory::createFromVolumeMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode*) {
    using namespace VolumeMtlPb;
    IParamBlock2* pb = mtl->GetParamBlock(0);
    const TimeValue t = params.time;
    NativeMtlData data;
    // Named as the scene names it: the core's report of a volume surface that is not closed
    // names the material.
    data.name = String(mtl->GetName().c_str());
    data.opacity = ColorOrMap(Rgb::BLACK);
    data.attenuationColor = rgb(pb->GetColor(attenuationColor, t));
    data.attenuationDist = pb->GetFloat(attenuationDist, t);
    data.volumeEmissionColor = rgb(pb->GetColor(emissionColor, t));
    data.volumeEmissionDist = pb->GetFloat(emissionDist, t);
    return nodeVisibility(data.createMaterial(), state);
}

IMaterialSet MaterialFactory::createFromPortalMtl() { return alwaysVisible(EnviroPortalMtlData().createMaterial()); }

// ---- Ray-switch material -------------------------------------------------------------------

namespace {

// Every resource reachable from the material: itself and its sub-resources.
void reachableResources(IMaterial* material, std::set<Resource*>& out) {
    // Works with a pending list instead of recursion. A resource is expanded when it first enters
    // the set, so shared ones are walked once and a cycle ends. Null entries, from an empty
    // material slot or a channel without a map, are dropped.
    std::vector<Resource*> pending {dynamic_cast<Resource*>(material)};
    while (!pending.empty()) {
        Resource* r = pending.back();
        pending.pop_back();
        if (!r || !out.insert(r).second) continue;
        for (std::int32_t i = 0; i < r->getSubResourceCount(); ++i) pending.push_back(r->getSubResource(i));
    }
}

} // namespace

// The base material supplies the main material and the starting overrides; each filled slot k then
// replaces override k - 1. Displaced and left-over materials are collected and released at the
// end, once the final set is known.
IMaterialSet MaterialFactory::createFromRaySwitchMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node) {
    using namespace RaySwitchMtlPb;
    IParamBlock2* pb = mtl->GetParamBlock(0);
    const TimeValue t = params.time;
    Mtl* base = pb->GetMtl(baseMtl, t);
    IMaterialSet set = createFromMtl(base, state, params, node);
    set.visible[0] = base ? 1 : 0;
    // A material named by several slots is translated once.
    std::map<Mtl*, IMaterialSet> translated;
    std::vector<IMaterial*> replaced;
    for (int k = 1; k < SLOT_COUNT; ++k) {
        Mtl* slot = pb->GetMtl(static_cast<ParamID>(baseMtl + k), t);
        if (!slot) {
            set.visible[k] = 0;
            continue;
        }
        auto it = translated.find(slot);
        if (it == translated.end()) it = translated.emplace(slot, createFromMtl(slot, state, params, node)).first;
        const IMaterialSet& s = it->second;
        replaced.push_back(set.overrides[k - 1]);
        // A slot's material can bring overrides of its own: for k = 2 its overrides[1] wins, and
        // its main material serves when that is null.
        set.overrides[k - 1] = s.overrides[k - 1] ? s.overrides[k - 1] : s.main;
    }
    // What was made and is not in the set goes now.
    for (const auto& entry : translated) {
        const IMaterialSet& s = entry.second;
        replaced.insert(replaced.end(), {s.main, s.overrides[0], s.overrides[1], s.overrides[2]});
    }
    releaseUnkept(replaced, set);
    return set;
}

// Reduces a set to its main material. The overrides are deleted unless main reaches them, so the
// caller must not use the set's overrides afterwards.
IMaterial* MaterialFactory::mainOf(const IMaterialSet& set) {
    releaseUnkept({set.overrides[0], set.overrides[1], set.overrides[2]}, alwaysVisible(set.main));
    return set.main;
}

// Deletes what `made` reaches and `kept` does not, so a map shared by a dropped and a kept
// material survives. Both walks finish before the first delete, since they read through the
// resources. Parent and sub-resource are each deleted here, so a resource must not delete its
// sub-resources itself.
void MaterialFactory::releaseUnkept(const std::vector<IMaterial*>& made, const IMaterialSet& kept) {
    std::set<Resource*> reached, dropped;
    for (IMaterial* m : {kept.main, kept.overrides[0], kept.overrides[1], kept.overrides[2]}) reachableResources(m, reached);
    for (IMaterial* m : made) reachableResources(m, dropped);
    for (Resource* r : dropped)
        if (!reached.count(r)) delete r;
}

} // namespace Nuvela
