#pragma once
// The wire map (a surface coloured by its distance to the rendered triangle's edges and
// corners) and the solid map (one colour, HDR colour or black-body temperature).
#include "ClassIdTable.h"
#include "PluginTemplate.h"
#include "misc/shaders/Shaders.h"

namespace Nuvela {

class WireTex;
class SolidTex;

struct WireTexTraits {
    using Class = WireTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};

struct SolidTexTraits {
    using Class = SolidTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};

class WireTex : public PluginTemplate<WireTexTraits> {
public:
    WireTex();

    void Update(TimeValue t, Interval& valid) override;
    // Base (0), edge (1) or vertex (2) colour, alpha 1.
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.f, 0.f, 0.f); }
    bool IsOutputMeaningful(ShadeContext&) override { return true; }
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }

    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override { return nullptr; }
    void SetSubTexmap(int, Texmap*) override {}
    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<WireTexTraits>::Clone(remap); }
    IParamBlock2* paramBlock() { return pblock; }

    // Which colour the point takes: 0, 1 or 2; the base colour (reported) for anything else.
    int resultAt(ShadeContext& sc);

    WireShader shader;
    AColor colors[3];
    float means[3] = {0.f, 0.f, 0.f};
};

class SolidTex : public PluginTemplate<SolidTexTraits> {
public:
    SolidTex() = default;

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext&) override { return output; }
    float EvalMono(ShadeContext&) override { return mono; }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.f, 0.f, 0.f); }
    bool IsOutputMeaningful(ShadeContext&) override { return true; }
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }

    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override;
    void SetSubTexmap(int, Texmap*) override {}
    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<SolidTexTraits>::Clone(remap); }
    IParamBlock2* paramBlock() { return pblock; }

    // The colour of a black-body at that temperature, its largest component 1.
    static Color kelvinColor(float kelvin);

    AColor output {1.f, 1.f, 1.f, 1.f};
    float mono = 1.f;
};

ClassDescCommon& wireTexClassDesc();
ClassDescCommon& solidTexClassDesc();

} // namespace Nuvela
