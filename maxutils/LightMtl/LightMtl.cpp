/*
 * Defines the light material for 3ds Max: its class descriptor, its one parameter block with the
 * rollout, and the overrides through which the host reaches the two sub-maps and the
 * self-illumination colour. The static objects are initialised in the order written, so the class
 * descriptor exists before the block descriptor that points to it, and buildBlock then fills that
 * block at load time. The overrides keep no copies of the parameters: they read pblock when called
 * and answer null, 0 or black while there is no block. The layout in registerLightMtlDialogs
 * repeats the control ids bound in buildBlock, so the two must change together.
 */
#include "LightMtl/LightMtl.h"

#include "ClassIdTable.h"
#include "Interface.h"
#include "LightMtl/LightMtlPb.h"
#include "rollouts/RolloutTable.h"
#include "UtilFunctions.h"

namespace Nuvela {

namespace {

using namespace LightMtlPb;

constexpr int DIALOG = 5912;

PluginClassDesc<LightMtl> gLightMtlCd(L"NuvelaLightMtl", MATERIAL_CLASS_ID, ClassIdTable::LightMtl, L"Nuvela");

// "Occlude other lights" is offered only while the material emits.
class LightMtlDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        // The block is taken from the map on every message, so the one shared procedure object
        // keeps no state between rollouts.
        IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
        if (!pb) {
            return FALSE;
        }
        if (msg == WM_PAINT) {
            // The flag is read at the dialog's time t, so an animated emitLight is followed too.
            // EnableWindow is called on a difference alone, which leaves a paint that finds the
            // right state with nothing to do.
            const bool on = pb->GetInt(emitLight, t) != 0;
            if (HWND check = GetDlgItem(hWnd, OCCLUDE_CHECK); check && (IsWindowEnabled(check) != 0) != on) {
                EnableWindow(check, on ? TRUE : FALSE);
            }
        } else if (msg == WM_COMMAND && LOWORD(wParam) == EXCLUDE_BUTTON) {
            editExclusionList(pb, excludeList, includeMod);
        }
        return FALSE;
    }
};

LightMtlDlgProc gLightMtlDlgProc;

// The SubTexNo values given here are the indices that slotParam maps back to ids: 0 for texmap and
// 1 for opacityTexmap. Renumbering one side without the other would make the host and the
// accessors disagree about a slot.
void buildBlock(ParamBlockDesc2& pb) {
    pb.AddRollout(0, DIALOG, L"Nuvela light material", 0, 0, &gLightMtlDlgProc);
    pb.AddParam(multiplier, L"multiplier", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(-10000.0, 10000.0).Spinner(EDITTYPE_FLOAT, 5058, 5060).LocalName(L"Background multiplier");
    pb.AddParam(texmapOn, L"texmapOn", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).CheckBox(5074).LocalName(L"Background texmap on");
    pb.AddParam(texmap, L"texmap", TYPE_TEXMAP, 0, 0).SubTexNo(0).TexmapButton(5072).LocalName(L"Texmap");
    pb.AddParam(color, L"color", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(1.f, 1.f, 1.f)).ColorSwatch(5056).LocalName(L"Bg color main");
    pb.AddParam(affectAlpha, L"affectAlpha", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).CheckBox(5054).LocalName(L"Affect alpha")
        .Tooltip(L"When enabled, then the light will be displayed opaque (white) in the alpha channel.");
    pb.AddParam(occludeOther, L"occludeOther", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).CheckBox(OCCLUDE_CHECK).LocalName(L"Occlude other lights")
        .Tooltip(L"When enabled, this light will block shadow rays from other lights in the scene, meaning that its geometry will "
                 L"cast shadows when other lights shine at it.");
    pb.AddParam(emitLight, L"emitLight", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).CheckBox(5368).LocalName(L"Emit light into the scene")
        .Tooltip(L"When on, then this light is a proper emitter, casting illumination into the scene. Disable to create a camera "
                 L"back-plate that does not alter the scene lighting");
    pb.AddParam(onReflect, L"onReflect", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).CheckBox(5064).LocalName(L"Bg on reflect");
    pb.AddParam(onDirect, L"onDirect", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).CheckBox(5062).LocalName(L"Bg on direct").Tooltip(L"Makes the light directly visible for camera");
    pb.AddParam(onRefract, L"onRefract", TYPE_BOOL, P_ANIMATABLE, 0).Default(true).CheckBox(5066).LocalName(L"Enable for refractions");
    pb.AddParam(opacityTexmap, L"opacityTexmap", TYPE_TEXMAP, 0, 0).SubTexNo(1).TexmapButton(5068).LocalName(L"Opacity texmap");
    pb.AddParam(opacityTexmapOn, L"opacityTexmapOn", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).CheckBox(5070).LocalName(L"Opacity texmap enable");
    pb.AddParam(directionality, L"directionality", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.f).Range(0.0, 1.0).Spinner(EDITTYPE_FLOAT, 5364, 5366).LocalName(L"Emission directionality")
        .Tooltip(L"How concentrated should the light emission be around the normal. Higher values create a spotlight effect. There "
                 L"is currently a limitation that very high values produce excessive noise that will be removed in future "
                 L"versions. Standard 3dsmax spotlights can be used as a substitute until then. Also note that higher values can "
                 L"make the emitter appear black to camera. Although surprising, this is the correct, unbiased behavior");
    // Neither this table nor includeMod is bound to a control. Both are edited through the
    // EXCLUDE_BUTTON branch of the dialog procedure, which passes their ids to editExclusionList.
    pb.AddParam(excludeList, L"excludeList", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).LocalName(L"Excluded nodes");
    pb.AddParam(includeMod, L"includeMod", TYPE_BOOL, P_ANIMATABLE, 0).Default(false).LocalName(L"Use include instead of exclude list");
}

ParamBlockDesc2 gLightMtlPbDesc(0, L"LightMtlPb", 0, &gLightMtlCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The comma expression exists to run buildBlock during static initialisation; the bool is just
// something to initialise.
const bool gLightMtlPbBuilt = (buildBlock(gLightMtlPbDesc), true);

// Maps a sub-map index to its parameter id. The line argument goes into the exception alone, so
// that a report tells which accessor received the bad index.
ParamID slotParam(int i, int line) {
    switch (i) {
    case 0: return texmap;
    case 1: return opacityTexmap;
    default: throw makeStopException("LightMtl/LightMtl", line);
    }
}

} // namespace

ClassDescCommon& lightMtlClassDesc() { return gLightMtlCd; }

Texmap* LightMtl::GetSubTexmap(int i) {
    // The index is checked before the block, so a bad index throws even when there is no block to
    // read.
    const ParamID id = slotParam(i, 97);
    return pblock ? pblock->GetTexmap(id, 0) : nullptr;
}

void LightMtl::SetSubTexmap(int i, Texmap* m) {
    const ParamID id = slotParam(i, 112);
    if (!pblock) {
        return;
    }
    pblock->SetValue(id, 0, m);
    // The block was changed from code and not through its control, so the rollout is told to
    // refresh and show the new map.
    gLightMtlCd.InvalidateUI(pblock->GetDesc());
}

int LightMtl::SubTexmapOn(int i) {
    if (i != 0 && i != 1) {
        throw makeStopException("LightMtl/LightMtl", 106);
    }
    // Reports the enable checkbox at time 0, whether or not a map is assigned to the slot.
    return pblock ? pblock->GetInt(i == 0 ? texmapOn : opacityTexmapOn, 0) : 0;
}

MSTR LightMtl::GetSubTexmapSlotName(int i) {
    switch (i) {
    case 0: return MSTR(L"Texmap");
    case 1: return MSTR(L"Opacity");
    default: throw makeStopException("LightMtl/LightMtl", 134);
    }
}

// The signature carries no time, so the current one is asked from the host. The result is the
// plain colour parameter; the multiplier and the texture do not enter it.
Color LightMtl::GetSelfIllumColor(int, BOOL backFace) {
    if (backFace || !pblock) {
        return Color(0.f, 0.f, 0.f);
    }
    return pblock->GetColor(color, GetCOREInterface()->GetTime());
}

// Narrows valid by the assigned sub-maps and then by the block's own parameters, so the host asks
// again once either changes. Empty slots are skipped.
void LightMtl::Update(TimeValue t, Interval& valid) {
    for (int i = 0; i < NumSubTexmaps(); ++i) {
        if (Texmap* m = GetSubTexmap(i)) {
            m->Update(t, valid);
        }
    }
    if (pblock) {
        pblock->GetValidity(t, valid);
    }
}

// EXCLUDE_BUTTON is the one control here that buildBlock does not bind; the dialog procedure
// handles it.
void registerLightMtlDialogs(HINSTANCE module) {
    registerRollouts(module, gLightMtlPbDesc, L"LightMtl paramblock",
                     {{0,
                       {216,
                        139,
                        {labelAbove(field(L"Multiplier:", 5058)), beside(labelAbove(field(L"Color:", 5056))),
                         beside(labelAbove(field(L"Texture:", {{5072, host::ControlKind::Window, L""}, {5074, host::ControlKind::Window, L""}}))),
                         group(L"Light emission"), caption(5368, L"Emit Light"), beside(caption(OCCLUDE_CHECK, L"Occlude other lights")),
                         field(L"Directionality:", 5364), beside(control(EXCLUDE_BUTTON, host::ControlKind::CustButton, L"Include/Exclude...")),
                         group(L"Visibility"), caption(5062, L"Visible directly"), beside(caption(5064, L"Visible in reflections")),
                         caption(5054, L"Visible to alpha channel"), beside(caption(5066, L"Visible in refractions")),
                         group(L"Opacity"), field(L"", {{5070, host::ControlKind::Window, L""}, {5068, host::ControlKind::Window, L""}})}}}});
}

} // namespace Nuvela
