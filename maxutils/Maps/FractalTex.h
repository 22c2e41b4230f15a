#pragma once
// The 2D fractal map: escape-time images of the Mandelbrot set (any power), a 2D Mandelbox and
// a Julia set, placed by a standard 2D coordinate generator.
#include "ClassIdTable.h"
#include "Maps/MapCommon.h"
#include "Maps/MapTemplate.h"

namespace Nuvela {

class FractalTex;

ClassDescCommon& fractalTexClassDesc();
using FractalTexTraits = PluginTraits<FractalTex, ::Texmap, fractalTexClassDesc>;

struct FractalParams {
    int type = 0; // 0 Mandelbrot, 1 2D Mandelbox, 2 Julia
    int iterations = 100;
    float power = 2.f;
    bool powerTwo = true; // |2 - power| < 0.001
    float r = 0.5f, s = 2.f, f = 1.f;
    float juliaReal = -0.74543f, juliaImaginary = -0.11301f;
};

// The fraction of the iterations (u, v) survives before it escapes; false for an unknown type.
bool fractalValue(const FractalParams& p, float u, float v, float& value);

class FractalTex : public ViewportMap<FractalTexTraits> {
public:
    FractalTex();

    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    // Grey (x, x, x, 1) of the value at the generator's coordinates; black with maps off.
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;

    UVGen* GetTheUVGen() override;
    // Reference 1 is the map's UVGen, the one parameter uvGen holds (its storage, so scenes saved
    // with one reference load alike).
    int NumRefs() override { return 2; }
    ReferenceTarget* getExtraReference(int) override;
    void setExtraReference(int, ReferenceTarget* target) override;
    MSTR getExtraSubAnimName(int i) override;
    ULONG LocalRequirements(int subMtlNum) override;
    void MappingsRequired(int subMtlNum, BitArray* mapreq, BitArray* bumpreq) override;
    void GetUVTransform(Matrix3& uvtrans) override;
    int GetTextureTiling() override;
    void InitSlotType(int sType) override;
    // The block's rollout, then the generator's own dialog after it (remembered class-wide).
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;
    // The remembered generator dialog moves to this map's generator; any other: FALSE.
    BOOL SetDlgThing(ParamDlg* dlg) override;

    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override { return nullptr; }
    void SetSubTexmap(int, Texmap*) override {}

    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    // The value at (u, v); 0 (reported through sc when given) for an unknown type.
    float valueAt(float u, float v, ShadeContext* sc);

    class Sampler : public MapSampler {
    public:
        explicit Sampler(FractalTex& map) : map_(map) {}
        AColor Sample(ShadeContext& sc, float u, float v) override;
        AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) override;
        float SampleMono(ShadeContext& sc, float u, float v) override { return map_.valueAt(u, v, &sc); }
        float SampleMonoFilter(ShadeContext& sc, float u, float v, float, float) override { return map_.valueAt(u, v, &sc); }

    private:
        FractalTex& map_;
    };

    Sampler sampler {*this};
    FractalParams params;

private:
    void giveUVGen();
};

} // namespace Nuvela
