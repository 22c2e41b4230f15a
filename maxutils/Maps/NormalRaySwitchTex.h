#pragma once
// The normal map (a tangent-space normal image turned into a bump perturbation) and the
// ray-switch map (a colour or map per kind of ray).
#include "ClassIdTable.h"
#include "Maps/MapCommon.h"
#include "Maps/MapTemplate.h"

namespace Nuvela {

class NormalTex;
class RaySwitchTex;

ClassDescCommon& normalTexClassDesc();
using NormalTexTraits = PluginTraits<NormalTex, ::Texmap, normalTexClassDesc>;
ClassDescCommon& raySwitchTexClassDesc();
using RaySwitchTexTraits = PluginTraits<RaySwitchTex, ::Texmap, raySwitchTexClassDesc>;

class NormalTex : public SingleInputMap<NormalTexTraits, MapOutput::Meaningful> {
public:
    // The perturbation of normal n by the texel (r, g, b) (already gamma-decoded) in the basis
    // (t along u, b along v): (normalize(x t - y b + z n) - n) x multiplier.
    static Point3 perturbation(const Point3& n, const Point3& t, const Point3& b, const Color& texel, float multiplier);

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override { return input ? input->EvalColor(sc) : AColor(0.f, 0.f, 0.f, 0.f); }
    float EvalMono(ShadeContext& sc) override { return input ? input->EvalMono(sc) : 0.f; }
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    float multiplier = 1.f;
    int channel = 1;
    // Undoes the input gamma of the image.
    float gammaExponent = 1.f;

protected:
    const SubMapTable& inputSlot() const override;
};

class RaySwitchTex : public MapTemplate<RaySwitchTexTraits, MapOutput::Meaningful> {
public:
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    int NumSubTexmaps() override { return 4; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    // The viewport shows the base slot's map.
    BOOL SupportTexDisplay() override;
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    // The slot of the ray that reached the point: its ray type in a renderer's surface
    // context, else 0.
    static int slotOf(ShadeContext& sc);

    struct Slot {
        Texmap* map = nullptr;
        Color color {0.f, 0.f, 0.f};
        float mean = 0.f;
    };
    Slot slots[4];
};

} // namespace Nuvela
