#pragma once
// The volume material "NuvelaVolumeMtl": a participating medium inside an object, given by the
// colour white light keeps after a distance and the colour emitted per distance (ids in
// VolumeMtlPb.h). A distance of 0 switches its effect off.
#include "PluginTemplate.h"

namespace Nuvela {

class VolumeMtl;

struct VolumeMtlTraits {
    using Class = VolumeMtl;
    using Base = ::Mtl;
    static ClassDescCommon& descriptor();
};

class VolumeMtl : public PluginTemplate<VolumeMtlTraits> {
public:
    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override;
    void SetSubTexmap(int, Texmap*) override;
    int SubTexmapOn(int) override;
    MSTR GetSubTexmapSlotName(int) override;
    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }

    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    // The attenuation colour at the current animation time.
    Color GetDiffuse(int = 0, BOOL = FALSE) override;
    Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    float GetShininess(int = 0, BOOL = FALSE) override { return 0.f; }
    float GetShinStr(int = 0, BOOL = FALSE) override { return 0.f; }
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.7f; }
    BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) override { return TRUE; }
    float GetSelfIllum(int = 0, BOOL = FALSE) override { return 1.f; }
    // The emission colour at the current animation time.
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override;
    void SetDiffuse(Color, TimeValue) override {}
    void SetAmbient(Color, TimeValue) override;
    void SetSpecular(Color, TimeValue) override;
    void SetShininess(float, TimeValue) override;
    void Shade(ShadeContext&) override {}
    int NumSubMtls() override { return 0; }
    ::Mtl* GetSubMtl(int) override { return nullptr; }
    void SetSubMtl(int, ::Mtl*) override {}
    void Update(TimeValue t, Interval& valid) override;
};

ClassDescCommon& volumeMtlClassDesc();
void registerVolumeMtlDialogs(HINSTANCE module);

} // namespace Nuvela
