/*
 * Defines the material plug-in as the host sees it: its parameter block, its texture slots and the
 * simple look the viewport draws. Tables list the channels, and buildParamBlock walks them during
 * static initialisation to create parameters, controls and labels. At run time MAP_SLOTS
 * translates a sub-texmap index into the block's map and switch ids, and the slot methods go
 * through it. The material caches no parameter values here; the getters read the block on each
 * call, and Update merely passes the time on to the sub-maps and sub-materials.
 */
#include "Mtl/Mtl.h"

#include <limits>

#include "Interface.h"
#include "MaxWin.h"
#include "Mtl/MtlEditor.h"
#include "Reporting.h"

namespace Nuvela {

using namespace MtlPb;

namespace {

// The largest float as a double, used as the upper limit of ranges that are open at the top.
constexpr double INF = std::numeric_limits<float>::max();

// The position in this table is the sub-texmap index the host uses, and it must equal the
// subTexmap number in the channel tables below: anisotropy is entry 8 here and 8 there. Entries 7
// and 14 are placeholders that hold the numbering; removing one would move the later maps to other
// slots.
constexpr MapSlot MAP_SLOTS[MTL_MAP_SLOT_COUNT] = {
    {texmapDiffuse, texmapOnDiffuse, MTL_ROLLOUT_BASIC, 5770, L"Diffuse color"},
    {texmapReflect, texmapOnReflect, MTL_ROLLOUT_BASIC, 5780, L"Refl. color"},
    {texmapReflectGlossiness, texmapOnReflectGlossiness, MTL_ROLLOUT_BASIC, 5766, L"Refl. gloss."},
    {texmapRefract, texmapOnRefract, MTL_ROLLOUT_BASIC, 5782, L"Refr. color"},
    {texmapRefractGlossiness, texmapOnRefractGlossiness, MTL_ROLLOUT_BASIC, 5768, L"Refr. gloss."},
    {texmapOpacity, texmapOnOpacity, MTL_ROLLOUT_BASIC, 5778, L"Opacity color"},
    {texmapTranslucency, texmapOnTranslucency, MTL_ROLLOUT_BASIC, 5786, L"Transl. color"},
    {-1, -1, -1, 0, L""},
    {texmapAnisotropy, texmapOnAnisotropy, MTL_ROLLOUT_BASIC, 5764, L"Anisotropy"},
    {texmapAnisotropyRotation, texmapOnAnisotropyRotation, MTL_ROLLOUT_BASIC, 5762, L"Aniso rot."},
    {texmapIor, texmapOnIor, MTL_ROLLOUT_BASIC, 5776, L"IOR"},
    {texmapFresnelIor, texmapOnFresnelIor, MTL_ROLLOUT_BASIC, 5774, L"Fresnel IOR"},
    {texmapBump, texmapOnBump, MTL_ROLLOUT_BASIC, 0, L"Bump"},
    {texmapDisplace, texmapOnDisplace, MTL_ROLLOUT_BASIC, 5772, L"Displacement"},
    {-1, -1, -1, 0, L""},
    {texmapBgOverrideReflect, texmapOnBgOverrideReflect, MTL_ROLLOUT_BASIC, 0, L"Refl. env."},
    {texmapBgOverrideRefract, texmapOnBgOverrideRefract, MTL_ROLLOUT_BASIC, 0, L"Refr. env."},
    {texmapSelfIllum, texmapOnSelfIllum, MTL_ROLLOUT_SELF_ILLUM, 5784, L"Self illum."},
};

const wchar_t* const LEVEL_TIP =
    L"Both the constant color and texmap will be multiplied with this number. Setting 0.5 and using white color is equal to "
    L"using 50% gray color, or using texmap with output level 0.5";
const wchar_t* const AMOUNT_TIP =
    L"The mixing coefficient between the texture and constant color. 1 means only texture result is used, 0 means only "
    L"constant color is used, values in-between blend the texture with the constant color";
const wchar_t* const ABSORPTION_TIP =
    L"Absorption is controlled by setting the \"color\" that originally white ray will have after traveling  specified "
    L"\"distance\" in the medium. Set distance to 0 to disable";

// A texture map with its switch and (unless amount is -1) its amount spinner on "Maps".
struct MapParams {
    ParamID texmap;
    const wchar_t* texmapName;
    int subTexmap;
    int button;
    ParamID enable;
    const wchar_t* enableName;
    int check;
    // The value -1 doubles as "no amount", so the type has to be signed; addMapParams tests for a
    // negative id.
    ParamID amount;
    const wchar_t* amountName;
    // Only the edit control's id is listed. The spinner's id is two higher, a rule the level and
    // value fields of the tables below follow too.
    int amountEdit;
};

// A colour with its level multiplier.
struct ColorChannel {
    ParamID color;
    const wchar_t* colorName;
    // One number fills red, green and blue of the default colour.
    float grey;
    int swatch;
    MapID rollout;
    ParamID level;
    const wchar_t* levelName;
    float levelDefault;
    // The lower limit is fixed at 0 in buildParamBlock, so just the upper one is listed.
    double levelHigh;
    int levelEdit;
    MapParams map;
};

// A float value with its range.
struct ValueChannel {
    ParamID value;
    const wchar_t* valueName;
    float valueDefault;
    double low, high;
    int valueEdit;
    MapParams map;
};

// The defaults make a new material opaque and purely diffuse: diffuse and opacity have level 1,
// the other levels are 0. Reflection and its like start with a white colour, so raising the level
// alone brings them in. Self illumination is the one level allowed above 1.
const ColorChannel COLOR_CHANNELS[] = {
    {colorDiffuse, L"colorDiffuse", 0.5f, 5124, MTL_ROLLOUT_BASIC, levelDiffuse, L"levelDiffuse", 1.f, 1.0, 5292,
     {texmapDiffuse, L"texmapDiffuse", 0, 5802, texmapOnDiffuse, L"texmapOnDiffuse", 5834, texmapAmountDiffuse,
      L"texmapAmountDiffuse", 5238}},
    {colorReflect, L"colorReflect", 1.f, 5134, MTL_ROLLOUT_BASIC, levelReflect, L"levelReflect", 0.f, 1.0, 5300,
     {texmapReflect, L"texmapReflect", 1, 5812, texmapOnReflect, L"texmapOnReflect", 5844, texmapAmountReflect,
      L"texmapAmountReflect", 5256}},
    {colorRefract, L"colorRefract", 1.f, 5136, MTL_ROLLOUT_BASIC, levelRefract, L"levelRefract", 0.f, 1.0, 5304,
     {texmapRefract, L"texmapRefract", 3, 5814, texmapOnRefract, L"texmapOnRefract", 5846, texmapAmountRefract,
      L"texmapAmountRefract", 5264}},
    {colorOpacity, L"colorOpacity", 1.f, 5132, MTL_ROLLOUT_BASIC, levelOpacity, L"levelOpacity", 1.f, 1.0, 5296,
     {texmapOpacity, L"texmapOpacity", 5, 5810, texmapOnOpacity, L"texmapOnOpacity", 5842, texmapAmountOpacity,
      L"texmapAmountOpacity", 5252}},
    {colorTranslucency, L"colorTranslucency", 1.f, 5140, MTL_ROLLOUT_BASIC, levelTranslucency, L"levelTranslucency", 0.f, 1.0,
     5312,
     {texmapTranslucency, L"texmapTranslucency", 6, 5818, texmapOnTranslucency, L"texmapOnTranslucency", 5850,
      texmapAmountTranslucency, L"texmapAmountTranslucency", 5278}},
    {colorSelfIllum, L"colorSelfIllum", 1.f, 5138, MTL_ROLLOUT_SELF_ILLUM, levelSelfIllum, L"levelSelfIllum", 0.f, INF, 5308,
     {texmapSelfIllum, L"texmapSelfIllum", 17, 5816, texmapOnSelfIllum, L"texmapOnSelfIllum", 5848, texmapAmountSelfIllum,
      L"texmapAmountSelfIllum", 5272}},
};

// These values have no level multiplier. Their limits are the editor's, for example 1 to 10 for
// ior, but 1 to 999 for fresnelIor, whose top value has a special meaning given in its tooltip.
const ValueChannel VALUE_CHANNELS[] = {
    {reflectGlossiness, L"reflectGlossiness", 1.f, 0.0, 1.0, 5080,
     {texmapReflectGlossiness, L"texmapReflectGlossiness", 2, 5796, texmapOnReflectGlossiness, L"texmapOnReflectGlossiness",
      5828, texmapAmountReflectGlossiness, L"texmapAmountReflectGlossiness", 5260}},
    {refractGlossiness, L"refractGlossiness", 1.f, 0.0, 1.0, 5084,
     {texmapRefractGlossiness, L"texmapRefractGlossiness", 4, 5798, texmapOnRefractGlossiness, L"texmapOnRefractGlossiness",
      5830, texmapAmountRefractGlossiness, L"texmapAmountRefractGlossiness", 5268}},
    {anisotropy, L"anisotropy", 0.f, -1.0, 1.0, 5010,
     {texmapAnisotropy, L"texmapAnisotropy", 8, 5790, texmapOnAnisotropy, L"texmapOnAnisotropy", 5822, texmapAmountAnisotropy,
      L"texmapAmountAnisotropy", 5228}},
    {anisotropyRotation, L"anisotropyRotation", 0.f, 0.0, 360.0, 5006,
     {texmapAnisotropyRotation, L"texmapAnisotropyRotation", 9, 5788, texmapOnAnisotropyRotation,
      L"texmapOnAnisotropyRotation", 5820, texmapAmountAnisotropyRotation, L"texmapAmountAnisotropyRotation", 5224}},
    {ior, L"ior", 1.52f, 1.0, 10.0, 5212,
     {texmapIor, L"texmapIor", 10, 5808, texmapOnIor, L"texmapOnIor", 5840, texmapAmountIor, L"texmapAmountIor", 5246}},
    {fresnelIor, L"fresnelIor", 1.52f, 1.0, 999.0, 5194,
     {texmapFresnelIor, L"texmapFresnelIor", 11, 5806, texmapOnFresnelIor, L"texmapOnFresnelIor", 5838,
      texmapAmountFresnelIor, L"texmapAmountFresnelIor", 5242}},
};

// These channels have no constant to mix with, only a map and its switch. Bump alone also has an
// amount, which acts as a strength.
const MapParams MAP_ONLY_CHANNELS[] = {
    {texmapBump, L"texmapBump", 12, 5800, texmapOnBump, L"texmapOnBump", 5832, texmapAmountBump, L"texmapAmountBump", 5232},
    {texmapDisplace, L"texmapDisplace", 13, 5804, texmapOnDisplace, L"texmapOnDisplace", 5836, -1, nullptr, 0},
    {texmapBgOverrideReflect, L"texmapBgOverrideReflect", 15, 5792, texmapOnBgOverrideReflect, L"texmapOnBgOverrideReflect",
     5824, -1, nullptr, 0},
    {texmapBgOverrideRefract, L"texmapBgOverrideRefract", 16, 5794, texmapOnBgOverrideRefract, L"texmapOnBgOverrideRefract",
     5826, -1, nullptr, 0},
};

struct LocalName {
    ParamID id;
    const wchar_t* text;
};

// Labels are matched to parameters by id, not by position. Each id listed must have been added to
// the block before buildParamBlock looks it up, which includes the unused 149 and 155.
const LocalName LOCAL_NAMES[] = {
    {101, L"Diffuse color"}, {102, L"Reflection color"}, {103, L"Refraction color"}, {105, L"Opacity Color"},
    {106, L"Translucency color"}, {107, L"Self illumination color"}, {121, L"Diffuse level;"}, {122, L"reflect level"},
    {123, L"refract level"}, {126, L"Translucency color"}, {127, L"opacity level"}, {128, L"Self illumination multiplier"},
    {141, L"Diffuse texture"}, {142, L"Reflection texmap"}, {143, L"Reflection blur texmap"}, {144, L"reflect texmap"},
    {145, L"refract blur"}, {146, L"opacity texmap"}, {147, L"bump texmap"}, {148, L"Translucency texmap"},
    {149, L"Unused parameter"}, {150, L"Texmap anisotropy"}, {151, L"Anisotropy rotation texture"}, {152, L"IOR texmap"},
    {153, L"Fresnel IOR texmap"}, {154, L"Displace texmap"}, {155, L"Unused parameter"},
    {156, L"reflect background override texmap"}, {157, L"refract background override texmap"},
    {158, L"Self illumination texmap"}, {161, L"usemap diffuse"}, {162, L"usemap reflect"}, {163, L"reflect blur usemap"},
    {164, L"usemap refract"}, {165, L"usemap refract blur"}, {166, L"usemap opacity"}, {167, L"usemap bump"},
    {168, L"Translucency usemap"}, {170, L"Use anisotropy map"}, {171, L"Use aniso rotation map"}, {172, L"Use IOR map"},
    {173, L"Use Fresnel IOR map"}, {174, L"Use Displace map"}, {176, L"Use reflect background override"},
    {177, L"Use refract background override"}, {178, L"Use self illumination map"}, {180, L"Reflection bluriness"},
    {181, L"Refraction bluriness"}, {182, L"reflect fresnel"}, {183, L"Index of refraction"}, {188, L"Material attenuation"},
    {190, L"Attenuation tint"}, {194, L"Anisotropy"}, {195, L"Anisotropic rotation"}, {196, L"Rounded corners radius"},
    {197, L"Rounded corners samples"}, {201, L"Alpha mode"}, {202, L"BRDF"}, {203, L"Shadow catcher"},
    {205, L"G-Buffer ID override (-1 = disabled)"}, {206, L"Displacement water level"}, {207, L"Displacement minimum height"},
    {208, L"Displacement maximum height"}, {209, L"Is environment portal"}, {210, L"Use Twosided glass"},
    {211, L"Use caustics"}, {290, L"Diffuse map amount"}, {291, L"Reflect map amount"}, {292, L"Reflect map glossiness amount"},
    {293, L"Refract map amount"}, {294, L"Refract map glossiness amount"}, {295, L"Opacity map amount"},
    {296, L"Bump map amount"}, {297, L"Translucency mapamount"}, {299, L"Anisotropy map amount"},
    {300, L"Aniso rotation map amount"}, {301, L"IOR amount"}, {302, L"Fresnel IOR amount"},
    {303, L"Self illumination map amount"},
};

class MtlCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<Mtl>(); }
    const MCHAR* ClassName() override { return MTL_CLASS_NAME; }
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    // Saved scenes find the material's class by this id together with the superclass id, so it
    // must not change.
    Class_ID ClassID() override { return Class_ID(MTL_CLASS_ID_A, MTL_CLASS_ID_B); }
    const MCHAR* Category() override { return L"Nuvela"; }
};

// Defined before the block descriptor, which takes its address.
MtlCd gMtlCd;

void addMapParams(ParamBlockDesc2& pb, const MapParams& m) {
    // The map and its switch share one accessor, so that it is told about changes to either. The
    // map is not animatable, which is why the slot methods can read it at time 0.
    pb.AddParam(m.texmap, m.texmapName, TYPE_TEXMAP, 0, 0)
        .SubTexNo(m.subTexmap)
        .Map(MTL_ROLLOUT_MAPS)
        .TexmapButton(m.button)
        .Accessor(&mapsPBAccessor());
    pb.AddParam(m.enable, m.enableName, TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(MTL_ROLLOUT_MAPS)
        .CheckBox(m.check)
        .Accessor(&mapsPBAccessor());
    // The texmap and its switch are complete at this point; displacement and the two background
    // overrides end here.
    if (m.amount < 0) {
        return;
    }
    ParamDef& amount = pb.AddParam(m.amount, m.amountName, TYPE_FLOAT, P_ANIMATABLE, 0).Map(MTL_ROLLOUT_MAPS);
    // Bump strength may be negative, to reverse the relief, or exceed 1. The other amounts blend
    // between map and constant, so they stay within 0 to 1 and carry the mixing tooltip.
    if (m.amount == texmapAmountBump) {
        amount.Default(1.f).Range(-99.0, 99.0).Spinner(EDITTYPE_FLOAT, m.amountEdit, m.amountEdit + 2);
    } else {
        // Rotation is the one amount with a fixed spinner step of 5; the rest use the host's
        // automatic step.
        const float scale = m.amount == texmapAmountAnisotropyRotation ? 5.f : SPIN_AUTOSCALE;
        amount.Default(1.f).Range(0.0, 1.0).Spinner(EDITTYPE_FLOAT, m.amountEdit, m.amountEdit + 2, scale).Tooltip(AMOUNT_TIP);
    }
}

void buildParamBlock(ParamBlockDesc2& pb) {
    // The ids registered here are the ones the parameters below name in their Map calls. Two
    // rollouts start closed.
    pb.AddRollout(MTL_ROLLOUT_BASIC, 5916, L"Basic options");
    pb.AddRollout(MTL_ROLLOUT_SELF_ILLUM, 5922, L"Self illumination", 0, APPENDROLL_CLOSED);
    pb.AddRollout(MTL_ROLLOUT_ADVANCED, 5918, L"Advanced options", 0, APPENDROLL_CLOSED);
    pb.AddRollout(MTL_ROLLOUT_MAPS, 5920, L"Maps");

    // Adds colour, level and map of a channel in that order. For diffuse this gives swatch 5124,
    // level field 5292 with spinner 5294, and then the map on the "Maps" rollout.
    for (const ColorChannel& c : COLOR_CHANNELS) {
        pb.AddParam(c.color, c.colorName, TYPE_RGBA, P_ANIMATABLE, 0)
            .Default(Color(c.grey, c.grey, c.grey))
            .Map(c.rollout)
            .ColorSwatch(c.swatch);
        pb.AddParam(c.level, c.levelName, TYPE_FLOAT, P_ANIMATABLE, 0)
            .Default(c.levelDefault)
            .Range(0.0, c.levelHigh)
            .Map(c.rollout)
            .Spinner(EDITTYPE_FLOAT, c.levelEdit, c.levelEdit + 2)
            .Tooltip(LEVEL_TIP);
        addMapParams(pb, c.map);
    }
    for (const ValueChannel& v : VALUE_CHANNELS) {
        pb.AddParam(v.value, v.valueName, TYPE_FLOAT, P_ANIMATABLE, 0)
            .Default(v.valueDefault)
            .Range(v.low, v.high)
            .Map(MTL_ROLLOUT_BASIC)
            .Spinner(EDITTYPE_FLOAT, v.valueEdit, v.valueEdit + 2);
        addMapParams(pb, v.map);
    }
    for (const MapParams& m : MAP_ONLY_CHANNELS) {
        addMapParams(pb, m);
    }
    // These two get neither a control nor a rollout, but they must exist, because the labelling
    // loop at the end looks up their ids.
    for (ParamID unused : {unusedParam149, unusedParam155}) {
        pb.AddParam(unused, L"unusedParam", TYPE_TEXMAP, P_OBSOLETE, 0);
    }
    // Has to follow the value loop that adds fresnelIor. The 999 in the text is the upper limit
    // set in VALUE_CHANNELS, so the two must agree.
    pb.GetParamDef(fresnelIor).Tooltip(L"IOR for Fresnel reflections. Set to 999 to disable (to create mirror material)");

    pb.AddParam(attenuation, L"attenuation", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(0.f)
        .Range(0.0, INF)
        .Map(MTL_ROLLOUT_BASIC)
        .Spinner(EDITTYPE_UNIVERSE, 5288, 5290)
        .Tooltip(ABSORPTION_TIP);
    pb.AddParam(attenuationTint, L"attenuationTint", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.5f, 0.5f, 0.5f))
        .Map(MTL_ROLLOUT_BASIC)
        .ColorSwatch(5052)
        .Tooltip(ABSORPTION_TIP);
    pb.AddParam(displacementMinimum, L"displacementMinimum", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(0.f)
        .Map(MTL_ROLLOUT_BASIC)
        .Spinner(EDITTYPE_UNIVERSE, 5478, 5480);
    pb.AddParam(displacementMaximum, L"displacementMaximum", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(100.f)
        .Map(MTL_ROLLOUT_BASIC)
        .Spinner(EDITTYPE_UNIVERSE, 5482, 5484);
    // The water level is a plain number from 0 to 1, while the minimum and maximum above are
    // lengths in world units.
    pb.AddParam(displacementWaterLevel, L"displacementWaterLevel", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f)
        .Range(0.0, 1.0)
        .Map(MTL_ROLLOUT_BASIC)
        .Spinner(EDITTYPE_FLOAT, 5486, 5488);
    pb.AddParam(twosidedGlass, L"twosidedGlass", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(MTL_ROLLOUT_BASIC)
        .CheckBox(5476)
        .Tooltip(L"Simulates very thin glass plane. Such material does not create caustics and is very very fast to render . "
                 L"Use for creating windows with only single plane");
    pb.AddParam(useCaustics, L"useCaustics", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(MTL_ROLLOUT_BASIC)
        .CheckBox(5472)
        .Tooltip(L"Enables physically correct unbiased caustics. When off, faster, transparent shadows are used.");
    pb.AddParam(isPortal, L"isPortal", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(MTL_ROLLOUT_ADVANCED)
        .CheckBox(5474)
        .Tooltip(L"Makes this material a portal. Interior renderings can be speeded up by setting glass panes in windows as "
                 L"portals. Can only be used with materials with two-sided glass or  non-white opacity. When using portals, "
                 L"each window must be modelled as only 1 layer with two-sided glass.");
    // Texts and values are paired by position, and the block stores the value. A further model
    // needs an entry in both lists and a larger upper limit.
    pb.AddParam(brdf, L"brdf", TYPE_INT, P_ANIMATABLE, 0)
        .Default(int(BRDF_ASHIKHMIN_SHIRLEY))
        .Range(0, 3)
        .Map(MTL_ROLLOUT_ADVANCED)
        .IntComboText(5088, {L"Phong", L"Ward", L"Fake Ward", L"Ashikhmin-Shirley"},
                      {BRDF_PHONG, BRDF_WARD, BRDF_FAKE_WARD, BRDF_ASHIKHMIN_SHIRLEY});
    pb.AddParam(roundedCornersRadius, L"roundedCornersRadius", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(0.f)
        .Range(0.0, INF)
        .Map(MTL_ROLLOUT_ADVANCED)
        .Spinner(EDITTYPE_UNIVERSE, 5494, 5496);
    pb.AddParam(roundedCornersSamples, L"roundedCornersSamples", TYPE_INT, P_ANIMATABLE, 0)
        .Default(10)
        .Range(1, 99)
        .Map(MTL_ROLLOUT_ADVANCED)
        .Spinner(EDITTYPE_INT, 5498, 5500);
    // The flags are 0, so this choice can't be animated, unlike brdf.
    pb.AddParam(alphaMode, L"alphaMode", TYPE_INT, 0, 0)
        .Default(int(ALPHA_DEFAULT))
        .Range(0, 2)
        .Map(MTL_ROLLOUT_ADVANCED)
        .IntComboText(5004, {L"Default", L"Always transparent", L"Always solid"},
                      {ALPHA_DEFAULT, ALPHA_ALWAYS_TRANSPARENT, ALPHA_ALWAYS_SOLID})
        .Tooltip(L"This override allows to make the material show always opaque (solid) or always transparent in the alpha "
                 L"channel. By default its alpha value will be derived from its opacity and transparency.");
    pb.AddParam(shadowCatcher, L"shadowCatcher", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false)
        .Map(MTL_ROLLOUT_ADVANCED)
        .CheckBox(5580);
    // The lower limit is -1 because that value means "no override"; 0 is already a real id.
    pb.AddParam(gBufferOverride, L"gBufferOverride", TYPE_INT, P_ANIMATABLE, 0)
        .Default(-1)
        .Range(-1, 9999)
        .Map(MTL_ROLLOUT_ADVANCED)
        .Spinner(EDITTYPE_INT, 5490, 5492)
        .Tooltip(L"If set to anything other than -1, then this value overrides the 3dsmax gbuffer property. This allows to "
                 L"set values outside of 0-15 permitted in the 3dsmax property.");

    // Comes last, since labels can be set only on parameters that have been added.
    for (const LocalName& n : LOCAL_NAMES) {
        pb.GetParamDef(n.id).LocalName(n.text);
    }
}

// The block descriptor "NuvelaMtlPb": auto-construct, auto-UI, several rollouts.
ParamBlockDesc2 gMtlPbDesc(MTL_PB_ID, L"NuvelaMtlPb", 0, &gMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0, 0);
// Forces the block to be filled during static initialisation, right after the descriptor is
// constructed.
const bool gMtlPbBuilt = (buildParamBlock(gMtlPbDesc), true);

// A plain average without luminance weights: (1, 0, 0) gives one third.
float mean(const Color& c) { return (c.r + c.g + c.b) / 3.f; }

// Reports an unsupported call from inside a host call: the STOP error is shown, not thrown
// into the host.
void unsupported(int line) {
    // The exception is raised only to be caught at once and turned into a message, so the host's
    // call returns normally and the material keeps its values.
    try {
        throw makeStopException("Mtl/Mtl", line);
    } catch (const Exception& e) {
        report({Severity::Error, {}, describe(e), {}, L"Nuvela exception", MB_OK});
    }
}

} // namespace

ClassDescCommon& MtlTraits::descriptor() { return gMtlCd; }
ClassDescCommon& mtlClassDesc() { return gMtlCd; }

// Null means an index out of range. The placeholders 7 and 14 still return an entry, so a caller
// that goes on to use the ids has to ask used() as well.
const MapSlot* mtlMapSlot(int slot) { return slot >= 0 && slot < MTL_MAP_SLOT_COUNT ? &MAP_SLOTS[slot] : nullptr; }

// Takes the answer of mapSlotState: a small letter for a map that is switched off, a capital for
// an active one, a space for an empty slot.
const MCHAR* mapButtonText(int state) {
    switch (state) {
    case 1: return L"m";
    case 2: return L"M";
    default: return L" ";
    }
}

// ---- SmallTexmapDrag ---------------------------------------------------------------------------

ReferenceTarget* SmallTexmapDrag::GetInstance(HWND, POINT, SClass_ID) { return owner ? owner->GetSubTexmap(slot) : nullptr; }

// The cast gives null for an object that is not a texture map, and a null map empties the slot.
void SmallTexmapDrag::Drop(ReferenceTarget* dropThis, HWND, POINT, SClass_ID, DADMgr*, BOOL) {
    if (owner) {
        owner->SetSubTexmap(slot, dynamic_cast<Texmap*>(dropThis));
    }
}

// ---- Mtl ---------------------------------------------------------------------------------------

Mtl::Mtl() = default;
Mtl::~Mtl() = default;

Texmap* Mtl::GetSubTexmap(int i) {
    const MapSlot* s = mtlMapSlot(i);
    // Unused slots, bad indices and a missing block all yield null, so callers need just one test.
    return s && s->used() && pblock ? pblock->GetTexmap(s->texmap, 0) : nullptr;
}

void Mtl::SetSubTexmap(int i, Texmap* m) {
    const MapSlot* s = mtlMapSlot(i);
    if (!s || !s->used() || !pblock) {
        return;
    }
    // The flag is true only while SetValue runs. The catch block clears it before rethrowing;
    // otherwise a failed write would leave it set for later, unrelated changes.
    settingSubTexmap = true;
    try {
        pblock->SetValue(s->texmap, 0, m);
    } catch (...) {
        settingSubTexmap = false;
        throw;
    }
    settingSubTexmap = false;
    // The change came from outside the rollout's own button, so the open editor must be told to
    // redraw. This comes after the write so that it shows the new map.
    gMtlCd.InvalidateUI(pblock->GetDesc());
}

int Mtl::SubTexmapOn(int i) {
    const MapSlot* s = mtlMapSlot(i);
    if (!s || !s->used() || !pblock) {
        return 0;
    }
    // A slot counts as on only when its switch is set and it holds a map; a ticked switch with an
    // empty slot gives 0.
    return pblock->GetInt(s->enable, 0) == 1 && GetSubTexmap(i) ? 1 : 0;
}

MSTR Mtl::GetSubTexmapSlotName(int i) {
    const MapSlot* s = mtlMapSlot(i);
    return s ? MSTR(s->name) : MSTR();
}

// Slots 15 and 16 hold the reflection and refraction environment overrides, so the host is told to
// treat their maps as environments.
int Mtl::MapSlotType(int i) { return i == 15 || i == 16 ? MAPSLOT_ENVIRON : MAPSLOT_TEXTURE; }

int Mtl::mapSlotState(int i) {
    // A map found here proves that the index, the slot and the block are all valid, so the next
    // line can use them unchecked.
    if (!GetSubTexmap(i)) {
        return 0;
    }
    return pblock->GetInt(mtlMapSlot(i)->enable, 0) == 1 ? 2 : 1;
}

Color Mtl::GetAmbient(int, BOOL) { return Color(0.f, 0.f, 0.f); }
// The level scales the colour as the tooltip promises: the default 0.5 grey at level 1 shows as
// 0.5, at level 0.5 as 0.25. The viewport getters ignore the texture maps and expect the block to
// exist.
Color Mtl::GetDiffuse(int, BOOL) { return pblock->GetFloat(levelDiffuse) * pblock->GetColor(colorDiffuse); }
Color Mtl::GetSpecular(int, BOOL) { return pblock->GetFloat(levelReflect) * pblock->GetColor(colorReflect); }
// Stretches the glossiness range of 0 to 1 to 0 to 10 for the viewport highlight.
float Mtl::GetShininess(int, BOOL) { return pblock->GetFloat(reflectGlossiness) * 10.f; }

float Mtl::GetShinStr(int, BOOL) {
    // A higher index gives a stronger highlight, within limits: 1.52 / 16 is 0.095 and is raised
    // to 0.2, an index of 8 gives 0.5, and anything from 16 up, including the mirror value 999,
    // gives 1.
    const float fresnel = std::clamp(pblock->GetFloat(fresnelIor) / 16.f, 0.2f, 1.f);
    return mean(GetSpecular()) * 10.f * fresnel;
}

float Mtl::GetXParency(int, BOOL) {
    const float opacity = pblock->GetFloat(levelOpacity) * mean(pblock->GetColor(colorOpacity));
    const float refraction = mean(pblock->GetFloat(levelRefract) * pblock->GetColor(colorRefract));
    // Missing opacity and refraction both count as see-through. The default material gives 1 - 1 +
    // 0 = 0. Full refraction is capped at 0.99 and then scaled to 0.891, so the object never
    // vanishes from the viewport.
    return 0.9f * std::min(0.99f, 1.f - opacity + refraction);
}

// Follows GetSelfIllumColor, which is black, so the viewport shows no glow whatever the self
// illumination parameters hold.
float Mtl::GetSelfIllum(int mtlNum, BOOL backFace) { return mean(GetSelfIllumColor(mtlNum, backFace)); }
BOOL Mtl::GetSelfIllumColorOn(int, BOOL) { return TRUE; }
Color Mtl::GetSelfIllumColor(int, BOOL) { return Color(0.f, 0.f, 0.f); }
float Mtl::WireSize(int, BOOL) { return 1.f; }

// Writes the colour alone and leaves the level as it is, so GetDiffuse returns c times the current
// level.
void Mtl::SetDiffuse(Color c, TimeValue t) { pblock->SetValue(colorDiffuse, t, c); }
void Mtl::SetAmbient(Color, TimeValue) { unsupported(84); }
void Mtl::SetSpecular(Color, TimeValue) { unsupported(90); }
void Mtl::SetShininess(float, TimeValue) { unsupported(93); }

ULONG Mtl::LocalRequirements(int) {
    // Per channel this is refraction plus the missing opacity. The defaults give 0 + 1 - 1 = 0,
    // while an opacity of 0.75 gives 0.25 and asks for viewport transparency below.
    const Color d = pblock->GetFloat(levelRefract) * pblock->GetColor(colorRefract) + Color(1.f, 1.f, 1.f) -
                    pblock->GetFloat(levelOpacity) * pblock->GetColor(colorOpacity);
    ULONG flags = MTLREQ_2SIDE | MTLREQ_TRANSP | MTLREQ_BUMPUV | MTLREQ_BGCOL | MTLREQ_PHONG;
    if (mean(d) > 0.f) {
        flags |= MTLREQ_TRANSP_IN_VP;
    }
    return flags;
}

void Mtl::Update(TimeValue t, Interval& valid) {
    // Empty slots and placeholders come back as null and are skipped. A map whose switch is off is
    // still updated, since the switch isn't looked at here.
    for (int i = 0; i < NumSubTexmaps(); ++i) {
        if (Texmap* m = GetSubTexmap(i)) {
            m->Update(t, valid);
        }
    }
    for (int i = 0; i < NumSubMtls(); ++i) {
        // The leading :: names the host's material class; without it the name would mean this
        // class.
        if (::Mtl* m = GetSubMtl(i)) {
            m->Update(t, valid);
        }
    }
}

ParamDlg* Mtl::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
    return createMtlParamDlg(*this, gMtlPbDesc, hwMtlEdit, imp);
}

} // namespace Nuvela
