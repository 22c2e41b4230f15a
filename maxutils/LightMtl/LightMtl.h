#pragma once
// The light material "NuvelaLightMtl": a self-illuminated surface that the renderer turns into
// an emitter. It only holds its block (ids in LightMtlPb.h); it does not shade.
#include "NonShadingMtl.h"

namespace Nuvela {

class LightMtl;
ClassDescCommon& lightMtlClassDesc();
using LightMtlTraits = PluginTraits<LightMtl, ::Mtl, lightMtlClassDesc>;

class LightMtl : public NonShadingMtl<LightMtlTraits> {
public:
    static constexpr MtlStopLines STOP_LINES {.unit = "LightMtl/LightMtl", .setAmbient = 88, .setSpecular = 94, .setShininess = 97};

    // Sub-maps: 0 the emission texture, 1 the opacity texture (values at time 0).
    int NumSubTexmaps() override { return 2; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* m) override;
    int SubTexmapOn(int i) override;
    MSTR GetSubTexmapSlotName(int i) override;

    float GetSelfIllum(int = 0, BOOL backFace = FALSE) override { return backFace ? 0.f : 1.f; }
    // The colour at the current animation time for front faces, black for back faces.
    Color GetSelfIllumColor(int mtlNum = 0, BOOL backFace = FALSE) override;

    void Update(TimeValue t, Interval& valid) override;
};

void registerLightMtlDialogs(HINSTANCE module);

} // namespace Nuvela
