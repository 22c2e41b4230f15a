#pragma once
// Compositing maps: mix (fourteen blend operations of a top layer over a base layer), output
// (a map passed through, optionally with the renderer's colour mapping undone) and
// front/back (one colour or map per side of a surface).
#include "ClassIdTable.h"
#include "Maps/MapCommon.h"
#include "PluginTemplate.h"

namespace Nuvela {

class MixTex;
class OutputTex;
class FrontBackTex;

struct MixTexTraits {
    using Class = MixTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};
struct OutputTexTraits {
    using Class = OutputTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};
struct FrontBackTexTraits {
    using Class = FrontBackTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};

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

class MixTex : public PluginTemplate<MixTexTraits> {
public:
    // The result of an operation on top (t, at) over base (b, ab), finite for finite input;
    // false for an unknown operation.
    static bool blend(int operation, const Color& t, float at, const Color& b, float ab, Color& r, float& ar);

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override { return meanOf(EvalColor(sc)); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0.f, 0.f, 0.f); }

    int NumSubTexmaps() override { return 3; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    BOOL SupportTexDisplay() override { return TRUE; }
    void ActivateTexDisplay(BOOL on) override;
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<MixTexTraits>::Clone(remap); }
    IParamBlock2* paramBlock() { return pblock; }

    int operation = 0;
    float amount = 1.f;
    float scaleTop = 1.f, scaleBottom = 1.f;
    // Already multiplied by -0.1.
    float offsetTop = 0.f, offsetBottom = 0.f;
    Color colorTop {1.f, 1.f, 1.f}, colorBottom {0.f, 0.f, 0.f};
    Texmap* mapTop = nullptr;
    Texmap* mapBottom = nullptr;
    Texmap* mapMix = nullptr;
    ViewportTexture viewport;
};

class OutputTex : public PluginTemplate<OutputTexTraits> {
public:
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    bool IsOutputMeaningful(ShadeContext&) override { return true; }
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }

    int NumSubTexmaps() override { return 1; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    BOOL SupportTexDisplay() override { return TRUE; }
    void ActivateTexDisplay(BOOL on) override;
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& maker) override;
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<OutputTexTraits>::Clone(remap); }
    IParamBlock2* paramBlock() { return pblock; }

    Texmap* input = nullptr;
    bool affectedByColorMapping = true;
    ViewportTexture viewport;
};

class FrontBackTex : public PluginTemplate<FrontBackTexTraits> {
public:
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    bool IsOutputMeaningful(ShadeContext&) override { return true; }
    bool IsLocalOutputMeaningful(ShadeContext&) override { return true; }

    int NumSubTexmaps() override { return 2; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;

    BOOL SetDlgThing(ParamDlg*) override { return FALSE; }
    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<FrontBackTexTraits>::Clone(remap); }
    IParamBlock2* paramBlock() { return pblock; }

    // 1 for the back side: a renderer's surface context on a back-face hit; 0 otherwise.
    static int side(ShadeContext& sc);

    Color colors[2] {{0.7f, 0.3f, 0.3f}, {0.3f, 0.7f, 0.3f}};
    float means[2] = {0.f, 0.f};
    // A map switched off is held as none.
    Texmap* maps[2] = {nullptr, nullptr};
};

ClassDescCommon& mixTexClassDesc();
ClassDescCommon& outputTexClassDesc();
ClassDescCommon& frontBackTexClassDesc();

} // namespace Nuvela
