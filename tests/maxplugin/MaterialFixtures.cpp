/*
 * Builds a parameter block that stands in for the main material's, and frees the core maps and
 * materials that tests create. One class descriptor and one block descriptor are made on first use
 * and shared by every MainMtlStandIn. The constructor makes sure the block descriptor exists, then
 * has the class descriptor create the block, which reaches pblock through SetReference. Sub-texmap
 * calls then translate a slot index into a parameter id in that block. The two clean-up functions
 * gather pointers in a set before deleting, so a shared map is freed once.
 */
#include "MaterialFixtures.h"

#include "scene/materials/maps/RaySwitcherMap.h"

namespace mtltest {

using namespace Nuvela::MtlPb;

namespace {

// Reports the same class id as MainMtlStandIn::ClassID, so the two must change together. IsPublic
// returns FALSE to keep the class out of the host's creation lists.
class StandInDesc : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return new MainMtlStandIn(); }
    const MCHAR* ClassName() override { return L"NuvelaMtl"; }
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(Nuvela::MTL_CLASS_ID_A, Nuvela::MTL_CLASS_ID_B); }
    const MCHAR* Category() override { return L"Test"; }
    const MCHAR* InternalName() override { return L"NuvelaMtlStandIn"; }
};

// Constructed at the first call, so it exists by the time standInBlock passes its address to the
// block descriptor.
StandInDesc& standInDesc() {
    static StandInDesc desc;
    return desc;
}

// Texmap parameter of each sub-texmap slot (-1: none).
constexpr short kSlots[18] = {141, 142, 143, 144, 145, 146, 148, -1, 150, 151, 152, 153, 147, 154, -1, 156, 157, 158};

ParamBlockDesc2& standInBlock() {
    // The lambda runs once, on the first call; later calls return the same descriptor, which stays
    // allocated until the process ends.
    static ParamBlockDesc2* desc = [] {
        auto* d = new ParamBlockDesc2(0, L"NuvelaMtlPb", 0, &standInDesc(), P_AUTO_CONSTRUCT, 0, 0);
        struct Colour {
            short colour, level, map, on, amount;
            Color value;
            float levelValue;
        };
        // Diffuse and opacity start at level 1, the other four at 0.
        const Colour colours[] = {
            {colorDiffuse, levelDiffuse, texmapDiffuse, texmapOnDiffuse, texmapAmountDiffuse, Color(0.5f, 0.5f, 0.5f), 1.f},
            {colorReflect, levelReflect, texmapReflect, texmapOnReflect, texmapAmountReflect, Color(1.f, 1.f, 1.f), 0.f},
            {colorRefract, levelRefract, texmapRefract, texmapOnRefract, texmapAmountRefract, Color(1.f, 1.f, 1.f), 0.f},
            {colorOpacity, levelOpacity, texmapOpacity, texmapOnOpacity, texmapAmountOpacity, Color(1.f, 1.f, 1.f), 1.f},
            {colorTranslucency, levelTranslucency, texmapTranslucency, texmapOnTranslucency, texmapAmountTranslucency,
             Color(1.f, 1.f, 1.f), 0.f},
            {colorSelfIllum, levelSelfIllum, texmapSelfIllum, texmapOnSelfIllum, texmapAmountSelfIllum, Color(1.f, 1.f, 1.f), 0.f},
        };
        // Each row adds five parameters. The names repeat from row to row, so only the id tells
        // one channel's parameters from another's.
        for (const Colour& c : colours) {
            d->AddParam(c.colour, L"colour", TYPE_RGBA, P_ANIMATABLE, 0).Default(c.value);
            d->AddParam(c.level, L"level", TYPE_FLOAT, P_ANIMATABLE, 0).Default(c.levelValue);
            d->AddParam(c.map, L"texmap", TYPE_TEXMAP, 0, 0);
            d->AddParam(c.on, L"texmapOn", TYPE_BOOL, 0, 0).Default(false);
            d->AddParam(c.amount, L"texmapAmount", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f);
        }
        struct Value {
            short value, map, on, amount;
            float def;
        };
        // Scalar channels have no separate level: the value itself holds the default, such as 1.52
        // for both ior entries.
        const Value values[] = {
            {reflectGlossiness, texmapReflectGlossiness, texmapOnReflectGlossiness, texmapAmountReflectGlossiness, 1.f},
            {refractGlossiness, texmapRefractGlossiness, texmapOnRefractGlossiness, texmapAmountRefractGlossiness, 1.f},
            {anisotropy, texmapAnisotropy, texmapOnAnisotropy, texmapAmountAnisotropy, 0.f},
            {anisotropyRotation, texmapAnisotropyRotation, texmapOnAnisotropyRotation, texmapAmountAnisotropyRotation, 0.f},
            {ior, texmapIor, texmapOnIor, texmapAmountIor, 1.52f},
            {fresnelIor, texmapFresnelIor, texmapOnFresnelIor, texmapAmountFresnelIor, 1.52f},
        };
        for (const Value& v : values) {
            d->AddParam(v.value, L"value", TYPE_FLOAT, P_ANIMATABLE, 0).Default(v.def);
            d->AddParam(v.map, L"texmap", TYPE_TEXMAP, 0, 0);
            d->AddParam(v.on, L"texmapOn", TYPE_BOOL, 0, 0).Default(false);
            d->AddParam(v.amount, L"texmapAmount", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f);
        }
        d->AddParam(texmapBump, L"texmapBump", TYPE_TEXMAP, 0, 0);
        d->AddParam(texmapOnBump, L"texmapOnBump", TYPE_BOOL, 0, 0).Default(false);
        d->AddParam(texmapAmountBump, L"texmapAmountBump", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f);
        // These three maps get an on switch below but no amount parameter, unlike bump.
        for (short id : {texmapDisplace, texmapBgOverrideReflect, texmapBgOverrideRefract})
            d->AddParam(id, L"texmap", TYPE_TEXMAP, 0, 0);
        for (short id : {texmapOnDisplace, texmapOnBgOverrideReflect, texmapOnBgOverrideRefract, twosidedGlass, useCaustics,
                         isPortal, shadowCatcher})
            d->AddParam(id, L"switch", TYPE_BOOL, 0, 0).Default(false);
        d->AddParam(attenuation, L"attenuation", TYPE_WORLD, P_ANIMATABLE, 0).Default(0.f);
        d->AddParam(attenuationTint, L"attenuationTint", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(0.5f, 0.5f, 0.5f));
        d->AddParam(displacementMinimum, L"displacementMinimum", TYPE_WORLD, P_ANIMATABLE, 0).Default(0.f);
        d->AddParam(displacementMaximum, L"displacementMaximum", TYPE_WORLD, P_ANIMATABLE, 0).Default(100.f);
        d->AddParam(displacementWaterLevel, L"displacementWaterLevel", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.f);
        d->AddParam(brdf, L"brdf", TYPE_INT, P_ANIMATABLE, 0).Default(2);
        d->AddParam(roundedCornersRadius, L"roundedCornersRadius", TYPE_WORLD, P_ANIMATABLE, 0).Default(0.f);
        d->AddParam(roundedCornersSamples, L"roundedCornersSamples", TYPE_INT, P_ANIMATABLE, 0).Default(10);
        d->AddParam(alphaMode, L"alphaMode", TYPE_INT, 0, 0).Default(0);
        d->AddParam(gBufferOverride, L"gBufferOverride", TYPE_INT, P_ANIMATABLE, 0).Default(-1);
        return d;
    }();
    return *desc;
}

} // namespace

MainMtlStandIn::MainMtlStandIn() {
    // Must come first: MakeAutoParamBlocks can only build blocks whose descriptors are already
    // attached to the class descriptor.
    standInBlock();
    standInDesc().MakeAutoParamBlocks(this);
}

Texmap* MainMtlStandIn::GetSubTexmap(int i) {
    // The range test precedes the table lookup, so a bad index never reads outside kSlots. Slot 7
    // returns null, while slot 0 reads parameter 141.
    return i >= 0 && i < 18 && kSlots[i] >= 0 ? pblock->GetTexmap(kSlots[i]) : nullptr;
}

void MainMtlStandIn::SetSubTexmap(int i, Texmap* m) {
    // An index out of range or a slot without a parameter is ignored silently, mirroring
    // GetSubTexmap.
    if (i >= 0 && i < 18 && kSlots[i] >= 0) pblock->SetValue(kSlots[i], 0, m);
}

void destroyMaterial(Nuvela::IMaterial* material) {
    auto* resource = dynamic_cast<Nuvela::Resource*>(material);
    // Covers a null material as well, since the cast then yields null.
    if (!resource) return;
    // Sub-resources are gathered while the material is still alive to be asked for them. A map
    // used in two slots enters the set once and is deleted once.
    std::set<Nuvela::Resource*> maps;
    for (int i = 0; i < resource->getSubResourceCount(); ++i)
        if (Nuvela::Resource* r = resource->getSubResource(i)) maps.insert(r);
    for (Nuvela::Resource* r : maps) delete r;
    delete resource;
}

// Takes over the maps but not the record. The pointers in data are not cleared, so its maps must
// not be used or released again afterwards.
void releaseMaps(Nuvela::NativeMtlData& data) {
    std::set<Nuvela::Resource*> maps;
    for (Nuvela::ColorOrMap* c : {&data.opacity, &data.diffuse, &data.translucency, &data.reflect, &data.refract,
                                  &data.refractGlossiness, &data.ior, &data.reflectGlossiness, &data.anisotropy,
                                  &data.anisoRotation, &data.fresnelIor, &data.emission.emission})
        if (c->map) maps.insert(c->map);
    if (data.bump) maps.insert(data.bump);
    // The switcher's entries are read before anything is deleted, and they share the set with the
    // channels: one map used by diffuse, bump and an entry is deleted once. The switcher itself
    // joins the set too.
    if (auto* sw = dynamic_cast<Nuvela::RaySwitcherMap*>(data.environmentOverride)) {
        for (const Nuvela::ColorOrMap& e : sw->entries)
            if (e.map) maps.insert(e.map);
        maps.insert(sw);
    }
    for (Nuvela::Resource* r : maps) delete r;
}

} // namespace mtltest
