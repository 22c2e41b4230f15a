/*
 * Implements three maps that combine or pass on other maps: MixTex blends a top layer over a base,
 * OutputTex can undo the renderer's colour mapping on its input, and FrontBackTex picks an input
 * by the side of the surface that was hit. Each has a descriptor and a parameter block, filled at
 * load time in the order the static objects are written. In use, Update copies the block's values
 * at one time into members, and the evaluation methods read those members, so Update has to come
 * first. The sub-map accessors instead go straight to the block through slot tables.
 */
#include "Maps/CompositeTex.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Maps/MapBridge.h"
#include "Maps/MapDesc.h"
#include "rollouts/RolloutTable.h"
#include "Maps/MapsPb.h"
#include "base/Exception.h"
#include "math/Rgb.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace {

// ---- descriptors and blocks ---------------------------------------------------------------

MapClassDesc<MixTex> gMixCd(L"NuvelaMixTex", ClassIdTable::MixTex, TEXMAP_CAT_COMP);
MapClassDesc<OutputTex> gOutputCd(L"NuvelaMapOutput", ClassIdTable::OutputTex, TEXMAP_CAT_COLMOD);
MapClassDesc<FrontBackTex> gFrontBackCd(L"NuvelaFrontBackMap", ClassIdTable::FrontBackTex, TEXMAP_CAT_COMP);

// SubTexNo must follow the order of MIX_SLOTS: top, bottom, mix. The control ids are repeated in
// the layout given to addMapBlock, so both have to change together.
void buildMixBlock(ParamBlockDesc2& pb) {
    using namespace MixTexPb;
    pb.AddRollout(0, 5914, L"Nuvela Mixture Texture");
    // The stored number is cast to MixOperation in blend, so the order of these fourteen names has
    // to keep step with that enum. Inserting a name in the middle would also change the meaning of
    // numbers already saved in scenes.
    pb.AddParam(mixOperation, L"mixOperation", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0).Range(0, 13).Map(0)
        .IntComboText(5915, {L"Add", L"Subtract", L"Multiply", L"Divide", L"Minimum", L"Maximum", L"Mix", L"Gamma",
                             L"Difference", L"Screen", L"Overlay", L"Color dodge", L"Color burn", L"Linear burn"})
        .LocalName(L"Mix operation");
    pb.AddParam(mixAmount, L"mixAmount", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(0.0, 1.0).Map(0).Spinner(EDITTYPE_FLOAT, 5916, 5917).LocalName(L"Item mix amount");
    pb.AddParam(scaleTop, L"scaleTop", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(-100000.0, 100000.0).Map(0).Spinner(EDITTYPE_FLOAT, 5918, 5919).LocalName(L"Scale top");
    pb.AddParam(scaleBottom, L"scaleBottom", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(-100000.0, 100000.0).Map(0).Spinner(EDITTYPE_FLOAT, 5920, 5921).LocalName(L"Scale bottom");
    pb.AddParam(offsetTop, L"offsetTop", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f).Range(-10.0, 10.0).Map(0).Spinner(EDITTYPE_FLOAT, 5922, 5923).LocalName(L"Offset top");
    pb.AddParam(offfsetBottom, L"offfsetBottom", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f).Range(-100000.0, 100000.0).Map(0).Spinner(EDITTYPE_FLOAT, 5924, 5925).LocalName(L"Offset bottom");
    pb.AddParam(texmapTop, L"texmapTop", TYPE_TEXMAP, 0, 0).SubTexNo(0).Map(0).TexmapButton(5926).LocalName(L"Top texmap");
    pb.AddParam(texmapBottom, L"texmapBottom", TYPE_TEXMAP, 0, 0).SubTexNo(1).Map(0).TexmapButton(5927).LocalName(L"Bottom texmap");
    pb.AddParam(colorTop, L"colorTop", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(1.f, 1.f, 1.f)).Map(0).ColorSwatch(5928).LocalName(L"Top color");
    pb.AddParam(colorBottom, L"colorBottom", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.f, 0.f, 0.f)).Map(0).ColorSwatch(5929).LocalName(L"Bottom color");
    pb.AddParam(texmapMix, L"texmapMix", TYPE_TEXMAP, 0, 0).SubTexNo(2).Map(0).TexmapButton(5930).LocalName(L"Mix texmap");
}

void buildOutputBlock(ParamBlockDesc2& pb) {
    using namespace OutputTexPb;
    pb.AddRollout(0, 5926, L"Nuvela Map Output");
    pb.AddParam(inputTexmap, L"inputTexmap", TYPE_TEXMAP, 0, 0).SubTexNo(0).Map(0).TexmapButton(5931).LocalName(L"Input texmap");
    // The flag works in the negative: OutputTex applies the inverse mapping while it is off, and
    // passes the input's colour through while it is on.
    pb.AddParam(affectedByColorMapping, L"affectedByColorMapping", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).Map(0).CheckBox(5932).LocalName(L"Input affected by color mapping")
        .Tooltip(L"Transforms the texture using the inverse of current color mapping, effectively removing any "
                 L"postprocessing colormapping from it. This can be useful for displaying an emission/selfillum texture "
                 L"that exactly matches input bitmap in the resulting render under any colormapping. For this feature to "
                 L"work correctly the colormapping cannot be changed after the render is started.");
}

void buildFrontBackBlock(ParamBlockDesc2& pb) {
    using namespace FrontBackTexPb;
    pb.AddRollout(0, 5906, L"Nuvela Front/Back map");
    pb.AddParam(texmapOnFront, L"texmapOnFront", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).Map(0).CheckBox(5907)
        .LocalName(L"Front map enabled");
    pb.AddParam(texmapOnBack, L"texmapOnBack", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).Map(0).CheckBox(5908)
        .LocalName(L"Back map enabled");
    pb.AddParam(frontMap, L"frontMap", TYPE_TEXMAP, 0, 0).SubTexNo(0).Map(0).TexmapButton(5909).LocalName(L"Front map");
    pb.AddParam(backMap, L"backMap", TYPE_TEXMAP, 0, 0).SubTexNo(1).Map(0).TexmapButton(5910).LocalName(L"Back map");
    pb.AddParam(colorFront, L"colorFront", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.7f, 0.3f, 0.3f)).Map(0).ColorSwatch(5911).LocalName(L"Front color");
    pb.AddParam(colorBack, L"colorBack", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.3f, 0.7f, 0.3f)).Map(0).ColorSwatch(5912).LocalName(L"Back color");
}

ParamBlockDesc2 gMixPbDesc(0, L"NuvelaMixTexPb", 0, &gMixCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The bool serves to run both calls during static initialisation. The parameters are added before
// addMapBlock receives the block.
const bool gMixPbBuilt = (buildMixBlock(gMixPbDesc),
                          addMapBlock(gMixPbDesc, L"Paramblock mixture texture",
                                      {216,
                                       0,
                                       {group(L"Mix parameters"), field(L"Mix Operation:", 5915),
                                        field(L"Mix amount:", {{5916, host::ControlKind::Window, L""}, {5930, host::ControlKind::Window, L""}}),
                                        group(L"Top layer"),
                                        field(L"Input:", {{5928, host::ControlKind::Window, L""}, {5926, host::ControlKind::Window, L""}}),
                                        field(L"Multiplier:", 5918), field(L"Contrast:", 5922), group(L"Base layer"),
                                        field(L"Input:", {{5929, host::ControlKind::Window, L""}, {5927, host::ControlKind::Window, L""}}),
                                        field(L"Multiplier:", 5920), field(L"Contrast:", 5924)}}),
                          true);
ParamBlockDesc2 gOutputPbDesc(0, L"NuvelaOutputTex", 0, &gOutputCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
const bool gOutputPbBuilt = (buildOutputBlock(gOutputPbDesc),
                             addMapBlock(gOutputPbDesc, L"Map output pblock",
                                         {216, 0, {field(L"Input:", 5931), caption(5932, L"Affected by color mapping")}}),
                             true);
ParamBlockDesc2 gFrontBackPbDesc(0, L"NuvelaFrontBackMapPb", 0, &gFrontBackCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
const bool gFrontBackPbBuilt = (buildFrontBackBlock(gFrontBackPbDesc),
                                addMapBlock(gFrontBackPbDesc, L"FrontBackMapCD",
                                            {216,
                                             0,
                                             {group(L"Front side"),
                                              field(L"", {{5911, host::ControlKind::Window, L""}, {5909, host::ControlKind::Window, L""}, {5907, host::ControlKind::Window, L""}}),
                                              group(L"Back side"),
                                              field(L"", {{5912, host::ControlKind::Window, L""}, {5910, host::ControlKind::Window, L""}, {5908, host::ControlKind::Window, L""}})}}),
                                true);

// The position in a slot array is the sub-map index the host uses, and the count in each table
// must equal the length of its array.
constexpr SubMapSlot MIX_SLOTS[] = {{MixTexPb::texmapTop, L"Top"}, {MixTexPb::texmapBottom, L"Bottom"}, {MixTexPb::texmapMix, L"Mix"}};
constexpr SubMapTable MIX_SUBMAPS {MIX_SLOTS, 3, "MixTex/MixTex", 100, 116, 130};
constexpr SubMapSlot OUTPUT_SLOTS[] = {{OutputTexPb::inputTexmap, L"Input"}};
constexpr SubMapTable OUTPUT_SUBMAPS {OUTPUT_SLOTS, 1, "OutputTex/OutputTex", 75, 85, 95};
constexpr SubMapSlot FRONT_BACK_SLOTS[] = {{FrontBackTexPb::frontMap, L"Front map"}, {FrontBackTexPb::backMap, L"Back map"}};
constexpr SubMapTable FRONT_BACK_SUBMAPS {FRONT_BACK_SLOTS, 2, "FrontBackTex/FrontBackTex", 127, 139, 150};

// ---- blend helpers --------------------------------------------------------------------------

constexpr float FLOAT_MAX = std::numeric_limits<float>::max();

// Infinities and NaN both give the fallback; a finite value comes back unchanged.
float finiteOr(float x, float fallback) { return std::isfinite(x) ? std::clamp(x, -FLOAT_MAX, FLOAT_MAX) : fallback; }

// b raised to 1 / e: a negative e inverts (0.5 under -0.5 gives 4), e = 0 raises to infinity
// (values below 1 go to 0, 1 stays 1), a negative b gives a number only for a whole exponent
// ((-0.5)^2 = 0.25); what is not a number is 0.
float gammaOf(float b, float e) {
    // The exponent is the reciprocal, as for a display gamma: b = 0.25 with e = 2 gives 0.5.
    const float r = std::pow(b, 1.f / e);
    return std::isnan(r) ? 0.f : r;
}

// Calls f with the top channel first and the base channel second. The operations that are not
// symmetric, such as subtract and divide, rely on that order.
template <class F>
Color perChannel(const Color& t, const Color& b, F f) {
    return Color(f(t.r, b.r), f(t.g, b.g), f(t.b, b.b));
}

void updateMap(Texmap* map, TimeValue t, Interval& valid) {
    if (map) {
        map->Update(t, valid);
    }
}

} // namespace

ClassDescCommon& mixTexClassDesc() { return gMixCd; }
ClassDescCommon& outputTexClassDesc() { return gOutputCd; }
ClassDescCommon& frontBackTexClassDesc() { return gFrontBackCd; }

// ---- MixTex -------------------------------------------------------------------------------

bool MixTex::blend(int operation, const Color& t, float at, const Color& b, float ab, Color& r, float& ar) {
    switch (static_cast<MixOperation>(operation)) {
    case MixOperation::ADD:
        r = perChannel(t, b, [](float x, float y) { return x + y; });
        ar = std::min(at + ab, 1.f);
        return true;
    case MixOperation::SUBTRACT:
        // The top is taken from the base: a base of 0.7 under a top of 0.2 gives 0.5.
        r = perChannel(t, b, [](float x, float y) { return y - x; });
        ar = std::min(ab - at, 1.f);
        return true;
    case MixOperation::MULTIPLY:
        r = perChannel(t, b, [](float x, float y) { return x * y; });
        ar = std::min(at * ab, 1.f);
        return true;
    case MixOperation::DIVIDE:
        // The divisor is held at 0.002 or more, so a black or negative top cannot divide by zero
        // or flip the sign: a base of 0.5 under a top of 0 gives 250.
        r = perChannel(t, b, [](float x, float y) { return y / std::max(x, 0.002f); });
        // A transparent top divides a covered base into full coverage, nothing into nothing.
        ar = at > 0.f ? std::min(ab / at, 1.f) : (ab > 0.f ? 1.f : std::min(ab, 0.f));
        ar = finiteOr(ar, 0.f);
        return true;
    case MixOperation::MINIMUM:
        r = perChannel(t, b, [](float x, float y) { return std::min(y, x); });
        ar = std::min(at, ab);
        return true;
    case MixOperation::MAXIMUM:
        r = perChannel(t, b, [](float x, float y) { return std::max(y, x); });
        ar = std::max(at, ab);
        return true;
    case MixOperation::MIX:
        // The top is returned as it is, because the interpolation in EvalColor already is the mix.
        r = t;
        ar = at;
        return true;
    case MixOperation::GAMMA:
        // The arguments swap here: the base is the value and the top is the gamma. Alpha follows
        // the same rule on the next line.
        r = perChannel(t, b, [](float x, float y) { return gammaOf(y, x); });
        ar = gammaOf(ab, at);
        return true;
    case MixOperation::DIFFERENCE:
        r = perChannel(t, b, [](float x, float y) { return std::fabs(y - x); });
        ar = 1.f;
        return true;
    case MixOperation::SCREEN:
        // Multiplies the complements, so two layers of 0.5 give 0.75 and a white layer gives
        // white.
        r = perChannel(t, b, [](float x, float y) { return 1.f - (1.f - x) * (1.f - y); });
        ar = ab;
        return true;
    case MixOperation::OVERLAY:
        // The base decides the branch. A top of 0.5 leaves the base as it is on both sides: 0.25
        // gives 2 * 0.5 * 0.25 = 0.25, and 0.75 gives 1 - 2 * 0.25 * 0.5 = 0.75.
        r = perChannel(t, b, [](float x, float y) { return y >= 0.5f ? 1.f - 2.f * (1.f - y) * (1.f - x) : 2.f * x * y; });
        ar = ab;
        return true;
    case MixOperation::COLOR_DODGE:
        // The floor keeps the divisor positive for a top of 1 or more. A base of 0.2 under a top
        // of 0.75 gives 0.8, and under a top of 1 it gives about 200000.
        r = perChannel(t, b, [](float x, float y) { return y / std::max(1.f - x, 0.000001f); });
        ar = ab;
        return true;
    case MixOperation::COLOR_BURN:
        // The base's complement is divided by the top: a base of 0.8 under a top of 0.5 gives 1 -
        // 0.2 / 0.5 = 0.6. The floor on the divisor again covers a top of 0 or less.
        r = perChannel(t, b, [](float x, float y) { return 1.f - (1.f - y) / std::max(x, 0.000001f); });
        ar = ab;
        return true;
    case MixOperation::LINEAR_BURN:
        r = perChannel(t, b, [](float x, float y) { return x + y - 1.f; });
        ar = at + ab - 1.f;
        return true;
    default: return false;
    }
}

void MixTex::Update(TimeValue t, Interval& valid) {
    using namespace MixTexPb;
    if (!pblock) {
        return;
    }
    Interval v = FOREVER;
    pblock->GetValue(mixOperation, t, operation, v);
    pblock->GetValue(mixAmount, t, amount, v);
    // Inside a member function the members hide the ids of the same name despite the using
    // directive, so the ids that share a name with a member are written with MixTexPb.
    pblock->GetValue(MixTexPb::scaleTop, t, scaleTop, v);
    pblock->GetValue(MixTexPb::scaleBottom, t, scaleBottom, v);
    float top = 0.f, bottom = 0.f;
    pblock->GetValue(MixTexPb::offsetTop, t, top, v);
    pblock->GetValue(offfsetBottom, t, bottom, v);
    // The block stores these on a scale ten times larger and with the opposite sign: a value of 5
    // becomes an offset of -0.5, which EvalColor adds after scaling.
    offsetTop = -0.1f * top;
    offsetBottom = -0.1f * bottom;
    MixTex::colorTop = readColor(pblock, MixTexPb::colorTop, t, v);
    MixTex::colorBottom = readColor(pblock, MixTexPb::colorBottom, t, v);
    mapTop = pblock->GetTexmap(texmapTop, t);
    mapBottom = pblock->GetTexmap(texmapBottom, t);
    mapMix = pblock->GetTexmap(texmapMix, t);
    updateMap(mapTop, t, valid);
    updateMap(mapBottom, t, valid);
    updateMap(mapMix, t, valid);
    // The texmaps were read without an interval, so the validity of the whole block is folded in
    // before v shortens the caller's interval.
    pblock->GetValidity(t, v);
    valid &= v;
}

AColor MixTex::EvalColor(ShadeContext& sc) {
    Color b = colorBottom, tc = colorTop;
    float ab = 1.f, at = 1.f;
    if (mapBottom) {
        const AColor c = mapBottom->EvalColor(sc);
        b = Color(c.r, c.g, c.b);
        ab = c.a;
    }
    // Scale comes first and offset second, for a map as well as for the plain colour: 0.8 with
    // scale 2 and offset -0.5 gives 1.1. Alpha is left alone.
    b = Color(b.r * scaleBottom + offsetBottom, b.g * scaleBottom + offsetBottom, b.b * scaleBottom + offsetBottom);
    if (mapTop) {
        const AColor c = mapTop->EvalColor(sc);
        tc = Color(c.r, c.g, c.b);
        at = c.a;
    }
    tc = Color(tc.r * scaleTop + offsetTop, tc.g * scaleTop + offsetTop, tc.b * scaleTop + offsetTop);
    // A mix map replaces the amount parameter; the two are not multiplied.
    const float m = mapMix ? mapMix->EvalMono(sc) : amount;
    Color r;
    float ar = 1.f;
    if (!blend(operation, tc, at, b, ab, r, ar)) {
        reportMapFault(sc, "NuvelaMixTex: unknown mix operation; the base layer is shown");
        // The adjusted base is returned, since blend left r and ar without a result.
        return AColor(b.r, b.g, b.b, ab);
    }
    // Interpolates from the adjusted base to the operation's result, so m = 0 shows the base and m
    // = 1 the full operation. Adding 0.4 to a base of 0.2 at m = 0.5 gives 0.5 * 0.2 + 0.5 * 0.6 =
    // 0.4.
    const float k = 1.f - m;
    return AColor(k * b.r + m * r.r, k * b.g + m * r.g, k * b.b + m * r.b, k * ab + m * ar);
}

Texmap* MixTex::GetSubTexmap(int i) { return MIX_SUBMAPS.get(pblock, i); }
void MixTex::SetSubTexmap(int i, Texmap* map) { MIX_SUBMAPS.set(pblock, i, map); }
MSTR MixTex::GetSubTexmapSlotName(int i) { return MIX_SUBMAPS.name(i); }

BITMAPINFO* MixTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL, int forceW, int forceH) {
    // The members may hold another time's values, so they are brought to t before this map is
    // handed over for baking. They stay at t afterwards.
    Update(t, valid);
    return bakeMapDib(*this, t, maker, forceW, forceH, "MixTex/MixTex", 219);
}

// ---- OutputTex ----------------------------------------------------------------------------

void OutputTex::Update(TimeValue t, Interval& valid) {
    if (!pblock) {
        return;
    }
    affectedByColorMapping = pblock->GetInt(OutputTexPb::affectedByColorMapping, t) != 0;
    input = pblock->GetTexmap(OutputTexPb::inputTexmap, t);
    // This has to stand before the input's update: it assigns the interval, and would wipe out any
    // narrowing the input had made.
    valid = Validity(t);
    updateMap(input, t, valid);
}

AColor OutputTex::EvalColor(ShadeContext& sc) {
    if (!input) {
        // An empty slot gives transparent black, whereas a present input is returned with alpha 1
        // whatever its own alpha is.
        return AColor(0.f, 0.f, 0.f, 0.f);
    }
    const AColor c = input->EvalColor(sc);
    if (!affectedByColorMapping) {
        const MapContextQuery q = queryMapContext(sc);
        // Without a renderer context there is no mapping to invert, and the input's colour falls
        // through unchanged.
        if (q.core) {
            const Rgb r = q.core->inverseColorMappingContrast(Rgb(c.r, c.g, c.b));
            return AColor(r.r, r.g, r.b, 1.f);
        }
    }
    return AColor(c.r, c.g, c.b, 1.f);
}

float OutputTex::EvalMono(ShadeContext& sc) {
    if (!input) {
        return 0.f;
    }
    const float v = input->EvalMono(sc);
    if (!affectedByColorMapping) {
        const MapContextQuery q = queryMapContext(sc);
        if (q.core) {
            // The inverse works on colours, so the value is sent through as a grey. The three
            // channels may come back different, and their average is the answer: 0.2, 0.3 and 0.4
            // give 0.3.
            const Rgb r = q.core->inverseColorMappingContrast(Rgb(v, v, v));
            return (r.r + r.g + r.b) / 3.f;
        }
    }
    return v;
}

Point3 OutputTex::EvalNormalPerturb(ShadeContext& sc) { return input ? input->EvalNormalPerturb(sc) : Point3(0.f, 0.f, 0.f); }

// The table has static storage, so the returned reference stays valid for as long as the module is
// loaded.
const SubMapTable& OutputTex::inputSlot() const { return OUTPUT_SUBMAPS; }

BITMAPINFO* OutputTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL, int forceW, int forceH) {
    Update(t, valid);
    return bakeMapDib(*this, t, maker, forceW, forceH, "OutputTex/OutputTex", 91);
}

// ---- FrontBackTex -------------------------------------------------------------------------

void FrontBackTex::Update(TimeValue t, Interval& valid) {
    using namespace FrontBackTexPb;
    if (!pblock) {
        return;
    }
    colors[0] = readColor(pblock, colorFront, t, valid);
    colors[1] = readColor(pblock, colorBack, t, valid);
    // Index 0 is the front and 1 the back in colors, maps and means alike, matching what side
    // returns. A switched-off map is stored as null, so evaluation falls back to that side's
    // colour without looking at the switch again.
    maps[0] = pblock->GetInt(texmapOnFront, t) ? pblock->GetTexmap(frontMap, t) : nullptr;
    maps[1] = pblock->GetInt(texmapOnBack, t) ? pblock->GetTexmap(backMap, t) : nullptr;
    for (int i = 0; i < 2; ++i) {
        // The mean is worked out here once, for EvalMono to return on a side that has no map.
        means[i] = meanOf(colors[i]);
    }
    updateMap(maps[0], t, valid);
    // One map may sit in both slots and then needs a single update. When both are null the test
    // skips the call as well.
    if (maps[1] != maps[0]) {
        updateMap(maps[1], t, valid);
    }
}

int FrontBackTex::side(ShadeContext& sc) {
    const IShadeContext* core = surfaceCore(sc);
    // Without a surface context, the front side is assumed.
    return core && core->isBackfaceHit() ? 1 : 0;
}

AColor FrontBackTex::EvalColor(ShadeContext& sc) {
    // With maps turned off by the host the result is opaque black, and the side's own colour is
    // not used either.
    if (!sc.doMaps) {
        return AColor(0.f, 0.f, 0.f, 1.f);
    }
    const int s = side(sc);
    if (maps[s]) {
        return maps[s]->EvalColor(sc);
    }
    return AColor(colors[s].r, colors[s].g, colors[s].b, 1.f);
}

float FrontBackTex::EvalMono(ShadeContext& sc) {
    if (!sc.doMaps) {
        return 0.f;
    }
    const int s = side(sc);
    return maps[s] ? maps[s]->EvalMono(sc) : means[s];
}

Point3 FrontBackTex::EvalNormalPerturb(ShadeContext& sc) {
    if (!sc.doMaps) {
        return Point3(0.f, 0.f, 0.f);
    }
    const int s = side(sc);
    // A side without a map has nothing to bend the normal with, so the perturbation is zero.
    return maps[s] ? maps[s]->EvalNormalPerturb(sc) : Point3(0.f, 0.f, 0.f);
}

Texmap* FrontBackTex::GetSubTexmap(int i) { return FRONT_BACK_SUBMAPS.get(pblock, i); }
void FrontBackTex::SetSubTexmap(int i, Texmap* map) { FRONT_BACK_SUBMAPS.set(pblock, i, map); }
MSTR FrontBackTex::GetSubTexmapSlotName(int i) { return FRONT_BACK_SUBMAPS.name(i); }

} // namespace Nuvela
