#include "parsers/UnreadParams.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Camera.h"
#include "ClassIdTable.h"
#include "Light.h"
#include "Mtl.h"
#include "NativeMtl.h"
#include "ParamBlock2.h"
#include "parsers/MaxLight.h"
#include "parsers/SkipReport.h"

namespace Nuvela {

namespace {

struct UnreadParameter {
    const wchar_t* name;
    const wchar_t* why;
    // Whether the scene set it, where "not its default" does not say (tables); null: it holds
    // a value other than its default.
    bool (*set)(IParamBlock2* pb, const ParamDef& pd, TimeValue t) = nullptr;
};

// A Multimaterial's table entry k other than the host's own (ID k + 1, switched on).
bool idsRenumbered(IParamBlock2* pb, const ParamDef& pd, TimeValue t) {
    for (int k = 0; k < pb->Count(pd.ID); ++k)
        if (pb->GetInt(pd.ID, t, k) != k + 1) return true;
    return false;
}
// A bitmap's alpha from its RGB intensity (1): the host's map has only the image's alpha (0) and
// none (2).
bool alphaFromIntensity(IParamBlock2* pb, const ParamDef& pd, TimeValue t) { return pb->GetInt(pd.ID, t) == 1; }
bool subMaterialSwitchedOff(IParamBlock2* pb, const ParamDef& pd, TimeValue t) {
    for (int k = 0; k < pb->Count(pd.ID); ++k)
        if (!pb->GetInt(pd.ID, t, k)) return true;
    return false;
}

struct UnreadClass {
    bool (*matches)(Animatable* object);
    std::vector<UnreadParameter> parameters;
};

bool isClass(Animatable* object, SClass_ID super, const Class_ID& id) {
    return object->SuperClassID() == super && object->ClassID() == id;
}

const wchar_t* const STANDARD =
    L"a Standardmaterial renders only its diffuse colour and map, specular, specularLevel and glossiness; a NuvelaMtl has the rest";
const wchar_t* const COORDS = L"map coordinates turn about W only (W_Angle)";
const wchar_t* const HOST_LIGHT = L"a standard or photometric light always lights both diffuse and specular";

const std::vector<UnreadClass>& unreadClasses() {
    static const std::vector<UnreadClass> classes = {
        {[](Animatable* o) { return isClass(o, MATERIAL_CLASS_ID, DMTL_CLASS_ID); },
         {{L"ambient", STANDARD}, {L"opacity", STANDARD}, {L"selfIllumAmount", STANDARD}, {L"useSelfIllumColor", STANDARD},
          {L"selfIllumColor", STANDARD}, {L"twoSided", STANDARD}, {L"wire", STANDARD}, {L"faceted", STANDARD},
          {L"shaderType", STANDARD}, {L"soften", STANDARD}, {L"ambientMap", STANDARD}, {L"specularMap", STANDARD},
          {L"glossinessMap", STANDARD}, {L"specularLevelMap", STANDARD}, {L"selfIllumMap", STANDARD}, {L"opacityMap", STANDARD},
          {L"filterMap", STANDARD}, {L"bumpMap", STANDARD}, {L"reflectionMap", STANDARD}, {L"refractionMap", STANDARD},
          {L"displacementMap", L"only a NuvelaMtl displaces"}, {L"ambientMapAmount", STANDARD}, {L"diffuseMapAmount", STANDARD},
          {L"specularMapAmount", STANDARD}, {L"glossinessMapAmount", STANDARD}, {L"specularLevelMapAmount", STANDARD},
          {L"selfIllumMapAmount", STANDARD}, {L"opacityMapAmount", STANDARD}, {L"filterMapAmount", STANDARD},
          {L"bumpMapAmount", STANDARD}, {L"reflectionMapAmount", STANDARD}, {L"refractionMapAmount", STANDARD},
          {L"displacementMapAmount", L"only a NuvelaMtl displaces"}}},
        {[](Animatable* o) { return isClass(o, MATERIAL_CLASS_ID, MULTI_CLASS_ID); },
         {{L"materialIDList", L"a face's material ID picks the sub-material by its place in materialList",
           idsRenumbered},
          {L"mapEnabled", L"a sub-material switched off still renders", subMaterialSwitchedOff}}},
        {[](Animatable* o) { return isClass(o, MATERIAL_CLASS_ID, BLEND_CLASS_ID); },
         {{L"useCurve", L"a Blend mixes by mixAmount or its mask as they are, without a mixing curve"},
          {L"lower", L"a Blend mixes by mixAmount or its mask as they are, without a mixing curve"},
          {L"upper", L"a Blend mixes by mixAmount or its mask as they are, without a mixing curve"}}},
        {[](Animatable* o) { return isClass(o, TEXMAP_CLASS_ID, ClassIdTable::ColorMapperTex); },
         {{L"interpolationType", L"the colour mapper always interpolates linearly between its points"}}},
        {[](Animatable* o) { return isClass(o, TEXMAP_CLASS_ID, BMTEX_CLASS_ID); },
         {{L"alphaSource", L"the alpha is the image's own (0) or none (2), never the RGB intensity (1)", alphaFromIntensity}}},
        {[](Animatable* o) { return isClass(o, TEXMAP_CLASS_ID, CHECKER_CLASS_ID); },
         {{L"soften", L"the checker's edges are sharp"}}},
        {[](Animatable* o) { return isClass(o, TEXMAP_CLASS_ID, GNORMAL_CLASS_ID); },
         {{L"bump_map", L"a Normal_Bump renders its normal_map only"}, {L"bump_spin", L"a Normal_Bump renders its normal_map only"}}},
        {[](Animatable* o) { return isClass(o, UVGEN_CLASS_ID, STDUV_CLASS_ID); },
         {{L"U_Angle", COORDS}, {L"V_Angle", COORDS}, {L"Blur", L"maps are filtered by their footprint on the pixel alone"}}},
        {[](Animatable* o) {
             return o->SuperClassID() == CAMERA_CLASS_ID && (o->ClassID() == SIMPLE_CAM_CLASS_ID || o->ClassID() == LOOKAT_CAM_CLASS_ID);
         },
         {{L"nearrange", L"the environment ranges serve atmospheric effects, which the renderer has none of"},
          {L"farrange", L"the environment ranges serve atmospheric effects, which the renderer has none of"}}},
        {[](Animatable* o) {
             float multiplier = 0.f;
             return o->SuperClassID() == LIGHT_CLASS_ID && MaxLight::multiplierOf(o->ClassID(), multiplier);
         },
         {{L"projectorMap", L"a standard or photometric light projects no map"}, {L"affectDiffuse", HOST_LIGHT},
          {L"affectSpecular", HOST_LIGHT}}},
    };
    return classes;
}

bool differs(float a, float b) { return std::fabs(a - b) > 1e-6f * std::max(1.f, std::fabs(b)); }

// The parameter holds something other than its default at t (a map or object where the default
// is none).
bool holdsValue(IParamBlock2* pb, const ParamDef& pd, TimeValue t) {
    switch (pd.type) {
    case TYPE_TEXMAP:
    case TYPE_MTL:
    case TYPE_REFTARG:
    case TYPE_INODE: return pb->GetReferenceTarget(pd.ID, t) != nullptr;
    case TYPE_BOOL:
    case TYPE_INT: return pb->GetInt(pd.ID, t) != pd.def_i;
    case TYPE_RGBA:
    case TYPE_POINT3: {
        const Color c = pb->GetColor(pd.ID, t);
        return differs(c.r, pd.def_v[0]) || differs(c.g, pd.def_v[1]) || differs(c.b, pd.def_v[2]);
    }
    case TYPE_FLOAT:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_ANGLE: return differs(pb->GetFloat(pd.ID, t), pd.def_v[0]);
    default: return false;
    }
}

} // namespace

std::wstring unreadParameterText(const std::wstring& kind, const std::wstring& name, const std::wstring& parameter,
                                 const std::wstring& why) {
    return kind + L" \"" + name + L"\": " + parameter + L" is ignored (" + why + L")";
}

int reportUnreadParameters(Animatable* object, const std::wstring& kind, const std::wstring& name, TimeValue t,
                           const std::wstring& prefix) {
    if (!object) return 0;
    IParamBlock2* pb = object->GetParamBlock(0);
    ParamBlockDesc2* desc = pb ? pb->GetDesc() : nullptr;
    if (!desc) return 0;
    int written = 0;
    for (const UnreadClass& c : unreadClasses()) {
        if (!c.matches(object)) continue;
        for (const UnreadParameter& p : c.parameters) {
            const int index = desc->NameToIndex(p.name);
            if (index < 0) continue;
            const ParamDef& pd = *desc->paramdefs[static_cast<size_t>(index)];
            const bool set = p.set ? p.set(pb, pd, t) : holdsValue(pb, pd, t);
            if (set && reportRenderWarning(unreadParameterText(kind, name, prefix + p.name, p.why))) ++written;
        }
    }
    return written;
}

int reportUnreadMapParameters(Texmap* map, TimeValue t) {
    // Maps nest (a checker of bitmaps); a loop of maps stops at this depth.
    struct Walk {
        TimeValue t;
        int operator()(Texmap* m, int depth) const {
            if (!m || depth > 16) return 0;
            const std::wstring name = m->GetName().c_str();
            int written = reportUnreadParameters(m, L"Map", name, t);
            written += reportUnreadParameters(m->GetTheUVGen(), L"Map", name, t, L"coords.");
            for (int i = 0; i < m->NumSubTexmaps(); ++i) written += (*this)(m->GetSubTexmap(i), depth + 1);
            return written;
        }
    };
    return Walk {t}(map, 0);
}

} // namespace Nuvela
