#pragma once
// The light material "NuvelaLightMtl": a self-illuminated surface that the renderer turns into
// an emitter. It only holds its block (ids in LightMtlPb.h); it does not shade.
#include "PluginTemplate.h"

namespace Nuvela {

class LightMtl;

struct LightMtlTraits {
    using Class = LightMtl;
    using Base = ::Mtl;
    static ClassDescCommon& descriptor();
};

class LightMtl : public PluginTemplate<LightMtlTraits> {
public:
    // Sub-maps: 0 the emission texture, 1 the opacity texture (values at time 0).
    int NumSubTexmaps() override { return 2; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* m) override;
    int SubTexmapOn(int i) override;
    MSTR GetSubTexmapSlotName(int i) override;
    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }

    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    Color GetDiffuse(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    Color GetSpecular(int = 0, BOOL = FALSE) override { return Color(0.f, 0.f, 0.f); }
    float GetShininess(int = 0, BOOL = FALSE) override { return 0.f; }
    float GetShinStr(int = 0, BOOL = FALSE) override { return 0.f; }
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.f; }
    BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) override { return TRUE; }
    float GetSelfIllum(int = 0, BOOL backFace = FALSE) override { return backFace ? 0.f : 1.f; }
    // The colour at the current animation time for front faces, black for back faces.
    Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;
    void SetDiffuse(Color, TimeValue) override {}
    // Not supported: a STOP error.
    void SetAmbient(Color, TimeValue) override;
    void SetSpecular(Color, TimeValue) override;
    void SetShininess(float, TimeValue) override;
    void Shade(ShadeContext&) override {}
    int NumSubMtls() override { return 0; }
    ::Mtl* GetSubMtl(int) override { return nullptr; }
    void SetSubMtl(int, ::Mtl*) override {}

    void Update(TimeValue t, Interval& valid) override;

    IParamBlock2* paramBlock() { return pblock; }
};

ClassDescCommon& lightMtlClassDesc();
void registerLightMtlDialogs(HINSTANCE module);

} // namespace Nuvela
