#pragma once
// The ray-switch material "NuvelaRaySwitchMtl": a base material for global illumination and
// optional overrides for reflection, refraction and camera rays (ids in RaySwitchMtlPb.h).
// To the host's colour queries it answers as its base material.
#include "PluginTemplate.h"

namespace Nuvela {

class RaySwitchMtl;

struct RaySwitchMtlTraits {
    using Class = RaySwitchMtl;
    using Base = ::Mtl;
    static ClassDescCommon& descriptor();
};

class RaySwitchMtl : public PluginTemplate<RaySwitchMtlTraits> {
public:
    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override { return nullptr; }
    void SetSubTexmap(int, Texmap*) override {}
    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }

    Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
    BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) override { return TRUE; }
    float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;
    void SetDiffuse(Color, TimeValue) override {}
    void SetAmbient(Color, TimeValue) override;
    void SetSpecular(Color, TimeValue) override;
    void SetShininess(float, TimeValue) override;
    void Shade(ShadeContext&) override {}

    // Slots 0 base/GI, 1 reflect, 2 refract, 3 direct (values at time 0).
    int NumSubMtls() override { return 4; }
    ::Mtl* GetSubMtl(int i) override;
    void SetSubMtl(int i, ::Mtl* m) override;
    MSTR GetSubMtlSlotName(int i) override;
    int VPDisplaySubMtl() override { return 0; }

    void Update(TimeValue t, Interval& valid) override;

private:
    ::Mtl* base() { return GetSubMtl(0); }
};

ClassDescCommon& raySwitchMtlClassDesc();
void registerRaySwitchMtlDialogs(HINSTANCE module);

} // namespace Nuvela
