/*
 * Rates a map-space point by how many iterations it stays bounded under one of three formulas, and
 * returns that share as a grey level. Update copies the block's values into params, which valueAt
 * passes to fractalValue, so Update has to run before evaluation at a new time. With a generator,
 * EvalMono hands it the sampler, whose mono methods come back to valueAt; without one it reads the
 * context's coordinates itself. The viewport image calls valueAt directly on the unit square. The
 * generator is held in the block's uvGen parameter, and the reference, reset and dialog methods
 * reach it through GetTheUVGen.
 */
#include "Maps/FractalTex.h"

#include <cmath>

#include "Maps/MapBridge.h"
#include "Maps/MapDesc.h"
#include "rollouts/RolloutTable.h"
#include "Maps/MapsPb.h"
#include "ParamMap2.h"
#include "base/Exception.h"

namespace Nuvela {

namespace {

MapClassDesc<FractalTex> gFractalCd(L"NuvelaFractal2D", ClassIdTable::FractalTex, TEXMAP_CAT_2D);
// The generator dialog the last CreateParamDlg made.
ParamDlg* gUVGenDlg = nullptr;

void buildFractalBlock(ParamBlockDesc2& pb) {
    using namespace FractalTexPb;
    pb.AddRollout(0, 5000, L"Nuvela Fractal Map");
    // The coordinate generator; set from scripts and scene files like any reference.
    pb.AddParam(uvGen, L"uvGen", TYPE_REFTARG, 0, 0).LocalName(L"Uv generator");
    // The order of the combo texts is the type number that fractalValue switches on. A further
    // formula needs a text, a wider range, a case there and a wider check in GetVPDisplayDIB.
    pb.AddParam(fractalType, L"fractalType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0).Range(0, 2).Map(0).IntComboText(5001, {L"Mandelbrot set", L"2D Mandelbox", L"Julia set"})
        .LocalName(L"Fractal type");
    // These defaults repeat the initial values of FractalParams, so a map evaluated before its
    // first Update shows the same image.
    pb.AddParam(iterations, L"iterations", TYPE_INT, P_ANIMATABLE, 0)
        .Default(100).Range(1, 999).Map(0).Spinner(EDITTYPE_INT, 5002, 5003).LocalName(L"Number of iterations");
    pb.AddParam(formulaPower, L"formulaPower", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(2.f).Range(-99.0, 99.0).Map(0).Spinner(EDITTYPE_FLOAT, 5004, 5005).LocalName(L"Mandelbrot power factor");
    pb.AddParam(mandelrectS, L"mandelrectS", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(2.f).Range(-99.0, 99.0).Map(0).Spinner(EDITTYPE_FLOAT, 5006, 5007).LocalName(L"Mandelrect S");
    pb.AddParam(mandelrectR, L"mandelrectR", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.5f).Range(0.001, 1.0).Map(0).Spinner(EDITTYPE_FLOAT, 5008, 5009).LocalName(L"Mandelrect R");
    pb.AddParam(mandelrectF, L"mandelrectF", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(0.1, 10.0).Map(0).Spinner(EDITTYPE_FLOAT, 5010, 5011).LocalName(L"Mandelrect F");
    pb.AddParam(juliaRealConstant, L"juliaRealConstant", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(-0.74543f).Range(-2.0, 2.0).Map(0).Spinner(EDITTYPE_FLOAT, 5012, 5013).LocalName(L"Real");
    pb.AddParam(juliaImaginaryConstant, L"juliaImaginaryConstant", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(-0.11301f).Range(-2.0, 2.0).Map(0).Spinner(EDITTYPE_FLOAT, 5014, 5015).LocalName(L"Imaginary");
}

ParamBlockDesc2 gFractalPbDesc(0, L"NuvelaFractalMapPb", 0, &gFractalCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// Objects in one source file are initialised in order of definition, so the class descriptor and
// the block exist before this line fills the block and then registers it.
const bool gFractalPbBuilt = (buildFractalBlock(gFractalPbDesc),
                              addMapBlock(gFractalPbDesc, L"Paramblock for FractalMap",
                                          {216,
                                           0,
                                           {field(L"Type", 5001), beside(field(L"Iterations:", 5002)), group(L"Mandelbrot"),
                                            field(L"Power factor:", 5004), group(L"Mandelrect"), field(L"S:", 5006), beside(field(L"R:", 5008)),
                                            beside(field(L"F:", 5010)), group(L"Julia"), field(L"Real:", 5012), beside(field(L"Imaginary:", 5014))}}),
                              true);

// z = z^2 + c until |z|^2 reaches 4: the iterations that stayed bounded.
int quadraticEscape(float zx, float zy, float cx, float cy, int n) {
    int k = 0;
    for (;;) {
        const float x = zx * zx - zy * zy + cx;
        // Needs the old zx, which is why the new one waits in x until this is done.
        zy = 2.f * zx * zy + cy;
        zx = x;
        // Tested before counting, so the escaping step is not counted: from z = 0 with c = 1, z
        // goes 1, then 2, and the result is 1.
        if (zx * zx + zy * zy >= 4.f) {
            return k;
        }
        if (++k >= n) {
            return k;
        }
    }
}

// Reflects a value beyond 1 or -1 back across that edge: 1.5 gives 0.5 and -1.5 gives -0.5. It
// folds once, so 4 gives -2.
float boxFold(float a) { return a > 1.f ? 2.f - a : (a < -1.f ? -2.f - a : a); }

} // namespace

ClassDescCommon& fractalTexClassDesc() { return gFractalCd; }

bool fractalValue(const FractalParams& p, float u, float v, float& value) {
    // At least one iteration, so the division at the end never has a zero divisor.
    const int n = p.iterations > 0 ? p.iterations : 1;
    int k = 0;
    switch (p.type) {
    case 0: {
        // Spreads the unit square over -2 to 2 on both axes; u = 0.5 is 0.
        const float cx = 4.f * u - 2.f, cy = 4.f * v - 2.f;
        if (p.powerTwo) {
            // Points in the main cardioid, or in the circle of radius 1/4 around -1, never escape.
            // They get 1 at once instead of running all n steps. The shapes hold only for power 2,
            // so the other branch has no such test.
            const float q = (cx - 0.25f) * (cx - 0.25f) + cy * cy;
            if (q * (q + cx - 0.25f) < cy * cy * 0.25f || (cx + 1.f) * (cx + 1.f) + cy * cy < 1.f / 16.f) {
                value = 1.f;
                return true;
            }
            k = quadraticEscape(0.f, 0.f, cx, cy, n);
        } else {
            float zx = 0.f, zy = 0.f;
            for (;;) {
                // Raises z to any real power in polar form: the angle is multiplied by the power
                // and the length raised to it.
                const float angle = p.power * std::atan2(zy, zx);
                const float radius = std::pow(std::sqrt(zx * zx + zy * zy), p.power);
                zx = radius * std::cos(angle) + cx;
                zy = radius * std::sin(angle) + cy;
                if (zx * zx + zy * zy >= 4.f) {
                    break;
                }
                if (++k >= n) {
                    break;
                }
            }
        }
        break;
    }
    case 1: {
        const float cx = 8.f * u - 4.f, cy = 8.f * v - 4.f;
        // The iteration starts at the point itself, which is also added back in each step.
        float zx = cx, zy = cy;
        const float r2 = p.r * p.r;
        for (;;) {
            zx = boxFold(zx) * p.f;
            zy = boxFold(zy) * p.f;
            // The squared length, compared with r squared to save a root. Dividing by it inverts
            // the point in the unit circle: length 0.8 has m = 0.64 and becomes 1.25. With r = 0
            // the first branch is never taken, so nothing is divided by zero.
            const float m = zx * zx + zy * zy;
            if (m < r2) {
                zx /= p.r;
                zy /= p.r;
            } else if (m < 1.f) {
                zx /= m;
                zy /= m;
            }
            zx = p.s * zx + cx;
            zy = p.s * zy + cy;
            // Squared length, so a point escapes at about 31.6 from the origin.
            if (zx * zx + zy * zy >= 1000.f) {
                break;
            }
            if (++k >= n) {
                break;
            }
        }
        break;
    }
    // Same loop as the Mandelbrot set with the roles exchanged: the point is the start and the
    // constant comes from the parameters.
    case 2: k = quadraticEscape(4.f * u - 2.f, 4.f * v - 2.f, p.juliaReal, p.juliaImaginary, n); break;
    // The caller's value stays untouched.
    default: return false;
    }
    // k runs from 0 to n, so the result lies in 0 to 1: 25 of 100 gives 0.25, and 1 means no
    // escape.
    value = static_cast<float>(k) / static_cast<float>(n);
    return true;
}

FractalTex::FractalTex() { giveUVGen(); }

// Fills only an empty uvGen, so the constructor and Reset can both call it without replacing a
// generator already in place.
void FractalTex::giveUVGen() {
    if (pblock && !pblock->GetReferenceTarget(FractalTexPb::uvGen)) {
        pblock->SetValue(FractalTexPb::uvGen, 0, static_cast<ReferenceTarget*>(GetNewDefaultUVGen()));
    }
}

// Null without a block, with an empty parameter or when the target is not a UVGen, so callers test
// the result.
UVGen* FractalTex::GetTheUVGen() { return pblock ? dynamic_cast<UVGen*>(pblock->GetReferenceTarget(FractalTexPb::uvGen)) : nullptr; }

ReferenceTarget* FractalTex::getExtraReference(int) { return GetTheUVGen(); }

void FractalTex::setExtraReference(int, ReferenceTarget* target) {
    if (!pblock) return;
    // A target of another class becomes null here and empties the parameter.
    UVGen* uv = dynamic_cast<UVGen*>(target);
    pblock->SetValue(FractalTexPb::uvGen, 0, static_cast<ReferenceTarget*>(uv));
}

MSTR FractalTex::getExtraSubAnimName(int i) {
    if (i != 1) throw makeStopException("FractalTex/FractalTex", 218);
    return MSTR(L"UVGen");
}

void FractalTex::Reset() {
    PluginTemplate<FractalTexTraits>::Reset();
    viewport.validity = NEVER;
    if (UVGen* uv = GetTheUVGen()) {
        uv->Reset();
    }
    // Comes last to cover the case where the steps above leave no generator.
    giveUVGen();
}

void FractalTex::Update(TimeValue t, Interval& valid) {
    using namespace FractalTexPb;
    if (!pblock) {
        return;
    }
    // The generator also narrows valid, so its animation limits how long the result holds.
    if (UVGen* uv = GetTheUVGen()) {
        uv->Update(t, valid);
    }
    pblock->GetValue(fractalType, t, params.type, valid);
    pblock->GetValue(iterations, t, params.iterations, valid);
    pblock->GetValue(formulaPower, t, params.power, valid);
    pblock->GetValue(mandelrectF, t, params.f, valid);
    pblock->GetValue(mandelrectS, t, params.s, valid);
    pblock->GetValue(mandelrectR, t, params.r, valid);
    pblock->GetValue(juliaRealConstant, t, params.juliaReal, valid);
    pblock->GetValue(juliaImaginaryConstant, t, params.juliaImaginary, valid);
    // Powers this close to 2, such as 2.0005, take the quadratic loop and its early test, which
    // avoid the trigonometric calls.
    params.powerTwo = std::fabs(2.f - params.power) < 0.001f;
}

float FractalTex::valueAt(float u, float v, ShadeContext* sc) {
    float x = 0.f;
    if (!fractalValue(params, u, v, x)) {
        // The viewport bake passes no context, so it has nowhere to report.
        if (sc) {
            reportMapFault(*sc, "NuvelaFractal2D: unknown fractal type; it shows black");
        }
        return 0.f;
    }
    return x;
}

AColor FractalTex::EvalColor(ShadeContext& sc) {
    if (!sc.doMaps) {
        return AColor(0.f, 0.f, 0.f, 1.f);
    }
    const float x = EvalMono(sc);
    return AColor(x, x, x, 1.f);
}

float FractalTex::EvalMono(ShadeContext& sc) {
    // Repeated from EvalColor because the host can call this method directly.
    if (!sc.doMaps) {
        return 0.f;
    }
    if (UVGen* uv = GetTheUVGen()) {
        return uv->EvalUVMapMono(sc, &sampler, TRUE);
    }
    const Point3 uvw = sc.UVW(1);
    return valueAt(uvw.x, uvw.y, &sc);
}

ULONG FractalTex::LocalRequirements(int subMtlNum) {
    UVGen* uv = GetTheUVGen();
    // Without a generator EvalMono reads the context's UVs, so they must be requested.
    return uv ? uv->Requirements(subMtlNum) : MTLREQ_UV;
}

void FractalTex::MappingsRequired(int subMtlNum, BitArray* mapreq, BitArray* bumpreq) {
    if (UVGen* uv = GetTheUVGen()) {
        uv->MappingsRequired(subMtlNum, mapreq, bumpreq);
    }
}

void FractalTex::GetUVTransform(Matrix3& uvtrans) {
    if (UVGen* uv = GetTheUVGen()) {
        uv->GetUVTransform(uvtrans);
    }
}

int FractalTex::GetTextureTiling() {
    UVGen* uv = GetTheUVGen();
    return uv ? uv->GetTextureTiling() : U_WRAP | V_WRAP;
}

void FractalTex::InitSlotType(int sType) {
    Texmap::InitSlotType(sType);
    if (UVGen* uv = GetTheUVGen()) {
        uv->InitSlotType(sType);
    }
}

ParamDlg* FractalTex::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
    IAutoMParamDlg* dlg = gFractalCd.CreateParamDlgs(hwMtlEdit, imp, this);
    gFractalCd.RestoreRolloutState();
    UVGen* uv = GetTheUVGen();
    // Set to null when there is no generator, so SetDlgThing does not match a dialog from an
    // earlier call.
    gUVGenDlg = uv ? uv->CreateParamDlg(hwMtlEdit, imp) : nullptr;
    if (gUVGenDlg) {
        dlg->AddDlg(gUVGenDlg);
    }
    gFractalCd.RestoreRolloutState();
    return dlg;
}

BOOL FractalTex::SetDlgThing(ParamDlg* dlg) {
    // The null test matters because gUVGenDlg may be null too and would then match.
    if (!dlg || dlg != gUVGenDlg) {
        return FALSE;
    }
    dlg->SetThing(GetTheUVGen());
    return TRUE;
}

// Colour sampling is not part of the path: EvalColor builds its grey from EvalMono, which uses the
// mono methods.
AColor FractalTex::Sampler::Sample(ShadeContext&, float, float) { throw makeStopException("FractalTex/FractalTex", 54); }

AColor FractalTex::Sampler::SampleFilter(ShadeContext&, float, float, float, float) {
    throw makeStopException("FractalTex/FractalTex", 58);
}

BITMAPINFO* FractalTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL, int forceW, int forceH) {
    // Brings params to time t first, since the type check and the samples read them.
    Update(t, valid);
    if (params.type < 0 || params.type > 2) {
        throw makeStopException("FractalTex/FractalTex", 188);
    }
    UVGen* uv = GetTheUVGen();
    // The sampler is a plain function pointer and cannot capture, so the map travels as owner.
    return bakeViewportDib(
        maker, L"FractalMapTemp", uv ? uv->SymFlags() : U_WRAP | V_WRAP, forceW, forceH, this,
        [](void* owner, float u, float v) {
            const float x = static_cast<FractalTex*>(owner)->valueAt(u, v, nullptr);
            return AColor(x, x, x, 1.f);
        },
        "FractalTex/FractalTex", 121);
}

} // namespace Nuvela
