/*
 * Turns a tangent-space normal image into a bump perturbation, and separately forwards shading
 * calls to one of four slots chosen by ray type. Static descriptors and parameter blocks describe
 * both maps to the host. Update copies the block's values into plain members, and the Eval methods
 * read those members instead of the block, so Update has to run for a time before the map is
 * shaded at it. Sub-map and viewport calls on the ray switch read the block directly and so don't
 * depend on Update.
 */
#include "Maps/NormalRaySwitchTex.h"

#include <cmath>

#include "Maps/MapBridge.h"
#include "Maps/MapDesc.h"
#include "Maps/MapsPb.h"
#include "base/Exception.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace {

using NormalTexCd = MapClassDesc<NormalTex>;
using RaySwitchTexCd = MapClassDesc<RaySwitchTex>;
// The descriptors stand above the block descriptions that take their addresses; statics in one
// file are initialised from top to bottom.
NormalTexCd gNormalCd(L"NuvelaNormalTex", ClassIdTable::NormalTex, TEXMAP_CAT_2D);
RaySwitchTexCd gRaySwitchCd(L"NuvelaRaySwitchTex", ClassIdTable::RaySwitchTex, TEXMAP_CAT_COMP);

void buildNormalBlock(ParamBlockDesc2& pb) {
    using namespace NormalTexPb;
    pb.AddRollout(0, 5924, L"Nuvela Normal Map");
    pb.AddParam(normalMap, L"normalMap", TYPE_TEXMAP, 0, 0).SubTexNo(0).Map(0).TexmapButton(5935).LocalName(L"Normal map source");
    // Negative strengths are allowed: -1 tilts the normal by the same difference in the opposite
    // direction.
    pb.AddParam(multiplier, L"multiplier", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(-999.0, 999.0).Map(0).Spinner(EDITTYPE_FLOAT, 5936, 5937).LocalName(L"Strength multiplier");
}

void buildRaySwitchBlock(ParamBlockDesc2& pb) {
    using namespace RaySwitchTexPb;
    pb.AddRollout(0, 5934, L"Nuvela ray switcher texmap");
    const MCHAR* colourNames[4][2] = {{L"baseColor", L"Base color"}, {L"reflectColor", L"Reflect color"},
                                      {L"refractColor", L"Refract color"}, {L"directColor", L"Direct color"}};
    const MCHAR* mapNames[4][2] = {{L"baseTex", L"Base texmap"}, {L"reflectTex", L"Reflect texmap"},
                                   {L"refractTex", L"Refract texmap"}, {L"directTex", L"Direct texmap"}};
    for (int i = 0; i < 4; ++i) {
        // Parameter id and control id advance together: i = 2 adds refractColor (102) on swatch
        // 5942. The layout in rayKindRows repeats the same sums, so both must change together.
        pb.AddParam(static_cast<ParamID>(baseColor + i), colourNames[i][0], TYPE_RGBA, P_ANIMATABLE, 0)
            .Default(Color(0.f, 0.f, 0.f)).Map(0).ColorSwatch(5940 + i).LocalName(colourNames[i][1]);
    }
    for (int i = 0; i < 4; ++i) {
        pb.AddParam(static_cast<ParamID>(baseTex + i), mapNames[i][0], TYPE_TEXMAP, 0, 0)
            .SubTexNo(i).Map(0).TexmapButton(5944 + i).LocalName(mapNames[i][1]);
    }
}

ParamBlockDesc2 gNormalPbDesc(0, L"NuvelaNormalTexPb", 0, &gNormalCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The bool exists for its initialiser: the comma expression fills the block and then registers its
// layout during static initialisation, once the descriptor above has been constructed.
const bool gNormalPbBuilt =
    (buildNormalBlock(gNormalPbDesc),
     addMapBlock(gNormalPbDesc, L"ParamBlock NuvelaNormalTex",
                 {216,
                  0,
                  {text(L"WARNING: Do NOT change input texture gamma to 1.0. Use default option (\"Use system default gamma\").", 5925, 2),
                   field(L"Input image:", {{5935, host::ControlKind::Window, L""}}, 5926),
                   field(L"Strength mult:", {{5936, host::ControlKind::Window, L""}}, 5927)}}),
     true);
ParamBlockDesc2 gRaySwitchPbDesc(0, L"RaySwitchTexPb", 0, &gRaySwitchCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// One row per ray kind: its label (a static of its own id), its swatch and its map button.
RolloutTable rayKindRows() {
    RolloutTable table {216, 0, {}};
    const wchar_t* const labels[] = {L"Global illumination:", L"Reflect:", L"Refract:", L"Direct visibility:"};
    for (int i = 0; i < 4; ++i)
        table.cells.push_back(field(labels[i], {{5940 + i, host::ControlKind::Window, L""}, {5944 + i, host::ControlKind::Window, L""}}, 5950 + i));
    return table;
}
const bool gRaySwitchPbBuilt = (buildRaySwitchBlock(gRaySwitchPbDesc),
                                addMapBlock(gRaySwitchPbDesc, L"RayswitchPb", rayKindRows()),
                                true);

constexpr SubMapSlot NORMAL_SLOTS[] = {{NormalTexPb::normalMap, L"Normal map"}};
constexpr SubMapTable NORMAL_SUBMAPS {NORMAL_SLOTS, 1, "NormalTex/NormalTex", 91, 101, 111};
constexpr SubMapSlot RAY_SWITCH_SLOTS[] = {{RaySwitchTexPb::baseTex, L"Base"},
                                           {RaySwitchTexPb::reflectTex, L"Reflect override"},
                                           {RaySwitchTexPb::refractTex, L"Refract override"},
                                           {RaySwitchTexPb::directTex, L"Direct override"}};
// Indices outside 0 to 3 are no slot (no map, no name); they are never checked with STOP.
constexpr SubMapTable RAY_SWITCH_SUBMAPS {RAY_SWITCH_SLOTS, 4, "RaySwitchTex/RaySwitchTex", 0, 0, 0};

} // namespace

ClassDescCommon& normalTexClassDesc() { return gNormalCd; }
ClassDescCommon& raySwitchTexClassDesc() { return gRaySwitchCd; }

// ---- NormalTex ----------------------------------------------------------------------------

Point3 NormalTex::perturbation(const Point3& n, const Point3& t, const Point3& b, const Color& texel, float k) {
    // Stretches 0..1 texels to -1..1. The flat texel (0.5, 0.5, 1) becomes (0, 0, 1), which gives
    // w = n and so a zero perturbation.
    Point3 d(texel.r * 2.f - 1.f, texel.g * 2.f - 1.f, texel.b * 2.f - 1.f);
    const float len = Length(d);
    // Mid-grey (0.5, 0.5, 0.5) has no direction and must not reach the division. Written as a
    // negated test, this also stops a NaN length.
    if (!(len > 0.f)) {
        return Point3(0.f, 0.f, 0.f);
    }
    d = d / len;
    Point3 w = t * d.x - b * d.y + n * d.z;
    const float wl = Length(w);
    if (!(wl > 0.f)) {
        return Point3(0.f, 0.f, 0.f);
    }
    w = w / wl;
    // The result is an offset, not a normal: with k = 1, n plus the result is exactly w, and k = 0
    // leaves n as it is. This holds for a unit-length n.
    return (w - n) * k;
}

void NormalTex::Update(TimeValue t, Interval& valid) {
    if (!pblock) {
        return;
    }
    input = pblock->GetTexmap(NormalTexPb::normalMap, t);
    multiplier = pblock->GetFloat(NormalTexPb::multiplier, t);
    if (input) {
        // The tangent basis has to come from the UV channel the image is mapped with, or the bumps
        // would lean in the wrong direction.
        channel = input->GetMapChannel();
        input->Update(t, valid);
    }
    const float inputGamma = gammaMgr.GetFileInGamma();
    // For an input gamma of 2.2 the exponent is about 0.4545, which takes a texel linearised from
    // 0.5 to about 0.218 back to 0.5. Normals are stored as plain numbers, so they need the file's
    // values. The test for a positive gamma prevents a division by zero.
    gammaExponent = gammaMgr.IsEnabled() && inputGamma > 0.f ? 1.f / inputGamma : 1.f;
    valid = Validity(t);
}

Point3 NormalTex::EvalNormalPerturb(ShadeContext& sc) {
    if (!input) {
        return Point3(0.f, 0.f, 0.f);
    }
    const Point3 n = sc.Normal();
    const AColor c = input->EvalColor(sc);
    // Negative components are cut to 0 first, since pow of a negative base with a fractional
    // exponent is NaN.
    const Color texel(std::pow(std::max(c.r, 0.f), gammaExponent), std::pow(std::max(c.g, 0.f), gammaExponent),
                      std::pow(std::max(c.b, 0.f), gammaExponent));
    Point3 basis[2] = {Point3(0.f, 0.f, 0.f), Point3(0.f, 0.f, 0.f)};
    sc.BumpBasisVectors(basis, AXIS_UV, channel);
    return perturbation(n, basis[0], basis[1], texel, multiplier);
}

const SubMapTable& NormalTex::inputSlot() const { return NORMAL_SUBMAPS; }

BITMAPINFO* NormalTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL, int forceW, int forceH) {
    // The bake evaluates this object, so its members must first hold the values for time t.
    Update(t, valid);
    return bakeMapDib(*this, t, maker, forceW, forceH, "NormalTex/NormalTex", 53);
}

// ---- RaySwitchTex -------------------------------------------------------------------------

void RaySwitchTex::Update(TimeValue t, Interval& valid) {
    if (!pblock) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        Slot& s = slots[i];
        s.map = pblock->GetTexmap(static_cast<ParamID>(RaySwitchTexPb::baseTex + i), t);
        s.color = pblock->GetColor(static_cast<ParamID>(RaySwitchTexPb::baseColor + i), t);
        s.mean = meanOf(s.color);
    }
    for (int i = 0; i < 4; ++i) {
        // One map may sit in several slots and is updated just once: slots A, B, A, null update A
        // and B. Empty slots compare equal too, but the null test below skips them.
        bool seen = false;
        for (int j = 0; j < i; ++j) {
            seen = seen || slots[j].map == slots[i].map;
        }
        if (slots[i].map && !seen) {
            slots[i].map->Update(t, valid);
        }
    }
    valid = Validity(t);
}

int RaySwitchTex::slotOf(ShadeContext& sc) {
    const IShadeContext* core = surfaceCore(sc);
    if (!core) {
        return 0;
    }
    const int type = static_cast<int>(core->getRayType());
    // A ray type outside 0 to 3 falls back to the base slot, which keeps the index inside slots.
    return type >= 0 && type < 4 ? type : 0;
}

AColor RaySwitchTex::EvalColor(ShadeContext& sc) {
    const Slot& s = slots[slotOf(sc)];
    // A plain colour is opaque, while a map supplies its own alpha.
    return s.map ? s.map->EvalColor(sc) : AColor(s.color.r, s.color.g, s.color.b, 1.f);
}

float RaySwitchTex::EvalMono(ShadeContext& sc) {
    const Slot& s = slots[slotOf(sc)];
    return s.map ? s.map->EvalMono(sc) : s.mean;
}

Point3 RaySwitchTex::EvalNormalPerturb(ShadeContext& sc) {
    const Slot& s = slots[slotOf(sc)];
    // A slot without a map is a constant colour and has no relief to add.
    return s.map ? s.map->EvalNormalPerturb(sc) : Point3(0.f, 0.f, 0.f);
}

Texmap* RaySwitchTex::GetSubTexmap(int i) { return RAY_SWITCH_SUBMAPS.valid(i) ? RAY_SWITCH_SUBMAPS.get(pblock, i) : nullptr; }

void RaySwitchTex::SetSubTexmap(int i, Texmap* map) {
    if (RAY_SWITCH_SUBMAPS.valid(i)) {
        RAY_SWITCH_SUBMAPS.set(pblock, i, map);
    }
}

MSTR RaySwitchTex::GetSubTexmapSlotName(int i) { return RAY_SWITCH_SUBMAPS.valid(i) ? RAY_SWITCH_SUBMAPS.name(i) : MSTR(); }

BOOL RaySwitchTex::SupportTexDisplay() {
    // The host passes no time here, so the map is read at time 0; the map parameters aren't
    // animatable.
    Texmap* base = pblock ? pblock->GetTexmap(RaySwitchTexPb::baseTex, 0) : nullptr;
    return base ? base->SupportTexDisplay() : FALSE;
}

DWORD_PTR RaySwitchTex::GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) {
    Texmap* base = pblock ? pblock->GetTexmap(RaySwitchTexPb::baseTex, t) : nullptr;
    return base ? base->GetActiveTexHandle(t, maker) : 0;
}

BITMAPINFO* RaySwitchTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono, int forceW,
                                          int forceH) {
    Texmap* base = pblock ? pblock->GetTexmap(RaySwitchTexPb::baseTex, t) : nullptr;
    return base ? base->GetVPDisplayDIB(t, maker, valid, mono, forceW, forceH) : nullptr;
}

} // namespace Nuvela
