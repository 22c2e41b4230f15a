#include "parsers/MaterialFactory.h"

#include <cstring>

#include "INode.h"
#include "Mtl.h"
#include "NativeMtl.h"
#include "ParamBlock2.h"
#include "maxApi/RenderParams.h"
#include "scene/IScene.h"
#include "scene/materials/MaterialRecords.h"

namespace Nuvela {

static_assert(sizeof(IMaterialSet) == sizeof(InstanceMaterial), "IMaterialSet is copied as InstanceMaterial");

InstanceMaterial IMaterialSet::toInstanceMaterial() const {
    InstanceMaterial r;
    r.main = main;
    r.reflectOverride = overrides[0];
    r.refractOverride = overrides[1];
    r.directOverride = overrides[2];
    std::memcpy(r.visible, visible, sizeof(visible));
    return r;
}

namespace {

// Overrides none; kind 0 always seen, the others as the node is.
IMaterialSet nodeVisibility(IMaterial* main, const ObjState& state) {
    IMaterialSet set;
    set.main = main;
    set.visible[0] = 1;
    set.visible[1] = state.visibleInReflections ? 1 : 0;
    set.visible[2] = state.visibleInRefractions ? 1 : 0;
    set.visible[3] = state.visibleToCamera ? 1 : 0;
    return set;
}

IMaterialSet alwaysVisible(IMaterial* main) {
    IMaterialSet set;
    set.main = main;
    return set;
}

String className(Animatable* a) {
    MSTR s;
    a->GetClassName(s);
    return String(s.c_str());
}

} // namespace

IMaterialSet MaterialFactory::createFromMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node) {
    if (!mtl) return createNodeMaterial(state, node);
    return createUnsupported(mtl);
}

IMaterialSet MaterialFactory::createNodeMaterial(ObjState state, INode* node) {
    NativeMtlData data;
    if (node) {
        data.name = String("wire_") + String(node->GetName());
        const DWORD wire = node->GetWireColor();
        data.diffuse = ColorOrMap(Rgb(float(wire & 0xFFu) / 255.f, float((wire >> 8) & 0xFFu) / 255.f,
                                      float((wire >> 16) & 0xFFu) / 255.f));
    } else {
        // A caller without a node: a plain grey material.
        data.name = String("wire_");
        data.diffuse = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    }
    data.castsShadows = state.castsShadows != 0;
    data.opacity = ColorOrMap(Rgb(state.visibility, state.visibility, state.visibility));
    return nodeVisibility(data.createMaterial(), state);
}

IMaterialSet MaterialFactory::createUnsupported(Mtl* mtl) {
    UnsupportedMtlData data;
    data.text = String("Unsupported material");
    data.color = Rgb::RED;
    data.name = String(mtl->GetName().c_str());
    data.id = std::int32_t(mtl->GetGBufID());
    data.text = String("Unsupported mtl: ") + className(mtl);
    return alwaysVisible(data.createMaterial());
}

ColorOrMap MaterialFactory::createColorOrMap(const RenderParams& params, Texmap* texmap, const Rgb& colour, int flags,
                                             float multiplier, float amount) {
    return ColorOrMap(colour);
}

ColorOrMap MaterialFactory::colorChannel(const RenderParams& params, IParamBlock2* pblock, ParamID colourParam,
                                         ParamID mapParam, ParamID enableParam, ParamID amountParam, float multiplier,
                                         int flags) {
    const TimeValue t = params.time;
    Texmap* texmap = pblock->GetTexmap(mapParam, t);
    const Color c = pblock->GetColor(colourParam, t);
    const Rgb colour(c.r * multiplier, c.g * multiplier, c.b * multiplier);
    const float amount = pblock->GetInt(enableParam, t) ? pblock->GetFloat(amountParam, t) : 0.f;
    return createColorOrMap(params, texmap, colour, flags, multiplier, amount);
}

ColorOrMap MaterialFactory::valueChannel(const RenderParams& params, IParamBlock2* pblock, ParamID valueParam,
                                         ParamID mapParam, ParamID enableParam, ParamID amountParam) {
    const TimeValue t = params.time;
    Texmap* texmap = pblock->GetTexmap(mapParam, t);
    const float v = pblock->GetFloat(valueParam, t);
    const float amount = pblock->GetInt(enableParam, t) ? pblock->GetFloat(amountParam, t) : 0.f;
    return createColorOrMap(params, texmap, Rgb(v, v, v), 0, 1.f, amount);
}

DisplacementKey MaterialFactory::readDisplacement(Mtl* mtl, TimeValue t) {
    return DisplacementKey();
}

IMaterialSet MaterialFactory::createFromNuvelaMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode*) {
    return createUnsupported(mtl);
}

IMaterialSet MaterialFactory::createFromMtl(StdMat2* mtl, ObjState state, const RenderParams& params, INode*) {
    return createUnsupported(mtl);
}

IMaterialSet MaterialFactory::createFromBlend(Mtl* mtl, ObjState state, const RenderParams& params, INode*) {
    return createUnsupported(mtl);
}

} // namespace Nuvela
