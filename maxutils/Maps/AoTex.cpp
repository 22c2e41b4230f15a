/*
 * Implements the ambient-occlusion map: a parameter block, its rollout, and an evaluation that
 * blends two colours by traced occlusion. Update must run before EvalColor, since it copies the
 * block's values at one time into the members and the shader, and EvalColor reads those copies and
 * never the block. EvalColor then takes the renderer's shading context from the host's, asks the
 * shader for an occlusion amount and mixes the occluded and unoccluded inputs with it. Where there
 * is no such surface context, the unoccluded input is shown alone.
 */
#include "Maps/AoTex.h"

#include <cmath>

#include "INode.h"
#include "Maps/MapBridge.h"
#include "Maps/MapCommon.h"
#include "Maps/MapDesc.h"
#include "rollouts/RolloutTable.h"
#include "Maps/MapsPb.h"
#include "UtilFunctions.h"
#include "base/Exception.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace {

MapClassDesc<AoTex> gAoCd(L"NuvelaAO", ClassIdTable::AoTex, TEXMAP_CAT_3D);

constexpr int IDC_AO_EXCLUDE_BUTTON = 5018;

class AoTexDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND, UINT msg, WPARAM wParam, LPARAM) override {
        // The map and its block are both tested because the next line hands the block on; without
        // them the click is ignored.
        if (msg == WM_COMMAND && LOWORD(wParam) == IDC_AO_EXCLUDE_BUTTON && map && map->GetParamBlock()) {
            editExclusionList(map->GetParamBlock(), AoTexPb::excludeList, AoTexPb::includeMod);
        }
        return 0;
    }
};

AoTexDlgProc gAoDlgProc;

// SubTexNo numbers the three texmaps 0 to 2 in the same order as AO_SLOTS, which the sub-map
// accessors index. The control ids reappear in the layout passed to addMapBlock below, so a
// changed id must be changed in both places.
void buildAoBlock(ParamBlockDesc2& pb) {
    using namespace AoTexPb;
    pb.AddRollout(0, 5898, L"Nuvela Ambient Occlusion Shader", 0, 0, &gAoDlgProc);
    pb.AddParam(colorOccluded, L"colorOccluded", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.f, 0.f, 0.f)).Map(0).ColorSwatch(5899).LocalName(L"Color 1");
    pb.AddParam(colorUnoccluded, L"colorUnoccluded", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(1.f, 1.f, 1.f)).Map(0).ColorSwatch(5900).LocalName(L"Color2");
    pb.AddParam(samplesCount, L"samplesCount", TYPE_INT, P_ANIMATABLE, 0)
        .Default(50).Range(1, 999).Map(0).Spinner(EDITTYPE_INT, 5901, 5902).LocalName(L"Number of samples")
        .Tooltip(L"How many samples to use. Higher value will render slower, but will produce clean results faster. Even "
                 L"low value will eventually converge to a clean image.");
    pb.AddParam(maxDistance, L"maxDistance", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(100.f).Range(0.0001, 10000000.0).Map(0).Spinner(EDITTYPE_UNIVERSE, 5903, 5904).LocalName(L"max ray length")
        .Tooltip(L"Limits the maximum distance a ray travels before it is assumed it left the scene. Low values make it "
                 L"possible to use AO even in closed environments");
    pb.AddParam(rayDirectionality, L"rayDirectionality", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f).Range(0.0, 1.0).Map(0).Spinner(EDITTYPE_FLOAT, 5905, 5906).LocalName(L"Distribution exponent")
        .Tooltip(L"How much will be the tested rays concentrated around the normal. Increasing the value causes the effect "
                 L"to be more dependent on whether the direction directly above the surface is occluded or not. With low "
                 L"value, all directions will be considered equally.");
    pb.AddParam(spread, L"spread", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f).Range(-1.0, 1.0).Map(0).Spinner(EDITTYPE_FLOAT, 5907, 5908).LocalName(L"falloff")
        .Tooltip(L"Changes how rapidly does the occluded color replaces the un-occluded one when increasing the occlusion.");
    pb.AddParam(invert, L"invert", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false).Map(0).CheckBox(5909).LocalName(L"Invert AO")
        .Tooltip(L"Inverts the ray direction, causing the occlusion to be computed from below the surface, not above.");
    pb.AddParam(texmapOccluded, L"texmapOccluded", TYPE_TEXMAP, 0, 0).SubTexNo(0).Map(0).TexmapButton(5910).LocalName(L"Texmap 1");
    pb.AddParam(texmapUnoccluded, L"texmapUnoccluded", TYPE_TEXMAP, 0, 0).SubTexNo(1).Map(0).TexmapButton(5911)
        .LocalName(L"Texmap 2");
    pb.AddParam(texmapDistance, L"texmapDistance", TYPE_TEXMAP, 0, 0).SubTexNo(2).Map(0).TexmapButton(5912)
        .LocalName(L"Distance of AO effect");
    // includeMod and excludeList have no control of their own; the exclude button of the dialog
    // procedure edits both.
    pb.AddParam(includeMod, L"includeMod", TYPE_BOOL, P_ANIMATABLE, 0).Default(false).LocalName(L"Use include instead of exclude list");
    pb.AddParam(excludeList, L"excludeList", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).LocalName(L"List of excluded nodes");
    // The radio buttons store 0 to 3, and these are the case values of the switch in Update. A
    // further mode needs a button, a wider range and a case there, or Update throws.
    pb.AddParam(excludeMode, L"excludeMode", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0).Range(0, 3).Map(0).Radio({5913, 5914, 5915, 5916}, {0, 1, 2, 3}).LocalName(L"Exclude mode")
        .Tooltip(L"Different ways how to limit the effect. \"None\" calculates full occlusion. \"Use exclude list\" "
                 L"excludes particular selected objects. \"Only the same object occludes\" causes the occlusion to be "
                 L"calculated only between the same object, completely ignoring all neighbouring objects. \"Only other "
                 L"objects occlude\" is the exact opposite of the last one.");
}

ParamBlockDesc2 gAoPbDesc(0, L"NuvelaAoPb", 0, &gAoCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// Runs at load time through the comma operator: the parameters are added first, then the block and
// its layout are handed to addMapBlock.
const bool gAoPbBuilt = (buildAoBlock(gAoPbDesc),
                         addMapBlock(gAoPbDesc, L"AO paramblock",
                                     {216,
                                      0,
                                      {field(L"Color 1 (occluded)", {{5899, host::ControlKind::Window, L""}, {5910, host::ControlKind::Window, L""}}),
                                       field(L"Color 2 (unoccluded)", {{5900, host::ControlKind::Window, L""}, {5911, host::ControlKind::Window, L""}}),
                                       field(L"Max distance:", {{5903, host::ControlKind::Window, L""}, {5912, host::ControlKind::Window, L""}}),
                                       field(L"Color spread:", 5907), field(L"Ray directionality:", 5905), field(L"Max samples:", 5901),
                                       beside(caption(5909, L"Invert")), group(L"Excludes"), caption(5913, L"No excludes"),
                                       caption(5914, L"Use exclude list:"),
                                       beside(control(IDC_AO_EXCLUDE_BUTTON, host::ControlKind::CustButton, L"[Include/exclude...]")),
                                       caption(5915, L"Only other objects occlude"), caption(5916, L"Only the same object occludes")}}),
                         true);

constexpr SubMapSlot AO_SLOTS[] = {{AoTexPb::texmapOccluded, L"Occluded color"},
                                   {AoTexPb::texmapUnoccluded, L"Unoccluded color"},
                                   {AoTexPb::texmapDistance, L"AO Distance"}};
// The 3 is the length of AO_SLOTS and has to agree with NumSubTexmaps. The numbers after the unit
// name go with the accessors' exceptions.
constexpr SubMapTable AO_SUBMAPS {AO_SLOTS, 3, "AoTex/AoTex", 83, 98, 111};

// Nodes are recorded as their addresses widened to 64 bits, so the list identifies nodes without
// owning them. Duplicates are not removed: a node listed together with its ancestor is entered
// twice.
void appendTree(INode* node, Stack<std::uint64_t>& nodes) {
    host::forEachBelow(node, [&nodes](INode* n) {
        nodes.push(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(n)));
    });
}

// Plain colours count as opaque, while a map in the same slot brings its own alpha.
AColor toAColor(const Color& c) { return AColor(c.r, c.g, c.b, 1.f); }

} // namespace

ClassDescCommon& aoTexClassDesc() { return gAoCd; }

// The shader is created with the map and kept for its lifetime, so Update and EvalColor use it
// without a null test.
AoTex::AoTex() : shader(std::make_unique<AoShader>()) {}

AoTex::~AoTex() = default;

// Both branches give 1 at s = 0, so the exponent has no jump there. Positive spreads lower it and
// negative ones raise it: s = 0.5 gives 1 / 6, s = 1 gives 1 / 21, s = -0.5 gives 1.625 and s = -1
// gives 21.
float AoTex::falloffOf(float s) { return s >= 0.f ? 1.f / (20.f * s * s + 1.f) : 20.f * std::pow(std::fabs(s), 5.f) + 1.f; }

// The tenth power keeps the exponent small over much of the slider and lets it climb steeply near
// the end: r = 0 gives 0, 0.5 gives about 0.98, 0.9 about 348 and 1 gives 999.
float AoTex::lobeExponentOf(float r) { return std::pow(r, 10.f) * 999.f; }

// Reads the table and the include flag at time 0, so the list does not follow animation. An empty
// table gives an empty list that still carries the flag.
ExcludedNodes AoTex::nodeListOf(IParamBlock2* pb) {
    ExcludedNodes list;
    list.include = pb->GetInt(AoTexPb::includeMod, 0) != 0;
    const int count = pb->Count(AoTexPb::excludeList);
    for (int i = 0; i < count; ++i) {
        appendTree(pb->GetINode(AoTexPb::excludeList, 0, i), list.nodes);
    }
    return list;
}

void AoTex::Update(TimeValue t, Interval& valid) {
    using namespace AoTexPb;
    // Without a block the members keep their initial values: black, white, no maps and a distance
    // of 100.
    if (!pblock) {
        return;
    }
    shader->falloff = falloffOf(pblock->GetFloat(spread, t));
    shader->samples = pblock->GetInt(samplesCount, t);
    shader->exponent = lobeExponentOf(pblock->GetFloat(rayDirectionality, t));
    shader->invertNormal = pblock->GetInt(invert, t) != 0;
    // The qualifier is needed. Plain maxDistance names the float member here, which hides the
    // parameter id of the same name.
    maxDistance = pblock->GetFloat(AoTexPb::maxDistance, t);
    distanceMap = pblock->GetTexmap(texmapDistance, t);
    occludedColor = toAColor(pblock->GetColor(colorOccluded, t));
    unoccludedColor = toAColor(pblock->GetColor(colorUnoccluded, t));
    occludedMap = pblock->GetTexmap(texmapOccluded, 0);
    unoccludedMap = pblock->GetTexmap(texmapUnoccluded, 0);
    // The block's four modes become three shader modes. Modes 0 and 1 share shader mode 0 and
    // differ in the list: empty for 0, the expanded node table for 1.
    switch (pblock->GetInt(excludeMode, t)) {
    case 0:
        shader->excludeMode = 0;
        shader->setExcludeList(ExcludedNodes());
        break;
    case 1:
        shader->excludeMode = 0;
        shader->setExcludeList(nodeListOf(pblock));
        break;
    case 2: shader->excludeMode = 1; break;
    case 3: shader->excludeMode = 2; break;
    default: throw makeStopException("AoTex/AoTex", 112);
    }
    for (Texmap* map : {occludedMap, unoccludedMap, distanceMap}) {
        if (map) {
            map->Update(t, valid);
        }
    }
    // The block's validity is gathered on its own and then intersected, so it can shorten the
    // interval left by the sub-maps but not lengthen it.
    Interval v = FOREVER;
    pblock->GetValidity(t, v);
    valid &= v;
}

AColor AoTex::EvalColor(ShadeContext& sc) {
    AColor cached;
    // The host may ask for the same shading point more than once; a cached answer avoids tracing
    // the occlusion again.
    if (sc.GetCache(this, cached)) {
        return cached;
    }
    AColor result;
    const MapContextQuery q = queryMapContext(sc);
    if (q.kind == MapContextKind::SURFACE && q.core) {
        float distance = maxDistance;
        if (distanceMap) {
            // The distance map scales the limit and does not replace it: a limit of 100 under a
            // map value of 0.25 traces up to 25.
            distance *= distanceMap->EvalMono(sc);
        }
        const float o = shader->eval(*q.core, distance);
        const AColor u = unoccludedMap ? unoccludedMap->EvalColor(sc) : unoccludedColor;
        const AColor c = occludedMap ? occludedMap->EvalColor(sc) : occludedColor;
        // The occlusion o weights the occluded input and 1 - o the other, alpha included. With the
        // default black and white, o = 0.25 gives a grey of 0.75.
        const float k = 1.f - o;
        result = AColor(c.r * o + u.r * k, c.g * o + u.g * k, c.b * o + u.b * k, c.a * o + u.a * k);
    } else {
        result = unoccludedMap ? unoccludedMap->EvalColor(sc) : unoccludedColor;
    }
    sc.PutCache(this, result);
    return result;
}

Texmap* AoTex::GetSubTexmap(int i) { return AO_SUBMAPS.get(pblock, i); }
void AoTex::SetSubTexmap(int i, Texmap* map) { AO_SUBMAPS.set(pblock, i, map); }
MSTR AoTex::GetSubTexmapSlotName(int i) { return AO_SUBMAPS.name(i); }

} // namespace Nuvela
