#pragma once
// The ray-switch material "NuvelaRaySwitchMtl": a base material for global illumination and
// optional overrides for reflection, refraction and camera rays (ids in RaySwitchMtlPb.h).
// To the host's colour queries it answers as its base material.
#include "NonShadingMtl.h"

namespace Nuvela {

class RaySwitchMtl;
ClassDescCommon& raySwitchMtlClassDesc();
using RaySwitchMtlTraits = PluginTraits<RaySwitchMtl, ::Mtl, raySwitchMtlClassDesc>;

class RaySwitchMtl : public NonShadingMtl<RaySwitchMtlTraits> {
public:
    static constexpr MtlStopLines STOP_LINES {
        .unit = "RaySwitchMtl/RaySwitchMtl", .setAmbient = 131, .setSpecular = 135, .setShininess = 138};

    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override { return nullptr; }
    void SetSubTexmap(int, Texmap*) override {}

    Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override;
    float GetSelfIllum(int mtlNum = 0, BOOL backFace = FALSE) override;
    Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;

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

void registerRaySwitchMtlDialogs(HINSTANCE module);

} // namespace Nuvela
