#pragma once
// The wire map (a surface coloured by its distance to the rendered triangle's edges and
// corners) and the solid map (one colour, HDR colour or black-body temperature).
#include "ClassIdTable.h"
#include "Maps/MapTemplate.h"
#include "shaders/Shaders.h"

namespace Nuvela {

class WireTex;
class SolidTex;

ClassDescCommon& wireTexClassDesc();
using WireTexTraits = PluginTraits<WireTex, ::Texmap, wireTexClassDesc>;
ClassDescCommon& solidTexClassDesc();
using SolidTexTraits = PluginTraits<SolidTex, ::Texmap, solidTexClassDesc>;

class WireTex : public MapTemplate<WireTexTraits, MapOutput::Meaningful> {
public:
    WireTex();

    void Update(TimeValue t, Interval& valid) override;
    // Base (0), edge (1) or vertex (2) colour, alpha 1.
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;

    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override { return nullptr; }
    void SetSubTexmap(int, Texmap*) override {}

    // Which colour the point takes: 0, 1 or 2; the base colour (reported) for anything else.
    int resultAt(ShadeContext& sc);

    WireShader shader;
    AColor colors[3];
    float means[3] = {0.f, 0.f, 0.f};
};

class SolidTex : public MapTemplate<SolidTexTraits, MapOutput::Meaningful> {
public:
    SolidTex() = default;

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext&) override { return output; }
    float EvalMono(ShadeContext&) override { return mono; }

    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override;
    void SetSubTexmap(int, Texmap*) override {}

    // The colour of a black-body at that temperature, its largest component 1.
    static Color kelvinColor(float kelvin);

    AColor output {1.f, 1.f, 1.f, 1.f};
    float mono = 1.f;
};

} // namespace Nuvela
