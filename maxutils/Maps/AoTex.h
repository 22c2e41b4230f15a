#pragma once
// The ambient-occlusion map: an occluded and an unoccluded colour (or map) blended by the
// occlusion the core's shader traces at the renderer's shading point.
#include <memory>

#include "ClassIdTable.h"
#include "Maps/MapTemplate.h"
#include "shaders/Shaders.h"

namespace Nuvela {

class AoTex;

ClassDescCommon& aoTexClassDesc();
using AoTexTraits = PluginTraits<AoTex, ::Texmap, aoTexClassDesc>;

class AoTex : public MapTemplate<AoTexTraits> {
public:
    AoTex();
    ~AoTex() override;

    // The shader's falloff exponent for a colour spread s in [-1, 1].
    static float falloffOf(float spread);
    // The shader's lobe exponent for a ray directionality r in [0, 1].
    static float lobeExponentOf(float directionality);
    // The list of mode 1: the table's nodes, each followed by its descendants (depth first).
    static ExcludedNodes nodeListOf(IParamBlock2* pb);

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;

    int NumSubTexmaps() override { return 3; }
    // An index outside 0 to 2 throws the STOP exception (lines 83, 98 and 111).
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    std::unique_ptr<AoShader> shader;
    AColor occludedColor {0.f, 0.f, 0.f, 1.f};
    AColor unoccludedColor {1.f, 1.f, 1.f, 1.f};
    Texmap* occludedMap = nullptr;
    Texmap* unoccludedMap = nullptr;
    Texmap* distanceMap = nullptr;
    float maxDistance = 100.f;
};

} // namespace Nuvela
