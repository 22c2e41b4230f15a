/*
 * Gives the host a material without sub-maps that does no shading and answers viewport queries
 * with fixed values, whatever the time.
 */
#pragma once
// The environment portal material "NuvelaPortalMtl": marks openings through which the
// environment lights an interior. It has no parameters.
#include "NonShadingMtl.h"

namespace Nuvela {

class PortalMtl;
// Declared ahead of the class because PortalMtlTraits takes this function as a template argument,
// and the class derives from a template over those traits.
ClassDescCommon& portalMtlClassDesc();
using PortalMtlTraits = PluginTraits<PortalMtl, ::Mtl, portalMtlClassDesc>;

class PortalMtl : public NoMapsMtl<PortalMtlTraits> {
public:
    static constexpr MtlStopLines STOP_LINES {.unit = "PortalMtl/PortalMtl", .setAmbient = 52, .setSpecular = 58,
                                              .setShininess = 61, .getSubTexmap = 18, .setSubTexmap = 21,
                                              .subTexmapOn = 64, .subTexmapSlotName = 57};

    Color GetAmbient(int = 0, BOOL = FALSE) override { return Color(0.8f, 0.8f, 0.8f); }
    Color GetDiffuse(int = 0, BOOL = FALSE) override { return Color(1.f, 1.f, 1.f); }
    float GetShininess(int = 0, BOOL = FALSE) override { return 1.f; }
    float GetShinStr(int = 0, BOOL = FALSE) override { return 1.f; }
    void Update(TimeValue, Interval&) override {}
};

void registerPortalMtlDialogs(HINSTANCE module);

} // namespace Nuvela
