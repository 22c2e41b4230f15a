#pragma once
// The environment portal material "NuvelaPortalMtl": marks openings through which the
// environment lights an interior. It has no parameters.
#include "PluginTemplate.h"

namespace Nuvela {

class PortalMtl;

struct PortalMtlTraits {
    using Class = PortalMtl;
    using Base = ::Mtl;
    static ClassDescCommon& descriptor();
};

class PortalMtl : public PluginTemplate<PortalMtlTraits> {
public:
    // No sub-maps: any index is a STOP error.
    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override;
    void SetSubTexmap(int, Texmap*) override;
    int SubTexmapOn(int) override;
    MSTR GetSubTexmapSlotName(int) override;
    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }

    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.8f, 0.8f, 0.8f); }
    Color GetDiffuse(int = 0, BOOL = FALSE) override { return Color(1.f, 1.f, 1.f); }
    Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    float GetShininess(int = 0, BOOL = FALSE) override { return 1.f; }
    float GetShinStr(int = 0, BOOL = FALSE) override { return 1.f; }
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.f; }
    BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) override { return TRUE; }
    float GetSelfIllum(int = 0, BOOL = FALSE) override { return 0.f; }
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    void SetDiffuse(Color, TimeValue) override {}
    void SetAmbient(Color, TimeValue) override;
    void SetSpecular(Color, TimeValue) override;
    void SetShininess(float, TimeValue) override;
    void Shade(ShadeContext&) override {}
    int NumSubMtls() override { return 0; }
    ::Mtl* GetSubMtl(int) override { return nullptr; }
    void SetSubMtl(int, ::Mtl*) override {}
    void Update(TimeValue, Interval&) override {}
};

ClassDescCommon& portalMtlClassDesc();
void registerPortalMtlDialogs(HINSTANCE module);

} // namespace Nuvela
