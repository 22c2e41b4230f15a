// Mix, output, front/back, solid, normal and ray-switch maps against their formulas.
#include <cmath>

#include "Maps/MapsPb.h"
#include "MapsTestSupport.h"
#include "base/Exception.h"

namespace utilstest {
namespace {

using namespace Nuvela;
using Kind = MapContextKind;

// Compares the channels with an absolute tolerance of 1e-5, and these checks are not fatal, so one
// call can report several channels. The text in what identifies the table row or step in the
// output.
void expectColor(const AColor& got, float r, float g, float b, float a, const std::string& what) {
    EXPECT_NEAR(got.r, r, 1e-5f) << what;
    EXPECT_NEAR(got.g, g, 1e-5f) << what;
    EXPECT_NEAR(got.b, b, 1e-5f) << what;
    EXPECT_NEAR(got.a, a, 1e-5f) << what;
}

// Adds nothing to LinkedMaps; it only gives these tests their own suite name.
class Maps : public LinkedMaps {};

// ---- mix ----------------------------------------------------------------------------------

struct MixCase {
    int operation;
    // One expected value serves red, green and blue, because both inputs are grey.
    float colour, alpha;
};

// Top 0.25 with alpha 0.5 over base 0.5 with alpha 0.8, each row worked out by hand.
const MixCase MIX_CASES[] = {
    {0, 0.75f, 1.f},        // Add: alpha capped at 1
    {1, 0.25f, 0.3f},       // Subtract: B - T
    {2, 0.125f, 0.4f},      // Multiply
    {3, 2.f, 1.f},          // Divide: 0.5 / 0.25, alpha 1.6 capped
    {4, 0.25f, 0.5f},       // Minimum
    {5, 0.5f, 0.8f},        // Maximum
    {6, 0.25f, 0.5f},       // Mix: the top
    {7, 0.0625f, 0.64f},    // Gamma: 0.5^(1/0.25), 0.8^(1/0.5)
    {8, 0.25f, 1.f},        // Difference
    {9, 0.625f, 0.8f},      // Screen: 1 - 0.75 x 0.5
    {10, 0.25f, 0.8f},      // Overlay, B >= 0.5: 1 - 2 x 0.5 x 0.75
    {11, 2.f / 3.f, 0.8f},  // Color dodge: 0.5 / 0.75
    {12, -1.f, 0.8f},       // Color burn: 1 - 0.5 / 0.25 (unclamped)
    {13, -0.25f, 0.3f},     // Linear burn
};

TEST_F(Maps, MixOperationsFollowTheirFormulas) {
    auto* mix = make<MixTex>(mixTexClassDesc());
    // The two layers differ in colour and in alpha, so an operation that swapped them or used a
    // colour where an alpha belongs would give other numbers. For Subtract, 0.5 - 0.25 = 0.25 and
    // 0.8 - 0.5 = 0.3.
    ConstMap top(AColor(0.25f, 0.25f, 0.25f, 0.5f)), base(AColor(0.5f, 0.5f, 0.5f, 0.8f));
    mix->SetSubTexmap(0, &top);
    mix->SetSubTexmap(1, &base);
    BridgeContext sc;
    for (const MixCase& c : MIX_CASES) {
        mix->paramBlock()->SetValue(MixTexPb::mixOperation, 0, c.operation);
        // Update narrows the interval it is given, so each pass starts from FOREVER. It must also
        // follow SetValue, because evaluation works on the values Update took from the parameter
        // block.
        Interval valid = FOREVER;
        mix->Update(0, valid);
        expectColor(mix->EvalColor(sc), c.colour, c.colour, c.colour, c.alpha, "operation " + std::to_string(c.operation));
        // The mono value of a grey result is the grey itself, so the colour column serves here
        // too.
        EXPECT_NEAR(mix->EvalMono(sc), c.colour, 1e-5f);
    }
    // Overlay below 0.5: 2 T B.
    base.color = AColor(0.3f, 0.3f, 0.3f, 1.f);
    // The base is now 0.3, below the 0.5 where overlay changes its formula: 2 x 0.25 x 0.3 = 0.15.
    // The other branch would give 1 - 2 x 0.75 x 0.7 = -0.05.
    mix->paramBlock()->SetValue(MixTexPb::mixOperation, 0, 10);
    Interval valid = FOREVER;
    mix->Update(0, valid);
    expectColor(mix->EvalColor(sc), 0.15f, 0.15f, 0.15f, 1.f, "overlay, dark base");
    // Both inputs live on the stack, so they are unlinked before the mix map is deleted.
    mix->SetSubTexmap(0, nullptr);
    mix->SetSubTexmap(1, nullptr);
    mix->DeleteThis();
}

TEST_F(Maps, MixLayersAmountAndMixMap) {
    auto* mix = make<MixTex>(mixTexClassDesc());
    IParamBlock2* pb = mix->paramBlock();
    BridgeContext sc;
    Interval valid = FOREVER;
    // Defaults: Add of white over black, amount 1.
    mix->Update(0, valid);
    // White added to black is white, so this one result covers the default operation, both default
    // colours and the default amount.
    expectColor(mix->EvalColor(sc), 1.f, 1.f, 1.f, 1.f, "defaults");
    // Mix at 0.25: 0.75 base + 0.25 top.
    pb->SetValue(MixTexPb::mixOperation, 0, 6);
    pb->SetValue(MixTexPb::colorBottom, 0, Color(0.4f, 0.8f, 0.f));
    pb->SetValue(MixTexPb::mixAmount, 0, 0.25f);
    mix->Update(0, valid);
    // Per channel: 0.75 x 0.4 + 0.25 = 0.55, 0.75 x 0.8 + 0.25 = 0.85 and 0.75 x 0 + 0.25 = 0.25.
    expectColor(mix->EvalColor(sc), 0.55f, 0.85f, 0.25f, 1.f, "mix 0.25");
    // Contrast 1 on top lowers it by 0.1; the multiplier scales the base first.
    pb->SetValue(MixTexPb::mixAmount, 0, 1.f);
    pb->SetValue(MixTexPb::offsetTop, 0, 1.f);
    mix->Update(0, valid);
    // At amount 1 the base has no weight, so 0.9 is the white top after its contrast alone.
    expectColor(mix->EvalColor(sc), 0.9f, 0.9f, 0.9f, 1.f, "top contrast");
    pb->SetValue(MixTexPb::offsetTop, 0, 0.f);
    pb->SetValue(MixTexPb::scaleBottom, 0, 2.f);
    // Amount 0 leaves only the base, which isolates its multiplier: 2 x (0.4, 0.8, 0) = (0.8, 1.6,
    // 0), with the green above 1 kept as it is.
    pb->SetValue(MixTexPb::mixAmount, 0, 0.f);
    mix->Update(0, valid);
    expectColor(mix->EvalColor(sc), 0.8f, 1.6f, 0.f, 1.f, "scaled base");
    // A mix map above 1 extrapolates beyond the top.
    ConstMap amount;
    amount.setMono(1.5f);
    // The amount parameter is still 0 here, so the result below also shows that a mix map takes
    // the place of the amount and isn't multiplied by it.
    mix->SetSubTexmap(2, &amount);
    pb->SetValue(MixTexPb::scaleBottom, 0, 1.f);
    mix->Update(0, valid);
    // -0.5 x base + 1.5 x white top.
    expectColor(mix->EvalColor(sc), 1.3f, 1.1f, 1.5f, 1.f, "mix map 1.5");
    // The amount map is a local, so its slot is emptied before the mix map is deleted.
    mix->SetSubTexmap(2, nullptr);
    // Slots and their errors.
    EXPECT_EQ(mix->NumSubTexmaps(), 3);
    EXPECT_EQ(narrow(mix->GetSubTexmapSlotName(2)), "Mix");
    EXPECT_THROW(mix->GetSubTexmap(3), Exception);
    mix->DeleteThis();
}

TEST_F(Maps, MixDivideStaysFiniteAndGammaIsANumberAtAlphaZero) {
    // Operations 3 and 7 divide by the top or by its alpha, so zero, tiny and negative tops are
    // crossed with bases on both sides of zero. blend is static, so no map or context is needed.
    for (int op : {3, 7}) {
        for (float top : {0.f, -0.5f, 1e-9f}) {
            for (float ab : {0.f, 0.5f, 1.f}) {
                for (float b : {0.f, 0.5f, 2.f, -1.f}) {
                    Color r;
                    float ar = 0.f;
                    // The top's alpha is 0 throughout, which makes the alpha calculation meet the
                    // same division by zero as the colour.
                    ASSERT_TRUE(MixTex::blend(op, Color(top, top, top), 0.f, Color(b, b, b), ab, r, ar));
                    // Divide is bounded; Gamma is B^(1/T) as it comes, infinities included.
                    const bool ok = op == 3 ? std::isfinite(r.r) && std::isfinite(ar) : !std::isnan(r.r) && !std::isnan(ar);
                    EXPECT_TRUE(ok) << "op " << op << " top " << top << " base " << b << " alpha " << ab;
                }
            }
        }
    }
    // The limits: a transparent top leaves a covered base covered and nothing uncovered.
    Color r;
    float ar = 0.f;
    MixTex::blend(3, Color(0.f, 0.f, 0.f), 0.f, Color(0.5f, 0.5f, 0.5f), 0.5f, r, ar);
    EXPECT_EQ(ar, 1.f);
    // 250 is 0.5 / 0.002: a zero top yields a large finite colour here, while the alpha is capped
    // at 1.
    EXPECT_FLOAT_EQ(r.r, 250.f);
    MixTex::blend(3, Color(0.f, 0.f, 0.f), 0.f, Color(0.5f, 0.5f, 0.5f), 0.f, r, ar);
    // An uncovered base gives 0 / 0 in the alpha, which must come out as 0 and not as NaN.
    EXPECT_EQ(ar, 0.f);
    MixTex::blend(7, Color(0.f, 0.f, 0.f), 0.f, Color(0.5f, 0.5f, 0.5f), 0.5f, r, ar);
    // The exponent 1 / 0 is infinite, and 0.5 raised to infinity tends to 0, for the colour as for
    // the alpha.
    EXPECT_EQ(r.r, 0.f);
    EXPECT_EQ(ar, 0.f);
    MixTex::blend(7, Color(1.f, 1.f, 1.f), 1.f, Color(-0.5f, 1.f, 1.f), 1.f, r, ar);
    EXPECT_FLOAT_EQ(r.r, -0.5f); // exponent 1 keeps every base
    // A negative base: B^(1/T) where that is a number, 0 where it is not.
    const struct {
        // Base, top and wanted result. The exponent is 1 / t, so t = 0.5 squares the base:
        // (-0.5)^2 = 0.25.
        float b, t, want;
    } negative[] = {{-0.5f, 0.5f, 0.25f}, {-0.5f, 1.f / 3.f, -0.125f}, {-2.f, -1.f, -0.5f}, {-0.5f, 0.3f, 0.f}, {-0.5f, 2.f, 0.f}};
    // A negative base has a real power only for whole exponents. 1 / (1/3) rounds to 3 in float
    // and gives -0.125; t = 0.3 gives 3.33 and t = 2 gives 0.5, both of which would be NaN and are
    // wanted as 0.
    for (const auto& n : negative) {
        MixTex::blend(7, Color(n.t, n.t, n.t), 1.f, Color(n.b, n.b, n.b), 1.f, r, ar);
        EXPECT_NEAR(r.r, n.want, 1e-5f) << n.b << " ^ (1 / " << n.t << ")";
    }
    // A zero top raises to infinity: above 1 the result is infinite, as the operation says.
    MixTex::blend(7, Color(0.f, 0.f, 0.f), 1.f, Color(2.f, 1.f, 0.5f), 1.f, r, ar);
    // With an infinite exponent the three channels cover the three outcomes: 2 grows to infinity,
    // 1 stays 1 and 0.5 falls to 0.
    EXPECT_TRUE(std::isinf(r.r));
    EXPECT_EQ(r.g, 1.f);
    EXPECT_EQ(r.b, 0.f);
    // A negative top inverts: B^(1/T), for colours and alphas alike.
    MixTex::blend(7, Color(-0.5f, -1.f, -0.25f), -0.5f, Color(0.5f, 0.5f, 2.f), 0.5f, r, ar);
    // The exponents are -2, -1 and -4: 0.5^-2 = 4, 0.5^-1 = 2 and 2^-4 = 1/16. The alpha is 0.5^-2
    // = 4 as well, so Gamma doesn't cap its alpha at 1 as Divide does.
    EXPECT_FLOAT_EQ(r.r, 4.f);
    EXPECT_FLOAT_EQ(r.g, 2.f);
    EXPECT_FLOAT_EQ(r.b, 1.f / 16.f);
    EXPECT_FLOAT_EQ(ar, 4.f);
    // The operations run from 0 to 13, and blend reports the first number past them by returning
    // false. EvalColor relies on such a refusal to fall back to the base, which the next test
    // covers.
    EXPECT_FALSE(MixTex::blend(14, Color(), 1.f, Color(), 1.f, r, ar));
}

TEST_F(Maps, AnUnknownMixOperationShowsTheBaseAndIsReported) {
    auto* mix = make<MixTex>(mixTexClassDesc());
    mix->paramBlock()->SetValue(MixTexPb::colorBottom, 0, Color(0.2f, 0.3f, 0.4f));
    Interval valid = FOREVER;
    mix->Update(0, valid);
    // Written to the member after Update, because another Update would take the operation from the
    // parameter block again.
    mix->operation = 14; // as a damaged file leaves it
    BridgeContext sc(Kind::SURFACE);
    expectColor(mix->EvalColor(sc), 0.2f, 0.3f, 0.4f, 1.f, "unknown operation");
    // One evaluation leaves exactly one fault in the context, and it has to contain the map's
    // class name so that the user can find the culprit.
    ASSERT_EQ(sc.faults.size(), 1u);
    EXPECT_NE(sc.faults[0].find("NuvelaMixTex"), std::string::npos);
    mix->DeleteThis();
}

TEST_F(Maps, BakedViewportSamplesPixelLeftEdgesAndRowCentres) {
    auto* mix = make<MixTex>(mixTexClassDesc());
    // A map answering its coordinates: red = u, green = v.
    class UvMap : public ConstMap {
    public:
        AColor EvalColor(ShadeContext& sc) override {
            // Reads map channel 1, so the baked picture directly shows the coordinates at which
            // the bake evaluated each pixel.
            const Point3 p = sc.UVW(1);
            return AColor(p.x, p.y, 0.f, 1.f);
        }
    } uv;
    // Operation 6 at the default amount of 1 returns the top alone, so the coordinate colours
    // reach the bitmap unmixed.
    mix->paramBlock()->SetValue(MixTexPb::mixOperation, 0, 6);
    mix->SetSubTexmap(0, &uv);
    // A 4 x 4 image keeps the sample positions a quarter apart, far beyond the tolerance of one
    // level in 255.
    host::RecordingTexHandleMaker maker(4);
    const DWORD_PTR handle = mix->GetActiveTexHandle(0, maker);
    ASSERT_NE(handle, 0u);
    const auto* dib = reinterpret_cast<const BITMAPINFO*>(handle);
    ASSERT_EQ(dib->bmiHeader.biWidth, 4);
    // The pixels follow the header directly. Skipping sizeof(BITMAPINFO) would be one pixel too
    // far, because that struct already includes one RGBQUAD.
    const auto* px = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const char*>(dib) + sizeof(BITMAPINFOHEADER));
    // Columns are sampled at col / 4, their left edge, but rows at their centre: the top row is 1
    // - 0.5 / 4 = 0.875.
    const float us[4] = {0.f, 0.25f, 0.5f, 0.75f};
    const float vs[4] = {0.875f, 0.625f, 0.375f, 0.125f}; // image rows, top first
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            const RGBQUAD& q = px[(3 - row) * 4 + col]; // the DIB starts at the bottom row
            // 8 bits a channel in the viewport; a pixel centre would be 32 levels off.
            EXPECT_NEAR(q.rgbRed, us[col] * 255.f, 1.f) << row << "," << col;
            EXPECT_NEAR(q.rgbGreen, vs[row] * 255.f, 1.f) << row << "," << col;
        }
    }
    EXPECT_EQ(maker.made, 1);
    // Switching the display off must release the texture the map kept from the handle request
    // above.
    mix->ActivateTexDisplay(FALSE);
    EXPECT_FALSE(mix->viewport.held());
    mix->SetSubTexmap(0, nullptr);
    mix->DeleteThis();
}

// ---- output -------------------------------------------------------------------------------

TEST_F(Maps, OutputPassesItsInputWithAlphaOneAndCanUndoColourMapping) {
    auto* out = make<OutputTex>(outputTexClassDesc());
    Interval valid = FOREVER;
    // The default context stands for another renderer; the other two give the map a renderer
    // context of a given kind.
    BridgeContext plain, surface(Kind::SURFACE), background(Kind::BACKGROUND);
    out->Update(0, valid);
    // Without an input the map is transparent black, alpha included; the alpha of 1 in the later
    // checks appears only once something is connected.
    expectColor(out->EvalColor(plain), 0.f, 0.f, 0.f, 0.f, "no input");
    EXPECT_EQ(out->EvalMono(plain), 0.f);

    ConstMap input(AColor(0.1f, 0.2f, 0.3f, 0.5f));
    input.perturb = Point3(0.f, 1.f, 0.f);
    out->SetSubTexmap(0, &input);
    out->Update(0, valid);
    for (BridgeContext* sc : {&plain, &surface, &background}) {
        // The input's alpha is 0.5, so the expected 1 shows that the map replaces it.
        expectColor(out->EvalColor(*sc), 0.1f, 0.2f, 0.3f, 1.f, "affected by colour mapping");
    }
    // The input's bump vector goes through unchanged, so putting this map in between doesn't lose
    // the relief.
    EXPECT_EQ(out->EvalNormalPerturb(plain).y, 1.f);

    // Not affected: every renderer context (surface and background alike) inverts the
    // mapping; the viewport and other renderers leave the colour as it is.
    out->paramBlock()->SetValue(OutputTexPb::affectedByColorMapping, 0, 0);
    out->Update(0, valid);
    expectColor(out->EvalColor(plain), 0.1f, 0.2f, 0.3f, 1.f, "other renderer");
    // Undoing the colour mapping doubles the colour in these test contexts: (0.1, 0.2, 0.3)
    // becomes (0.2, 0.4, 0.6). The alpha takes no part in it.
    expectColor(out->EvalColor(surface), 0.2f, 0.4f, 0.6f, 1.f, "surface");
    expectColor(out->EvalColor(background), 0.2f, 0.4f, 0.6f, 1.f, "background");
    // The mono value goes through the same inversion: the mean of 0.2, 0.4 and 0.6 is 0.4, against
    // 0.2 without it.
    EXPECT_NEAR(out->EvalMono(surface), 0.4f, 1e-6f);
    EXPECT_NEAR(out->EvalMono(plain), 0.2f, 1e-6f);
    BakeContext bake;
    expectColor(out->EvalColor(bake), 0.1f, 0.2f, 0.3f, 1.f, "viewport");
    EXPECT_THROW(out->SetSubTexmap(1, &input), Exception);
    out->SetSubTexmap(0, nullptr);
    out->DeleteThis();
}

// ---- front/back ---------------------------------------------------------------------------

TEST_F(Maps, FrontBackChoosesTheSideOfRendererSurfaceHitsOnly) {
    auto* fb = make<FrontBackTex>(frontBackTexClassDesc());
    Interval valid = FOREVER;
    fb->Update(0, valid);
    struct Case {
        const char* name;
        Kind kind;
        bool backface;
        bool back;
    };
    // The last two rows set the backface flag and still expect the front, so the flag counts only
    // for surface and light contexts.
    const Case cases[] = {
        {"front hit", Kind::SURFACE, false, false},
        {"back hit", Kind::SURFACE, true, true},
        {"light at a back hit", Kind::LIGHT, true, true},
        {"background", Kind::BACKGROUND, true, false},
        {"other renderer", Kind::NONE, true, false},
    };
    for (const Case& c : cases) {
        BridgeContext sc(c.kind);
        sc.core.backface = c.backface;
        if (c.back) {
            expectColor(fb->EvalColor(sc), 0.3f, 0.7f, 0.3f, 1.f, c.name);
            // Mono is the mean of the channels: (0.3 + 0.7 + 0.3) / 3. The front colour has the
            // same mean, so only the colour check tells the sides apart.
            EXPECT_NEAR(fb->EvalMono(sc), 1.3f / 3.f, 1e-6f) << c.name;
        } else {
            expectColor(fb->EvalColor(sc), 0.7f, 0.3f, 0.3f, 1.f, c.name);
        }
    }
    BakeContext bake;
    expectColor(fb->EvalColor(bake), 0.7f, 0.3f, 0.3f, 1.f, "viewport bake");

    // Maps, and a front map switched off.
    ConstMap front(AColor(1.f, 1.f, 0.f, 0.5f)), back(AColor(0.f, 0.f, 1.f, 1.f));
    fb->SetSubTexmap(0, &front);
    fb->SetSubTexmap(1, &back);
    fb->Update(0, valid);
    BridgeContext frontHit(Kind::SURFACE), backHit(Kind::SURFACE);
    backHit.core.backface = true;
    // A connected map replaces the side's colour and brings its own alpha, here 0.5, whereas the
    // plain colours are opaque.
    expectColor(fb->EvalColor(frontHit), 1.f, 1.f, 0.f, 0.5f, "front map");
    expectColor(fb->EvalColor(backHit), 0.f, 0.f, 1.f, 1.f, "back map");
    // The front map stays connected; the switch alone makes the map return to its front colour.
    fb->paramBlock()->SetValue(FrontBackTexPb::texmapOnFront, 0, 0);
    fb->Update(0, valid);
    expectColor(fb->EvalColor(frontHit), 0.7f, 0.3f, 0.3f, 1.f, "front map off");
    // Maps off in the context: opaque black.
    backHit.doMaps = FALSE;
    // The back map is still connected and switched on, so the black comes from the context's flag
    // and takes precedence over both sides.
    expectColor(fb->EvalColor(backHit), 0.f, 0.f, 0.f, 1.f, "maps off");
    EXPECT_EQ(fb->EvalMono(backHit), 0.f);
    fb->SetSubTexmap(0, nullptr);
    fb->SetSubTexmap(1, nullptr);
    fb->DeleteThis();
}

// ---- solid --------------------------------------------------------------------------------

TEST_F(Maps, SolidColourInItsThreeMethods) {
    auto* solid = make<SolidTex>(solidTexClassDesc());
    IParamBlock2* pb = solid->paramBlock();
    BridgeContext sc;
    Interval valid = FOREVER;
    pb->SetValue(SolidTexPb::color, 0, Color(0.2f, 0.4f, 0.6f));
    pb->SetValue(SolidTexPb::multiplier, 0, 2.f);
    pb->SetValue(SolidTexPb::a, 0, 0.5f);
    solid->Update(0, valid);
    // The multiplier scales the colour only, 2 x 0.6 = 1.2 without a clamp, while the alpha stays
    // at 0.5.
    expectColor(solid->EvalColor(sc), 0.4f, 0.8f, 1.2f, 0.5f, "colour x 2, alpha 0.5");
    EXPECT_NEAR(solid->EvalMono(sc), 0.8f, 1e-6f);

    // Method 1 reads colorHdr in place of color. The alpha parameter is untouched since the first
    // step, which is why 0.5 is expected again.
    pb->SetValue(SolidTexPb::method, 0, 1);
    pb->SetValue(SolidTexPb::colorHdr, 0, Point3(-1.f, 2.f, 0.5f));
    pb->SetValue(SolidTexPb::multiplier, 0, 1.f);
    solid->Update(0, valid);
    expectColor(solid->EvalColor(sc), -1.f, 2.f, 0.5f, 0.5f, "HDR unclamped");

    // Kelvin: the largest component is 1 before the multiplier; the temperature sets the hue.
    pb->SetValue(SolidTexPb::method, 0, 2);
    for (float kelvin : {1000.f, 6500.f, 50000.f}) {
        pb->SetValue(SolidTexPb::temperature, 0, kelvin);
        solid->Update(0, valid);
        const AColor c = solid->EvalColor(sc);
        // The multiplier was set back to 1 above, so the largest channel must be exactly the
        // normalised one, at both ends of the range as well as in the middle.
        EXPECT_NEAR(std::max({c.r, c.g, c.b}), 1.f, 1e-6f) << kelvin;
    }
    // 6500 K is nearly white (the daylight white point).
    EXPECT_GT(std::min({SolidTex::kelvinColor(6500.f).r, SolidTex::kelvinColor(6500.f).g, SolidTex::kelvinColor(6500.f).b}), 0.9f);
    // Below white the red channel is the full one and blue the weakest; above it blue is full and
    // red the weakest. The order of the channels is checked rather than exact values.
    const Color warm = SolidTex::kelvinColor(2000.f), cold = SolidTex::kelvinColor(20000.f);
    EXPECT_EQ(warm.r, 1.f);
    EXPECT_LT(warm.b, warm.g);
    EXPECT_EQ(cold.b, 1.f);
    EXPECT_LT(cold.r, cold.g);
    // A solid colour has no map slots, so even index 0 is an error and not a null answer.
    EXPECT_THROW(solid->GetSubTexmap(0), Exception);
    solid->DeleteThis();
}

// ---- normal map ---------------------------------------------------------------------------

TEST_F(Maps, NormalMapTexelsTiltTheNormal) {
    // T, B and N are the X, Y and Z axes here, so the expected components can be read straight off
    // the texel: 2c - 1 per channel, red along T, green against B and blue along the normal.
    const Point3 n(0.f, 0.f, 1.f), t(1.f, 0.f, 0.f), b(0.f, 1.f, 0.f);
    struct Case {
        const char* name;
        Color texel;
        float multiplier;
        Point3 expected;
    };
    // The texel (1, 0.5, 1) decodes to (1, 0, 1), whose normalised components are sqrt(0.5) each.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"flat", Color(0.5f, 0.5f, 1.f), 1.f, Point3(0.f, 0.f, 0.f)},
        {"towards T", Color(1.f, 0.5f, 0.5f), 1.f, Point3(1.f, 0.f, -1.f)},
        {"towards -B", Color(0.5f, 1.f, 0.5f), 1.f, Point3(0.f, -1.f, -1.f)},
        {"half towards T", Color(1.f, 0.5f, 1.f), 1.f, Point3(h, 0.f, h - 1.f)},
        {"doubled", Color(1.f, 0.5f, 1.f), 2.f, Point3(2.f * h, 0.f, 2.f * (h - 1.f))},
        {"none", Color(1.f, 0.5f, 0.5f), 0.f, Point3(0.f, 0.f, 0.f)},
        {"inverted", Color(1.f, 0.5f, 0.5f), -1.f, Point3(-1.f, 0.f, 1.f)},
    };
    for (const Case& c : cases) {
        // The result is the change to the normal, not the new normal: the decoded direction is
        // normalised, n is subtracted and the difference is multiplied. For "towards T" that is
        // (1, 0, 0) - (0, 0, 1) = (1, 0, -1), and a multiplier of -1 reverses it.
        const Point3 p = NormalTex::perturbation(n, t, b, c.texel, c.multiplier);
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.name;
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f) << c.name;
    }
}

TEST_F(Maps, NormalMapUndoesTheInputGammaAndReadsTheContextsBasis) {
    auto* normal = make<NormalTex>(normalTexClassDesc());
    BridgeContext sc;
    Interval valid = FOREVER;
    normal->Update(0, valid);
    // With an empty slot the colour is transparent black and the perturbation zero, so the surface
    // keeps its normal.
    expectColor(normal->EvalColor(sc), 0.f, 0.f, 0.f, 0.f, "no normal map");
    EXPECT_EQ(normal->EvalNormalPerturb(sc).x, 0.f);

    ConstMap texels(AColor(0.5f, 0.5f, 1.f, 1.f));
    normal->SetSubTexmap(0, &texels);
    // The gamma manager is global to the process, so its state is saved here and put back at the
    // end; otherwise later tests would run with gamma 2.2.
    const BOOL wasEnabled = gammaMgr.IsEnabled();
    const float wasGamma = gammaMgr.GetFileInGamma();
    // Gamma off: the flat texel leaves the normal.
    gammaMgr.Enable(FALSE);
    // The gamma setting is read during Update, so a change to the manager has no effect on the map
    // until the next one.
    normal->Update(0, valid);
    const Point3 flat = normal->EvalNormalPerturb(sc);
    EXPECT_NEAR(flat.x, 0.f, 1e-6f);
    EXPECT_NEAR(flat.z, 0.f, 1e-6f);
    // Gamma 2.2: 0.5 is read as 0.5^(1/2.2) first; the basis comes from the context.
    gammaMgr.Enable(TRUE);
    gammaMgr.SetFileInGamma(2.2f);
    texels.color = AColor(0.5f, 0.5f, 0.5f, 1.f);
    normal->Update(0, valid);
    EXPECT_NEAR(normal->gammaExponent, 1.f / 2.2f, 1e-6f);
    // The basis is turned by 90 degrees, T to +Y and B to -X, so a map that used the world axes
    // instead of the context's would give a different sign in X.
    sc.tangent = Point3(0.f, 1.f, 0.f);
    sc.bitangent = Point3(-1.f, 0.f, 0.f);
    // The decoded component once the gamma is undone: 0.5^(1/2.2) is about 0.73, so c is about
    // 0.46. Without that step the texel would decode to 0 in all three channels.
    const float c = 2.f * std::pow(0.5f, 1.f / 2.2f) - 1.f;
    // perturbation decodes its texel with 2c - 1, so c is encoded again as c x 0.5 + 0.5 to arrive
    // there unchanged.
    const Point3 expected = NormalTex::perturbation(Point3(0.f, 0.f, 1.f), sc.tangent, sc.bitangent, Color(c * 0.5f + 0.5f, c * 0.5f + 0.5f, c * 0.5f + 0.5f), 1.f);
    const Point3 got = normal->EvalNormalPerturb(sc);
    EXPECT_NEAR(got.x, expected.x, 1e-5f);
    EXPECT_NEAR(got.y, expected.y, 1e-5f);
    EXPECT_NEAR(got.z, expected.z, 1e-5f);
    // x T - y B with x = y = c: along (0, c, 0) - (-c, 0, 0), i.e. +X and +Y alike.
    EXPECT_GT(got.x, 0.f);
    EXPECT_NEAR(got.x, got.y, 1e-6f);
    // Both settings are restored after checks that are not fatal, so a failed comparison above
    // still reaches these lines.
    gammaMgr.Enable(wasEnabled);
    gammaMgr.SetFileInGamma(wasGamma);
    EXPECT_THROW(normal->GetSubTexmap(1), Exception);
    normal->SetSubTexmap(0, nullptr);
    normal->DeleteThis();
}

// ---- ray switch ---------------------------------------------------------------------------

TEST_F(Maps, RaySwitchAnswersTheSlotOfTheRay) {
    auto* rs = make<RaySwitchTex>(raySwitchTexClassDesc());
    IParamBlock2* pb = rs->paramBlock();
    // Base and refraction answer with colours, reflection with a map, and direct keeps its
    // default, so the cases cover both kinds of source.
    pb->SetValue(RaySwitchTexPb::baseColor, 0, Color(0.1f, 0.1f, 0.1f));
    pb->SetValue(RaySwitchTexPb::refractColor, 0, Color(0.3f, 0.3f, 0.3f));
    ConstMap reflect(AColor(0.f, 1.f, 0.f, 0.5f));
    rs->SetSubTexmap(1, &reflect);
    Interval valid = FOREVER;
    rs->Update(0, valid);
    struct Case {
        Kind kind;
        RayType ray;
        AColor expected;
    };
    // The direct row expects the default black. The last two rows carry a reflection ray but get
    // the base colour, because only surface and light contexts let the ray type choose a slot.
    const Case cases[] = {
        {Kind::SURFACE, RAY_OTHER, AColor(0.1f, 0.1f, 0.1f, 1.f)},
        {Kind::SURFACE, RAY_REFLECT, AColor(0.f, 1.f, 0.f, 0.5f)},
        {Kind::SURFACE, RAY_REFRACT, AColor(0.3f, 0.3f, 0.3f, 1.f)},
        {Kind::SURFACE, RAY_DIRECT, AColor(0.f, 0.f, 0.f, 1.f)},
        {Kind::LIGHT, RAY_REFLECT, AColor(0.f, 1.f, 0.f, 0.5f)},
        {Kind::BACKGROUND, RAY_REFLECT, AColor(0.1f, 0.1f, 0.1f, 1.f)},
        {Kind::NONE, RAY_REFLECT, AColor(0.1f, 0.1f, 0.1f, 1.f)},
    };
    for (const Case& c : cases) {
        BridgeContext sc(c.kind);
        sc.core.rayType = c.ray;
        const std::string what = "kind " + std::to_string(static_cast<int>(c.kind)) + " ray " + std::to_string(c.ray);
        expectColor(rs->EvalColor(sc), c.expected.r, c.expected.g, c.expected.b, c.expected.a, what);
    }
    // One map in all four slots is updated once per update.
    for (int i = 0; i < 4; ++i) {
        // The same map goes into all four slots, which is how a user shares one texture between
        // ray types.
        rs->SetSubTexmap(i, &reflect);
    }
    // The counter is reset after linking, so only the Update that follows is counted; one update
    // per slot would give 4.
    reflect.updates = 0;
    rs->Update(0, valid);
    EXPECT_EQ(reflect.updates, 1);
    EXPECT_EQ(narrow(rs->GetSubTexmapSlotName(3)), "Direct override");
    // An index past the last slot gives null here, unlike the mix, output, solid and normal maps,
    // which throw.
    EXPECT_EQ(rs->GetSubTexmap(4), nullptr);
    for (int i = 0; i < 4; ++i) {
        rs->SetSubTexmap(i, nullptr);
    }
    rs->DeleteThis();
}

// ---- what every map answers the host ------------------------------------------------------

struct HostAnswers {
    // A function rather than a descriptor object, so the table holds no descriptor itself and the
    // test obtains it when it reaches the row.
    ClassDescCommon& (*descriptor)();
    int subMaps;
    // Output meaningful at every point (else the host's rule over the sub-maps).
    bool meaningful;
    // Shows a viewport texture of its own.
    bool texDisplay;
};

const HostAnswers HOST_ANSWERS[] = {
    {.descriptor = aoTexClassDesc, .subMaps = 3, .meaningful = false, .texDisplay = false},
    {.descriptor = fractalTexClassDesc, .subMaps = 0, .meaningful = false, .texDisplay = true},
    {.descriptor = wireTexClassDesc, .subMaps = 0, .meaningful = true, .texDisplay = false},
    {.descriptor = solidTexClassDesc, .subMaps = 0, .meaningful = true, .texDisplay = false},
    {.descriptor = mixTexClassDesc, .subMaps = 3, .meaningful = false, .texDisplay = true},
    {.descriptor = outputTexClassDesc, .subMaps = 1, .meaningful = true, .texDisplay = true},
    {.descriptor = frontBackTexClassDesc, .subMaps = 2, .meaningful = true, .texDisplay = false},
    {.descriptor = normalTexClassDesc, .subMaps = 1, .meaningful = true, .texDisplay = true},
    {.descriptor = raySwitchTexClassDesc, .subMaps = 4, .meaningful = true, .texDisplay = false},
    {.descriptor = vizTexClassDesc, .subMaps = 0, .meaningful = false, .texDisplay = false},
    {.descriptor = colorMapperTexClassDesc, .subMaps = 1, .meaningful = false, .texDisplay = true},
};

TEST_F(Maps, EveryMapAnswersTheHostsCommonQueries) {
    BridgeContext sc;
    for (const HostAnswers& c : HOST_ANSWERS) {
        auto* map = static_cast<Texmap*>(c.descriptor().Create(FALSE));
        const std::string what = narrow(c.descriptor().ClassName());
        ASSERT_NE(map, nullptr) << what;
        EXPECT_EQ(map->ClassID(), c.descriptor().ClassID()) << what;
        // Only the fractal map has a secondary dialog to take; the template stops for the others.
        if (&c.descriptor() == &fractalTexClassDesc()) {
            // The fractal map declines a null dialog by returning FALSE, so it is kept out of the
            // branch that expects an exception.
            EXPECT_EQ(map->SetDlgThing(nullptr), FALSE) << what;
        } else {
            // Written out rather than with EXPECT_THROW, because the message and the code of the
            // exception are checked too. Returning normally is recorded as a failure, and the loop
            // goes on.
            try {
                map->SetDlgThing(nullptr);
                ADD_FAILURE() << what << ": SetDlgThing did not stop";
            } catch (const Exception& e) {
                EXPECT_EQ(narrow(e.getMessage().toWide()), "STOP@PluginTemplate(96)") << what;
                EXPECT_EQ(e.getCode(), 123) << what;
            }
        }
        EXPECT_EQ(map->NumSubTexmaps(), c.subMaps) << what;
        EXPECT_EQ(map->IsLocalOutputMeaningful(sc), c.meaningful) << what;
        // These maps are fresh and have nothing connected, so the overall answer can only repeat
        // the local one; the mix with a solid input below shows where the two part.
        EXPECT_EQ(map->IsOutputMeaningful(sc), c.meaningful) << what;
        EXPECT_EQ(map->SupportTexDisplay(), c.texDisplay ? TRUE : FALSE) << what;
        map->DeleteThis();
    }
    // Without its own output a map's output means something where a sub-map's does.
    auto* mix = make<MixTex>(mixTexClassDesc());
    auto* solid = make<SolidTex>(solidTexClassDesc());
    // A solid colour is meaningful everywhere, so linking it turns the overall answer to true
    // while the mix's own local answer stays false.
    mix->SetSubTexmap(0, solid);
    EXPECT_FALSE(mix->IsLocalOutputMeaningful(sc));
    EXPECT_TRUE(mix->IsOutputMeaningful(sc));
    mix->SetSubTexmap(0, nullptr);
    mix->DeleteThis();
}

// The maps over one input: one slot, STOP at each map's own lines for any other index (the
// colour mapper takes every index as its input), and the viewport texture kept and released.
TEST_F(Maps, SingleInputMapsHoldOneSlotAndTheirViewportTexture) {
    struct Row {
        ClassDescCommon& (*descriptor)();
        // The exact text the slot must show; for the colour mapper the same text is expected at
        // index 3.
        const char* slotName;
        // Null: no index is checked.
        const char* getStop = nullptr;
        const char* setStop = nullptr;
        const char* nameStop = nullptr;
    };
    const Row rows[] = {
        {.descriptor = outputTexClassDesc,
         .slotName = "Input",
         .getStop = "STOP@OutputTex/OutputTex(75)",
         .setStop = "STOP@OutputTex/OutputTex(85)",
         .nameStop = "STOP@OutputTex/OutputTex(95)"},
        {.descriptor = normalTexClassDesc,
         .slotName = "Normal map",
         .getStop = "STOP@NormalTex/NormalTex(91)",
         .setStop = "STOP@NormalTex/NormalTex(101)",
         .nameStop = "STOP@NormalTex/NormalTex(111)"},
        {.descriptor = colorMapperTexClassDesc, .slotName = "Color mapping source"},
    };
    // The viewport member isn't reachable through Texmap, so the concrete type is tried in turn.
    // The last cast is to a reference and throws for a type that is none of the three, so a new
    // row needs a branch here.
    const auto viewportHeld = [](Texmap* m) {
        if (auto* o = dynamic_cast<OutputTex*>(m)) return o->viewport.held();
        if (auto* n = dynamic_cast<NormalTex*>(m)) return n->viewport.held();
        return dynamic_cast<ColorMapperTex&>(*m).viewport.held();
    };
    // Returns the message of the exception, or an empty text if the call returned normally, which
    // then fails the comparison with the expected STOP text.
    const auto stopOf = [](auto call) -> std::string {
        try {
            call();
        } catch (const Exception& e) {
            return e.getMessage().toNarrow();
        }
        return "";
    };
    ConstMap input(AColor(0.5f, 0.5f, 0.5f, 1.f));
    for (const Row& c : rows) {
        auto* map = static_cast<Texmap*>(c.descriptor().Create(FALSE));
        const std::string what = narrow(c.descriptor().ClassName());
        EXPECT_EQ(map->NumSubTexmaps(), 1) << what;
        EXPECT_EQ(narrow(map->GetSubTexmapSlotName(0)), c.slotName) << what;
        map->SetSubTexmap(0, &input);
        EXPECT_EQ(map->GetSubTexmap(0), &input) << what;
        if (c.getStop) {
            // Reading, setting and naming a slot are checked one by one, since each has its own
            // STOP text. The setter gets -1, so the range is tested below zero as well as above.
            EXPECT_EQ(stopOf([&] { map->GetSubTexmap(1); }), c.getStop) << what;
            EXPECT_EQ(stopOf([&] { map->SetSubTexmap(-1, &input); }), c.setStop) << what;
            EXPECT_EQ(stopOf([&] { map->GetSubTexmapSlotName(1); }), c.nameStop) << what;
        } else {
            // The colour mapper ignores the index, so slot 3 gives the same input and the same
            // name as slot 0.
            EXPECT_EQ(map->GetSubTexmap(3), &input) << what;
            EXPECT_EQ(narrow(map->GetSubTexmapSlotName(3)), c.slotName) << what;
        }
        // The output and normal maps bake themselves; the colour mapper shows its input's own
        // image, which this input has not.
        const bool baked = c.getStop != nullptr;
        host::RecordingTexHandleMaker maker(4);
        map->ActivateTexDisplay(TRUE);
        // A second request must neither fail nor drop the texture that the first one left in
        // place.
        for (int request = 0; request < 2; ++request) {
            EXPECT_EQ(map->GetActiveTexHandle(0, maker) != 0u, baked) << what;
            EXPECT_EQ(viewportHeld(map), baked) << what;
        }
        // Each of the two requests makes a new handle for a map that bakes itself, hence 2; the
        // colour mapper never asks the maker for one with this input.
        EXPECT_EQ(maker.made, baked ? 2 : 0) << what;
        map->ActivateTexDisplay(FALSE);
        // Switching off has to clear the material flag as well as release the texture; a flag left
        // set would tell the host that the map is still shown.
        EXPECT_FALSE(map->TestMtlFlag(MTL_TEX_DISPLAY_ENABLED)) << what;
        EXPECT_FALSE(viewportHeld(map)) << what;
        // The input is shared by all rows and lives on the stack, so it is taken out before this
        // map is deleted and the next one uses it.
        map->SetSubTexmap(0, nullptr);
        EXPECT_EQ(map->GetSubTexmap(0), nullptr) << what;
        map->DeleteThis();
    }
}

} // namespace
} // namespace utilstest
