#pragma once
// The volume material "NuvelaVolumeMtl": a participating medium inside an object, given by the
// colour white light keeps after a distance and the colour emitted per distance (ids in
// VolumeMtlPb.h). A distance of 0 switches its effect off.
#include "NonShadingMtl.h"

namespace Nuvela {

class VolumeMtl;
ClassDescCommon& volumeMtlClassDesc();
using VolumeMtlTraits = PluginTraits<VolumeMtl, ::Mtl, volumeMtlClassDesc>;

class VolumeMtl : public NoMapsMtl<VolumeMtlTraits> {
public:
    static constexpr MtlStopLines STOP_LINES {.unit = "VolumeMtl/VolumeMtl", .setAmbient = 78, .setSpecular = 84,
                                              .setShininess = 87, .getSubTexmap = 39, .setSubTexmap = 42,
                                              .subTexmapOn = 90, .subTexmapSlotName = 48};

    // The attenuation colour at the current animation time.
    Color GetDiffuse(int = 0, BOOL = FALSE) override;
    float GetXParency(int = 0, BOOL = FALSE) override { return 0.7f; }
    float GetSelfIllum(int = 0, BOOL = FALSE) override { return 1.f; }
    // The emission colour at the current animation time.
    Color GetSelfIllumColor(int = 0, BOOL = FALSE) override;
    void Update(TimeValue t, Interval& valid) override;
};

void registerVolumeMtlDialogs(HINSTANCE module);

} // namespace Nuvela
