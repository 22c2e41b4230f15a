/*
 * Turns a 3ds Max material into the renderer's material together with the visibility flags of the
 * node that wears it. createFromMtl sorts the material with kindOf and hands it to one creator per
 * kind; wrappers and blends come back to createFromMtl with the materials they hold. The main and
 * standard creators fill a plain record first, reading each channel at the frame time through
 * createColorOrMap, and the record then makes the material. Material editor previews take the same
 * path, but the reports guarded by inMtlEdit stay silent for them.
 */
#include "parsers/MaterialFactory.h"
#include "parsers/SkipReport.h"
#include "parsers/UnreadParams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <type_traits>

#include "ClassIdTable.h"
#include "INode.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Reporting.h"
#include "Mtl.h"
#include "MtlWrappers.h"
#include "Mtl/MtlPb.h"
#include "NativeMtl.h"
#include "ParamBlock2.h"
#include "maxApi/MaxMap.h"
#include "maxApi/RenderParams.h"
#include "scene/IScene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/maps/RaySwitcherMap.h"

namespace Nuvela {

// toInstanceMaterial copies the flags with memcpy and the size of the source array, so a different
// element type or length on either side would overrun or leave flags unset.
static_assert(std::is_same_v<decltype(IMaterialSet::visible), decltype(InstanceMaterial::visible)>, "visible is copied bytewise");

InstanceMaterial IMaterialSet::toInstanceMaterial() const {
    InstanceMaterial r;
    r.main = main;
    r.reflectOverride = overrides[0];
    r.refractOverride = overrides[1];
    r.directOverride = overrides[2];
    std::memcpy(r.visible, visible, sizeof(visible));
    return r;
}

// Slot 0 is on whatever the node says; slots 1 to 3 follow its reflection, refraction and camera
// settings. The state's values are reduced to 0 or 1 here.
IMaterialSet nodeVisibility(IMaterial* main, const ObjState& state) {
    IMaterialSet set;
    set.main = main;
    set.visible[0] = 1;
    set.visible[1] = state.visibleInReflections ? 1 : 0;
    set.visible[2] = state.visibleInRefractions ? 1 : 0;
    set.visible[3] = state.visibleToCamera ? 1 : 0;
    return set;
}

// Leaves the flags as a new set has them, so the node's own visibility settings do not reach a
// material wrapped this way.
IMaterialSet alwaysVisible(IMaterial* main) {
    IMaterialSet set;
    set.main = main;
    return set;
}

namespace {

constexpr Class_ID MAIN_MTL_CLASS_ID(MTL_CLASS_ID_A, MTL_CLASS_ID_B);
constexpr Class_ID SOLID_TEX_CLASS_ID(0x68426DCA, 0x372362D4);

String className(Animatable* a) {
    MSTR s;
    a->GetClassName(s);
    return String(s.c_str());
}

Rgb grey(float v) { return Rgb(v, v, v); }

bool isMainMaterial(Mtl* mtl) { return mtl->ClassID() == MAIN_MTL_CLASS_ID && mtl->SuperClassID() == MATERIAL_CLASS_ID; }

// Null both for another class and for a blend without a block, so kindOf can use it as its test
// and blendMix as its guard.
IParamBlock2* blendBlock(Mtl* mtl) { return mtl->ClassID() == BLEND_CLASS_ID ? mtl->GetParamBlock(0) : nullptr; }

// The block is looked up by its ID first and by position second; the result can still be null,
// which kindOf checks before it answers MAIN.
IParamBlock2* mainBlock(Mtl* mtl) {
    IParamBlock2* pb = mtl->GetParamBlockByID(MTL_PB_ID);
    return pb ? pb : mtl->GetParamBlock(0);
}

// The Normal Bump warning is shown at most once a minute.
std::atomic<long long> lastNormalBumpWarning {-1};

// Counts from its own first call, so the value is never negative and -1 stays free to mean that no
// warning was shown yet.
long long processMilliseconds() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

void warnNormalBump() {
    const long long now = processMilliseconds();
    const long long last = lastNormalBumpWarning.load();
    // After a warning at 5000 ms, a call at 65000 ms is still silent and one at 65001 ms warns
    // again.
    if (last >= 0 && now - last <= 60000) return;
    lastNormalBumpWarning.store(now);
    report({Severity::Warning, {}, L"Warning: 3dsmax Normal Bump is not working correctly, use NuvelaNormalTex instead", {}, L"Nuvela warning", MB_OK});
}

// The constant of a channel replaced, its map kept.
ColorOrMap withConstant(const ColorOrMap& channel, float value) { return ColorOrMap(grey(value), channel.map); }

} // namespace

// Back to the state before any warning, so the next Normal Bump map is reported without waiting
// out the minute.
void MaterialFactory::forgetNormalBumpWarning() { lastNormalBumpWarning.store(-1); }

// The order of the tests matters, since the first match wins. The casts and parameter block reads
// of the creators rely on the answer: a main or blend material that has no parameter block is not
// given its own kind, but falls through to the later tests.
MaterialFactory::Kind MaterialFactory::kindOf(Mtl* mtl) {
    if (!mtl) return Kind::NODE_MATERIAL;
    if (isMainMaterial(mtl) && mainBlock(mtl)) return Kind::MAIN;
    if (dynamic_cast<StdMat2*>(mtl)) return Kind::STANDARD;
    if (mtl->SuperClassID() == MATERIAL_CLASS_ID) {
        const Class_ID id = mtl->ClassID();
        if (id == ClassIdTable::LightMtl) return Kind::LIGHT;
        if (id == ClassIdTable::VolumeMtl) return Kind::VOLUME;
        if (id == ClassIdTable::PortalMtl) return Kind::PORTAL;
        if (id == ClassIdTable::RaySwitchMtl) return Kind::RAY_SWITCH;
    }
    if (blendBlock(mtl)) return Kind::BLEND;
    if (dynamic_cast<MSMtlXtnd*>(mtl)) return Kind::SCRIPTED_EXTENSION;
    if (dynamic_cast<IXRefMaterial*>(mtl)) return Kind::XREF;
    return Kind::UNSUPPORTED;
}

// Recursive for wrappers and blends, with the same state, params and node handed down, so a
// wrapped material is treated as if the node wore it directly. A null material is valid input and
// takes the node's wire colour.
IMaterialSet MaterialFactory::createFromMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node) {
    switch (kindOf(mtl)) {
    case Kind::NODE_MATERIAL: return nodeVisibility(nodeMaterialRecord(state, node).createMaterial(), state);
    case Kind::MAIN: return createFromNuvelaMtl(mtl, state, params, node);
    case Kind::STANDARD: return createFromMtl(static_cast<StdMat2*>(mtl), state, params, node);
    case Kind::BLEND: return createFromBlend(mtl, state, params, node);
    case Kind::LIGHT: return createFromLightMtl(mtl, state, params, node);
    case Kind::VOLUME: return createFromVolumeMtl(mtl, state, params, node);
    case Kind::PORTAL: return createFromPortalMtl();
    case Kind::RAY_SWITCH: return createFromRaySwitchMtl(mtl, state, params, node);
    // Wrappers render as what they wrap; a wrapper of nothing is a node without material.
    case Kind::SCRIPTED_EXTENSION: return createFromMtl(static_cast<MSMtlXtnd*>(mtl)->GetDelegate(), state, params, node);
    case Kind::XREF:
        return createFromMtl(dynamic_cast<IXRefMaterial*>(mtl)->GetSourceMaterial(true), state, params, node);
    default:
        reportSkipped(L"Material", std::wstring(mtl->GetName().c_str()),
                      L"class " + className(mtl).toWide() + L" is not supported; it renders as a red placeholder");
        return alwaysVisible(unsupportedRecord(mtl).createMaterial());
    }
}

NativeMtlData MaterialFactory::nodeMaterialRecord(ObjState state, INode* node) {
    NativeMtlData data;
    data.name = nodeMaterialName(node);
    if (node) {
        const DWORD wire = node->GetWireColor();
        // The wire colour packs red in the low byte, then green, then blue: 0x0080FF gives red 1,
        // green 128/255 or about 0.5, and blue 0.
        data.diffuse = ColorOrMap(Rgb(float(wire & 0xFFu) / 255.f, float((wire >> 8) & 0xFFu) / 255.f,
                                      float((wire >> 16) & 0xFFu) / 255.f));
    } else {
        // No node to take a name and colour from: a plain grey material.
        data.diffuse = ColorOrMap(grey(0.5f));
    }
    data.castsShadows = state.castsShadows != 0;
    // The node's visibility has no channel of its own in the record, so it is carried as a
    // constant opacity; the main material multiplies it into its opacity level instead.
    data.opacity = ColorOrMap(grey(state.visibility));
    return data;
}

String MaterialFactory::nodeMaterialName(INode* node) {
    return node ? String("wire_") + String(node->GetName()) : String("wire_");
}

UnsupportedMtlData MaterialFactory::unsupportedRecord(Mtl* mtl) {
    UnsupportedMtlData data;
    data.color = Rgb::RED;
    data.name = String(mtl->GetName().c_str());
    data.id = static_cast<std::int32_t>(mtl->GetGBufID());
    data.text = String("Unsupported mtl: ") + className(mtl);
    return data;
}

// The colour must arrive already scaled, as the multiplier is passed only to the map. The result
// carries a map only when there is one that can contribute; otherwise it is the plain colour.
ColorOrMap MaterialFactory::createColorOrMap(const RenderParams& params, Texmap* texmap, const Rgb& colour, int flags,
                                             float multiplier, float amount) {
    // The multiplier is tested by size, so a negative one, such as an inverted bump, keeps its
    // map. The amount must be positive; its negated test also turns away NaN.
    if (!texmap || std::fabs(multiplier) < 1e-6f || !(amount >= 1e-6f)) return ColorOrMap(colour);
    if (texmap->ClassID() == GNORMAL_CLASS_ID) warnNormalBump();
    if (!params.inMtlEdit) reportUnreadMapParameters(texmap, params.time);
    // Held by a unique_ptr because the solid colour branch returns without the map, which is then
    // freed; only the last return releases it to the caller.
    auto map = std::make_unique<MaxMap>(texmap, &params, flags, multiplier, amount);
    if (texmap->ClassID() == SOLID_TEX_CLASS_ID && texmap->SuperClassID() == TEXMAP_CLASS_ID) {
        // A solid colour is evaluated once and folded into the constant.
        float a = 0.f;
        const Rgb c = map->evalColorAt(nullptr, nullptr, a);
        // The solid colour's alpha mixes it over the channel colour: with alpha 0.25, a channel
        // value of 0.8 and a solid value of 0.4, the constant becomes 0.6 + 0.1 = 0.7.
        return ColorOrMap(Rgb((1.f - a) * colour.r + a * c.r, (1.f - a) * colour.g + a * c.g, (1.f - a) * colour.b + a * c.b));
    }
    // The channel's map belongs to the material that takes the value.
    return ColorOrMap(colour, map.release());
}

// The level scales the constant here and goes along as the map's multiplier, so that both dim
// together. A map switched off is expressed as amount 0, which createColorOrMap turns into the
// plain colour.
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

// Takes the same path as a colour, with the number spread over three equal components and no
// level. Callers that need another scale change the constant afterwards with withConstant, which
// leaves the map as it is.
ColorOrMap MaterialFactory::valueChannel(const RenderParams& params, IParamBlock2* pblock, ParamID valueParam,
                                         ParamID mapParam, ParamID enableParam, ParamID amountParam) {
    const TimeValue t = params.time;
    Texmap* texmap = pblock->GetTexmap(mapParam, t);
    const float v = pblock->GetFloat(valueParam, t);
    const float amount = pblock->GetInt(enableParam, t) ? pblock->GetFloat(amountParam, t) : 0.f;
    return createColorOrMap(params, texmap, grey(v), 0, 1.f, amount);
}

// Reads only a material that is itself of the main class; null, a blend or a wrapper gives the
// default key.
DisplacementKey MaterialFactory::readDisplacement(Mtl* mtl, TimeValue t) {
    DisplacementKey key;
    if (!mtl || !isMainMaterial(mtl)) return key;
    IParamBlock2* pb = mainBlock(mtl);
    if (!pb) return key;
    key.minHeight = pb->GetFloat(MtlPb::displacementMinimum, t);
    key.maxHeight = pb->GetFloat(MtlPb::displacementMaximum, t);
    key.waterLevel = pb->GetFloat(MtlPb::displacementWaterLevel, t);
    // The heights are reported even without a map. The map is left out when it is switched off or
    // when both heights are practically 0, since a range from 0 to 0 moves no surface.
    if (pb->GetInt(MtlPb::texmapOnDisplace, t) && (std::fabs(key.minHeight) > 1e-6f || std::fabs(key.maxHeight) > 1e-6f))
        key.map = mtl->GetSubTexmap(DISPLACEMENT_SLOT);
    return key;
}

namespace {
// Self-illumination lights other surfaces only through path samples, which the sample clamp cuts.
void warnAboveSampleClamp(const String& name, float radiance, const RenderParams& params) {
    // A clamp of 0 or less counts as no clamp. The negated comparisons also keep a NaN clamp or
    // radiance from warning.
    if (params.inMtlEdit || !(params.sampleClamp > 0.f) || !(radiance > params.sampleClamp)) return;
    std::wostringstream text;
    text << L"Material \"" << name.toWide() << L"\" is self-illuminated with radiance " << radiance
         << L", above the path-tracing sample clamp (maxPtSampleIntensity, " << params.sampleClamp
         << L" at this colour mapping and exposure): it lights other surfaces only through the clamp, darker than its "
            L"radiance; a lamp is a NuvelaLightMtl or a NuvelaLight";
    reportRenderWarning(text.str());
}
} // namespace

IMaterialSet MaterialFactory::createFromNuvelaMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode*) {
    return nodeVisibility(mainMaterialRecord(mtl, state, params).createMaterial(), state);
}

// Needs a material for which mainBlock finds a block, as kindOf ensures, because the block is used
// unchecked. The parameter names come from MtlPb.
NativeMtlData MaterialFactory::mainMaterialRecord(Mtl* mtl, ObjState state, const RenderParams& params) {
    using namespace MtlPb;
    IParamBlock2* pb = mainBlock(mtl);
    const TimeValue t = params.time;
    NativeMtlData data;
    data.name = String(mtl->GetName().c_str());
    data.glossyModel = static_cast<std::uint8_t>(pb->GetInt(brdf, t));
    data.shadowCatcher = pb->GetInt(shadowCatcher, t) != 0;
    const int gbuffer = pb->GetInt(gBufferOverride, t);
    // An override of -1 means none, so the material's own G-buffer ID is used; any other value, 0
    // included, replaces it.
    data.id = gbuffer == -1 ? static_cast<std::int32_t>(mtl->GetGBufID()) : gbuffer;
    data.castsShadows = state.castsShadows != 0;
    data.portal = pb->GetInt(isPortal, t) != 0;
    data.alphaMode = static_cast<std::uint8_t>(params.alphaAlwaysSolid ? ALPHA_ALWAYS_SOLID : pb->GetInt(alphaMode, 0));

    // Translucency takes its share from diffuse, so the two do not add energy: a level of 0.3
    // leaves diffuse 0.7 of its own level.
    const float translucencyLevel = pb->GetFloat(levelTranslucency, t);
    // Level 0.5 on a node with visibility 0.8 gives a multiplier of 0.4. A node with visibility 0
    // also loses its opacity map, because createColorOrMap drops maps with a multiplier near 0.
    data.opacity = colorChannel(params, pb, colorOpacity, texmapOpacity, texmapOnOpacity, texmapAmountOpacity,
                                pb->GetFloat(levelOpacity, t) * state.visibility, params.textureFilter == 1 ? MaxMap::UNFILTERED : 0);
    data.diffuse = colorChannel(params, pb, colorDiffuse, texmapDiffuse, texmapOnDiffuse, texmapAmountDiffuse,
                                pb->GetFloat(levelDiffuse, t) * (1.f - translucencyLevel), 0);
    data.translucency = colorChannel(params, pb, colorTranslucency, texmapTranslucency, texmapOnTranslucency,
                                     texmapAmountTranslucency, translucencyLevel, 0);
    data.reflect = colorChannel(params, pb, colorReflect, texmapReflect, texmapOnReflect, texmapAmountReflect,
                                pb->GetFloat(levelReflect, t), 0);
    data.refract = colorChannel(params, pb, colorRefract, texmapRefract, texmapOnRefract, texmapAmountRefract,
                                pb->GetFloat(levelRefract, t), 0);
    data.emission.emission = colorChannel(params, pb, colorSelfIllum, texmapSelfIllum, texmapOnSelfIllum,
                                          texmapAmountSelfIllum, pb->GetFloat(levelSelfIllum, t), 0);
    // Self-illumination is shown, never sampled as a light.
    if (data.emission.emission.isPresent()) {
        data.emission.selfIllumOnly = true;
        warnAboveSampleClamp(data.name, data.emission.emission.mean, params);
    }

    data.reflectGlossiness = valueChannel(params, pb, reflectGlossiness, texmapReflectGlossiness, texmapOnReflectGlossiness,
                                          texmapAmountReflectGlossiness);
    const ColorOrMap aniso = valueChannel(params, pb, anisotropy, texmapAnisotropy, texmapOnAnisotropy, texmapAmountAnisotropy);
    // Moves the constant from the range -1 to 1 into 0 to 1, so that no anisotropy, 0, is stored
    // as 0.5. An attached map is not rescaled.
    data.anisotropy = withConstant(aniso, (aniso.mean + 1.f) * 0.5f);
    const ColorOrMap rotation = valueChannel(params, pb, anisotropyRotation, texmapAnisotropyRotation,
                                             texmapOnAnisotropyRotation, texmapAmountAnisotropyRotation);
    // Degrees become a fraction of a full turn: 90 is stored as 0.25.
    data.anisoRotation = withConstant(rotation, rotation.mean / 360.f);
    const ColorOrMap fresnel = valueChannel(params, pb, fresnelIor, texmapFresnelIor, texmapOnFresnelIor, texmapAmountFresnelIor);
    // The record holds the index of refraction less one, so 1.6 is stored as 0.6; ior below
    // follows the same rule.
    data.fresnelIor = withConstant(fresnel, fresnel.mean - 1.f);

    // Two-sided glass wins over caustics: 1 when it is set, 0 with caustics alone, 2 with neither.
    // The attenuation and portal tests further down depend on these numbers.
    data.twosidedGlass = pb->GetInt(twosidedGlass, t) ? 1 : pb->GetInt(useCaustics, t) ? 0 : 2;
    data.refractGlossiness = valueChannel(params, pb, refractGlossiness, texmapRefractGlossiness, texmapOnRefractGlossiness,
                                          texmapAmountRefractGlossiness);
    const ColorOrMap iorChannel = valueChannel(params, pb, ior, texmapIor, texmapOnIor, texmapAmountIor);
    data.ior = withConstant(iorChannel, iorChannel.mean - 1.f);

    // Only the map of the result is kept, so the black constant has no effect. The bump amount
    // travels as the multiplier, which lets a negative amount through.
    if (Texmap* bump = pb->GetTexmap(texmapBump, t)) {
        const float amount = pb->GetFloat(texmapAmountBump, t);
        if (pb->GetInt(texmapOnBump, t) && std::fabs(amount) > 1e-6f)
            data.bump = createColorOrMap(params, bump, Rgb::BLACK, MaxMap::IGNORE_ALPHA, amount, 1.f).map;
    }

    const float attenuationDist = pb->GetFloat(attenuation, t);
    // A distance of 0 means no attenuation, and two-sided glass (1) takes none either; in both
    // cases the record keeps its default tint and distance.
    if (attenuationDist != 0.f && data.twosidedGlass != 1) {
        const Color tint = pb->GetColor(attenuationTint, t);
        data.attenuationColor = Rgb(tint.r, tint.g, tint.b);
        data.attenuationDist = attenuationDist;
    }
    data.roundedCornersRadius = pb->GetFloat(roundedCornersRadius, t);
    data.roundedCornersSamples = pb->GetInt(roundedCornersSamples, t);

    Texmap* reflectEnv = pb->GetInt(texmapOnBgOverrideReflect, t) ? pb->GetTexmap(texmapBgOverrideReflect, t) : nullptr;
    Texmap* refractEnv = pb->GetInt(texmapOnBgOverrideRefract, t) ? pb->GetTexmap(texmapBgOverrideRefract, t) : nullptr;
    // The switcher is made only when at least one environment is switched on and has a map. Each
    // override is registered for its own ray type, so reflection and refraction can see different
    // surroundings.
    if (reflectEnv || refractEnv) {
        auto* switcher = new RaySwitcherMap(ColorOrMap(Rgb::RED));
        if (reflectEnv) switcher->addOverride(createColorOrMap(params, reflectEnv, Rgb::RED, MaxMap::IGNORE_ALPHA, 1.f, 1.f), RAY_REFLECT);
        if (refractEnv) switcher->addOverride(createColorOrMap(params, refractEnv, Rgb::RED, MaxMap::IGNORE_ALPHA, 1.f, 1.f), RAY_REFRACT);
        data.environmentOverride = switcher;
    }

    // Warns only for a portal that surely blocks light: it casts shadows, has glass mode 0, no
    // opacity map and full opacity. The opacity already includes the node's visibility, so a
    // half-visible node does not trigger it.
    if (data.portal && data.castsShadows && data.twosidedGlass == 0 && !data.opacity.hasMap() &&
        data.opacity.mean >= 0.999999f && !params.inMtlEdit) {
        report({Severity::Warning, {}, L"Warning: setting opaque objects as portals will have only negative effect on the performance", {},
                L"Nuvela warning", MB_OK});
    }
    return data;
}

IMaterialSet MaterialFactory::createFromMtl(StdMat2* mtl, ObjState state, const RenderParams& params, INode*) {
    return nodeVisibility(standardMaterialRecord(mtl, state, params).createMaterial(), state);
}

NativeMtlData MaterialFactory::standardMaterialRecord(StdMat2* mtl, ObjState state, const RenderParams& params) {
    Interval valid = FOREVER;
    // Comes before the getters below, so that they answer for the frame time and not for the time
    // of an earlier update.
    mtl->Update(params.time, valid);
    if (!params.inMtlEdit) reportUnreadParameters(mtl, L"Material", mtl->GetName().c_str(), params.time);
    const Color d = mtl->GetDiffuse();
    const Color s = mtl->GetSpecular();
    Shader* shader = mtl->GetShader();
    const float specularLevel = shader ? shader->GetSpecularLevel() : 0.f;
    Texmap* diffuseMap = nullptr;
    // The slot of the diffuse map depends on the material's shader, so it is asked for; a negative
    // answer means the shader has no such channel.
    const int channel = mtl->StdIDToChannel(ID_DI);
    if (channel >= 0 && mtl->GetSubTexmap(channel) && mtl->SubTexmapOn(channel)) diffuseMap = mtl->GetSubTexmap(channel);

    NativeMtlData data;
    data.name = String(mtl->GetName().c_str());
    data.id = static_cast<std::int32_t>(mtl->GetGBufID());
    data.diffuse = createColorOrMap(params, diffuseMap, Rgb(d.r, d.g, d.b), 0, 1.f, 1.f);
    data.castsShadows = state.castsShadows != 0;
    // A specular level above 1 would reflect more light than arrives, so each component stops at
    // 1: 0.9 at level 1.5 gives 1.35 and is stored as 1. Without a shader the level is 0 and
    // nothing is reflected.
    data.reflect = ColorOrMap(Rgb(std::min(1.f, s.r * specularLevel), std::min(1.f, s.g * specularLevel),
                                  std::min(1.f, s.b * specularLevel)));
    data.reflectGlossiness = ColorOrMap(grey(standardGlossiness(mtl->GetShininess())));
    // Stored less one as in the main material, this is an index of 1000. Reflection is then over
    // 99 percent even head-on, so the specular colour applies almost evenly at every angle.
    data.fresnelIor = ColorOrMap(grey(999.f));
    data.opacity = ColorOrMap(grey(state.visibility));
    return data;
}

// Answers only the materials that can show, so that createFromBlend builds a layered material just
// when both do. Switched-off slots count as empty, and a material without a blend block gives the
// default mix.
MaterialFactory::BlendMix MaterialFactory::blendMix(Mtl* blend, TimeValue t) {
    using namespace host;
    BlendMix mix;
    IParamBlock2* pb = blendBlock(blend);
    if (!pb) return mix;
    Mtl* first = pb->GetInt(kMap1On, t) ? pb->GetMtl(kMap1, t) : nullptr;
    Mtl* second = pb->GetInt(kMap2On, t) ? pb->GetMtl(kMap2, t) : nullptr;
    mix.mask = pb->GetInt(kMaskOn, t) ? pb->GetTexmap(kMask, t) : nullptr;
    // The host keeps the mix as a percentage.
    mix.amount = pb->GetFloat(kMixAmount, t) / 100.f;
    // Without a mask, a mix of 100 percent becomes 1.0 and drops the first material, and a mix of
    // 0 drops the second. With a mask both stay, since its value can change over the surface.
    if (first && (mix.mask || mix.amount < 1.f)) mix.first = first;
    if (second && (mix.mask || mix.amount > 0.f)) mix.second = second;
    return mix;
}

// With one material left, that material is rendered as if the node wore it directly, including its
// visibility flags. With two, only their main materials are taken, and the layered result does not
// carry the node's flags.
IMaterialSet MaterialFactory::createFromBlend(Mtl* mtl, ObjState state, const RenderParams& params, INode* node) {
    if (!params.inMtlEdit) reportUnreadParameters(mtl, L"Material", mtl->GetName().c_str(), params.time);
    const BlendMix mix = blendMix(mtl, params.time);
    if (mix.first && mix.second) {
        LayeredMtlData data;
        data.base = mainOf(createFromMtl(mix.first, state, params, node));
        data.layers[0].material = mainOf(createFromMtl(mix.second, state, params, node));
        // The mask is laid over the mix amount; without a mask the amount is a constant for the
        // whole surface.
        data.layers[0].amount = createColorOrMap(params, mix.mask, grey(mix.amount), 0, 1.f, 1.f);
        data.layers[0].mode = 1;
        data.layerCount = 1;
        return alwaysVisible(data.createMaterial());
    }
    if (mix.first) return createFromMtl(mix.first, state, params, node);
    if (mix.second) return createFromMtl(mix.second, state, params, node);
    // Neither material can show, so a record with default values stands in, with the blend's name
    // and ID kept.
    NativeMtlData data;
    data.name = String(mtl->GetName().c_str());
    data.id = static_cast<std::int32_t>(mtl->GetGBufID());
    return alwaysVisible(data.createMaterial());
}

float MaterialFactory::standardGlossiness(float shininess) {
    // The core turns glossiness g into the exponent 1 + k |ln(max(1 - g, 1e-7))|^3.2; this is its
    // inverse for the standard material's exponent 121.6 shininess + 6.4.
    const double k = 1e7 / std::pow(std::fabs(std::log(1e-7)), 3.2);
    const double exponent = shininess * 1.216 * 100.0 + 6.4;
    // Solves the core's formula for g. With k about 1370, shininess 0.25 has exponent 36.8 and
    // gives a glossiness of about 0.27; 0 gives about 0.16 and 1 about 0.38. The exponent must
    // stay above 1, which holds for every shininess from 0 up, or the power of a negative number
    // would be NaN.
    return static_cast<float>(1.0 - std::exp(-std::pow((exponent - 1.0) / k, 1.0 / 3.2)));
}

} // namespace Nuvela
