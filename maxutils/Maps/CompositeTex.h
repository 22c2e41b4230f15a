#pragma once
// Compositing maps: mix (fourteen blend operations of a top layer over a base layer), output
// (a map passed through, optionally with the renderer's colour mapping undone) and
// front/back (one colour or map per side of a surface).
#include "ClassIdTable.h"
#include "Maps/MapCommon.h"
#include "Maps/MapTemplate.h"

namespace Nuvela {

class MixTex;
class OutputTex;
class FrontBackTex;

ClassDescCommon& mixTexClassDesc();
using MixTexTraits = PluginTraits<MixTex, ::Texmap, mixTexClassDesc>;
ClassDescCommon& outputTexClassDesc();
using OutputTexTraits = PluginTraits<OutputTex, ::Texmap, outputTexClassDesc>;
ClassDescCommon& frontBackTexClassDesc();
using FrontBackTexTraits = PluginTraits<FrontBackTex, ::Texmap, frontBackTexClassDesc>;

// The blend operations, in list order.
enum class MixOperation : int {
    ADD = 0,
    SUBTRACT,
    MULTIPLY,
    DIVIDE,
    MINIMUM,
    MAXIMUM,
    MIX,
    GAMMA,
    DIFFERENCE,
    SCREEN,
    OVERLAY,
    COLOR_DODGE,
    COLOR_BURN,
    LINEAR_BURN,
    COUNT
};

class MixTex : public ViewportMap<MixTexTraits> {
public:
    // The result of an operation on top (t, at) over base (b, ab), finite for finite input;
    // false for an unknown operation.
    static bool blend(int operation, const Color& t, float at, const Color& b, float ab, Color& r, float& ar);

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override { return meanOf(EvalColor(sc)); }

    int NumSubTexmaps() override { return 3; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    int operation = 0;
    float amount = 1.f;
    float scaleTop = 1.f, scaleBottom = 1.f;
    // Already multiplied by -0.1.
    float offsetTop = 0.f, offsetBottom = 0.f;
    Color colorTop {1.f, 1.f, 1.f}, colorBottom {0.f, 0.f, 0.f};
    Texmap* mapTop = nullptr;
    Texmap* mapBottom = nullptr;
    Texmap* mapMix = nullptr;
};

class OutputTex : public SingleInputMap<OutputTexTraits, MapOutput::Meaningful> {
public:
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    bool affectedByColorMapping = true;

protected:
    const SubMapTable& inputSlot() const override;
};

class FrontBackTex : public MapTemplate<FrontBackTexTraits, MapOutput::Meaningful> {
public:
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    int NumSubTexmaps() override { return 2; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    // 1 for the back side: a renderer's surface context on a back-face hit; 0 otherwise.
    static int side(ShadeContext& sc);

    Color colors[2] {{0.7f, 0.3f, 0.3f}, {0.3f, 0.7f, 0.3f}};
    float means[2] = {0.f, 0.f};
    // A map switched off is held as none.
    Texmap* maps[2] = {nullptr, nullptr};
};

} // namespace Nuvela
