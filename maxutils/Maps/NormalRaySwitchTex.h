#pragma once
// The normal map (a tangent-space normal image turned into a bump perturbation) and the
// ray-switch map (a colour or map per kind of ray).
#include "ClassIdTable.h"
#include "Maps/MapCommon.h"
#include "PluginTemplate.h"

namespace Nuvela {

class NormalTex;
class RaySwitchTex;

struct NormalTexTraits {
    using Class = NormalTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};
struct RaySwitchTexTraits {
    using Class = RaySwitchTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};

class NormalTex : public PluginTemplate<NormalTexTraits> {
public:
    // The perturbation of normal n by the texel (r, g, b) (already gamma-decoded) in the basis
    // (t along u, b along v): (normalize(x t - y b + z n) - n) x multiplier.
    static Point3 perturbation(const Point3& n, const Point3& t, const Point3& b, const Color& texel, float multiplier);

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override { return normalMap ? normalMap->EvalColor(sc) : AColor(0.f, 0.f, 0.f, 0.f); }
    float EvalMono(ShadeContext& sc) override { return normalMap ? normalMap->EvalMono(sc) : 0.f; }
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    bool IsOutputMeaningful(ShadeContext&) override { return true; }
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }

    int NumSubTexmaps() override { return 1; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    BOOL SupportTexDisplay() override { return TRUE; }
    void ActivateTexDisplay(BOOL on) override;
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<NormalTexTraits>::Clone(remap); }
    IParamBlock2* paramBlock() { return pblock; }

    Texmap* normalMap = nullptr;
    float multiplier = 1.f;
    int channel = 1;
    // Undoes the input gamma of the image.
    float gammaExponent = 1.f;
    ViewportTexture viewport;
};

class RaySwitchTex : public PluginTemplate<RaySwitchTexTraits> {
public:
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    bool IsOutputMeaningful(ShadeContext&) override { return true; }
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }

    int NumSubTexmaps() override { return 4; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    // The viewport shows the base slot's map.
    BOOL SupportTexDisplay() override;
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<RaySwitchTexTraits>::Clone(remap); }
    IParamBlock2* paramBlock() { return pblock; }

    // The slot of the ray that reached the point: its ray type in a renderer's surface
    // context, else 0.
    static int slotOf(ShadeContext& sc);

    struct Slot {
        Texmap* map = nullptr;
        Color color {0.f, 0.f, 0.f};
        float mean = 0.f;
    };
    Slot slots[4];
};

ClassDescCommon& normalTexClassDesc();
ClassDescCommon& raySwitchTexClassDesc();

} // namespace Nuvela
