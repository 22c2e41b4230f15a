#pragma once
// The renderer's own material "NuvelaMtl". Everything it holds lives in its parameter block
// (ids in MtlPb.h); inside the host it answers the viewport queries, its eighteen map slots
// and its editor. It does not shade: the renderer plug-in reads the block.
#include <array>

#include "CustomControls.h"
#include "Mtl/MtlPb.h"
#include "PluginTemplate.h"

namespace Nuvela {

class Mtl;

// A map slot: its texmap and enable parameters, the rollout and "M" button showing it and its
// name. Slots 7 and 14 are empty (texmap -1).
struct MapSlot {
    ParamID texmap;
    ParamID enable;
    MapID rollout;
    int button; // 0: no button
    const wchar_t* name;
    bool used() const { return texmap >= 0; }
};

inline constexpr int MTL_MAP_SLOT_COUNT = 18;
// Rollouts of the material (map ids) and their dialog templates.
inline constexpr MapID MTL_ROLLOUT_BASIC = 54;
inline constexpr MapID MTL_ROLLOUT_SELF_ILLUM = 28;
inline constexpr MapID MTL_ROLLOUT_ADVANCED = 85;
inline constexpr MapID MTL_ROLLOUT_MAPS = 44;
// Message the material editor receives when a slot's "M" button is clicked (wParam: slot,
// lParam: the material).
inline constexpr UINT MTL_TEXMAP_BUTTON_MSG = 0x4402;

// The slot of a sub-texmap index; null outside 0 .. 17.
const MapSlot* mtlMapSlot(int slot);

// Drag and drop of texture maps onto a slot's "M" button.
class SmallTexmapDrag : public DADMgr {
public:
    SClass_ID GetDragType(HWND, POINT) override { return TEXMAP_CLASS_ID; }
    BOOL IsNew(HWND, POINT, SClass_ID) override { return FALSE; }
    BOOL OkToDrop(ReferenceTarget*, HWND, HWND, POINT, SClass_ID type, BOOL) override { return type == TEXMAP_CLASS_ID; }
    int SlotOwner() override { return OWNER_MTL_TEX; }
    ReferenceTarget* GetInstance(HWND, POINT, SClass_ID) override;
    // A dropped object that is no texture map clears the slot.
    void Drop(ReferenceTarget* dropThis, HWND, POINT, SClass_ID, DADMgr* = nullptr, BOOL = FALSE) override;

    Mtl* owner = nullptr;
    int slot = 0;
};

struct MtlTraits {
    using Class = Mtl;
    using Base = ::Mtl;
    static ClassDescCommon& descriptor();
};

class Mtl : public PluginTemplate<MtlTraits> {
public:
    Mtl();
    ~Mtl() override;

    // Map slots, read at time 0.
    int NumSubTexmaps() override { return MTL_MAP_SLOT_COUNT; }
    Texmap* GetSubTexmap(int i) override;
    // Stores the map and switches the slot on (a map) or off (none).
    void SetSubTexmap(int i, Texmap* m) override;
    int SubTexmapOn(int i) override;
    MSTR GetSubTexmapSlotName(int i) override;
    int MapSlotType(int i) override;
    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    // 0: no map, 1: a map that is switched off, 2: a map in use.
    virtual int mapSlotState(int i);

    // Viewport and host shading answers.
    Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) override;
    BOOL GetSelfIllumColorOn(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;
    float WireSize(int mtlNum = 0, BOOL backFace = FALSE) override;
    void SetDiffuse(Color c, TimeValue t) override;
    // Not supported: reported as a STOP error, nothing changes.
    void SetAmbient(Color c, TimeValue t) override;
    void SetSpecular(Color c, TimeValue t) override;
    void SetShininess(float v, TimeValue t) override;
    void Shade(ShadeContext&) override {}
    int NumSubMtls() override { return 0; }
    ::Mtl* GetSubMtl(int) override { return nullptr; }
    void SetSubMtl(int, ::Mtl*) override {}
    BOOL SupportsShaders() override { return FALSE; }
    BOOL SupportsRenderElements() override { return FALSE; }
    ULONG LocalRequirements(int subMtlNum) override;

    void Update(TimeValue t, Interval& valid) override;
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;

    IParamBlock2* paramBlock() { return pblock; }

    // The "M" buttons of open rollouts (null otherwise) and their drag managers.
    std::array<ICustButton*, MTL_MAP_SLOT_COUNT> mapButtons {};
    std::array<SmallTexmapDrag, MTL_MAP_SLOT_COUNT> mapDrags {};
    // Set while SetSubTexmap stores a map, so that the slot's switch follows.
    bool settingSubTexmap = false;
};

// Text of an "M" button for a slot state: " ", "m" or "M".
const MCHAR* mapButtonText(int state);

// The main material's descriptor.
ClassDescCommon& mtlClassDesc();

// Registers the dialog templates of the material's rollouts for a module.
void registerMtlDialogs(HINSTANCE module);

} // namespace Nuvela
