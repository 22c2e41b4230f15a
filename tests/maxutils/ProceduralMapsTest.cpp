// Fractal, colour-mapper, visualisation, wire and ambient-occlusion maps: their values, edits
// and settings; and every map through scene files and JSON scenes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "DialogLayout.h"
#include "HostDialogs.h"
#include "JsonScene.h"
#include "Maps/MapsPb.h"
#include "MapsTestSupport.h"
#include "NativeMtl.h"
#include "ParamMap2.h"
#include "base/Exception.h"

namespace utilstest {
namespace {

using namespace Nuvela;
using Kind = MapContextKind;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class ProceduralMaps : public LinkedMaps {};

// ---- fractal ------------------------------------------------------------------------------

float fractalAt(const FractalParams& p, float u, float v) {
    // The start value -1 lies outside the 0 to 1 range of results, so a call that succeeds without
    // writing its output stands out in the comparison.
    float x = -1.f;
    EXPECT_TRUE(fractalValue(p, u, v, x));
    return x;
}

// The Julia orbit of z0 = 0 under c, in double precision: k / n for the first k at which
// |z|^2 reaches 4, else 1.
float juliaReference(double cr, double ci, int n) {
    // Works in double so that it can serve as a reference for the float code. The real part goes
    // through r because the imaginary part still needs the old one. An orbit that leaves at the
    // first step has k = 0 and answers 0.
    double zr = 0.0, zi = 0.0;
    for (int k = 0; k < n; ++k) {
        const double r = zr * zr - zi * zi + cr;
        zi = 2.0 * zr * zi + ci;
        zr = r;
        if (zr * zr + zi * zi >= 4.0) {
            return static_cast<float>(k) / static_cast<float>(n);
        }
    }
    return 1.f;
}

TEST_F(ProceduralMaps, FractalValuesAtKnownPoints) {
    // The defaults are the Mandelbrot type, power 2 and 100 iterations. The unit square maps to c
    // from -2 to 2 on both axes, so u = 0.625 becomes 4 * 0.625 - 2 = 0.5.
    FractalParams mandelbrot;
    EXPECT_EQ(fractalAt(mandelbrot, 0.5f, 0.5f), 1.f); // c = 0, main cardioid
    EXPECT_EQ(fractalAt(mandelbrot, 0.25f, 0.5f), 1.f); // c = -1, period-2 bulb
    EXPECT_EQ(fractalAt(mandelbrot, 0.f, 0.f), 0.f);    // c = (-2, -2) escapes at once
    // c = 0.5 (u = 0.625): 0.5, 0.75, 1.0625, 1.6289, 3.1533 (|z|^2 >= 4 at the fifth step).
    EXPECT_FLOAT_EQ(fractalAt(mandelbrot, 0.625f, 0.5f), 4.f / 100.f);

    // Negative powers never escape: every point answers 1.
    FractalParams negative;
    negative.power = -1.f;
    // The flag, not the power, selects the squared path, and nothing derives it here; in the map,
    // Update does that. Both fields must therefore be set together.
    negative.powerTwo = false;
    for (float u : {0.f, 0.3f, 0.9f}) {
        EXPECT_EQ(fractalAt(negative, u, 1.f - u), 1.f) << u;
    }
    // The general path agrees with the squared one away from the shortcut regions.
    FractalParams general;
    general.power = 2.f;
    general.powerTwo = false;
    EXPECT_FLOAT_EQ(fractalAt(general, 0.625f, 0.5f), 4.f / 100.f);
    EXPECT_EQ(fractalAt(general, 0.5f, 0.5f), 1.f);

    FractalParams julia;
    julia.type = 2;
    // Float and double orbits may cross the limit one step apart, so the tolerance is one step of
    // 100 plus a little for rounding.
    EXPECT_NEAR(fractalAt(julia, 0.5f, 0.5f), juliaReference(-0.74543, -0.11301, 100), 0.0100001f);
    // The corner starts the orbit at (-2, -2), whose squared length 8 is already past the limit.
    EXPECT_EQ(fractalAt(julia, 0.f, 0.f), 0.f);

    FractalParams box;
    box.type = 1;
    EXPECT_EQ(fractalAt(box, 0.5f, 0.5f), 1.f); // c = 0 stays at 0
    // Counts escapes along one row at v = 0.35, with u from 0.05 to 0.95. Only that some points
    // escape is required; which ones is left open.
    int escaped = 0;
    for (int i = 0; i < 10; ++i) {
        escaped += fractalAt(box, 0.05f + 0.1f * i, 0.35f) < 1.f ? 1 : 0;
    }
    EXPECT_GT(escaped, 0); // points off the set escape

    // One iteration: every value is 0 or 1.
    for (int type = 0; type < 3; ++type) {
        // With n = 1 the quotient k / n can only be 0 / 1, and an orbit that stays gives 1, so
        // each type is checked along a diagonal for any value in between.
        FractalParams one;
        one.type = type;
        one.iterations = 1;
        for (int i = 0; i <= 10; ++i) {
            const float x = fractalAt(one, i / 10.f, 1.f - i / 10.f);
            EXPECT_TRUE(x == 0.f || x == 1.f) << type << " " << i;
        }
    }
    FractalParams unknown;
    unknown.type = 3;
    float x = 0.f;
    // An unknown type is refused through the return value, which the map turns into a fault or an
    // exception further on.
    EXPECT_FALSE(fractalValue(unknown, 0.5f, 0.5f, x));
}

TEST_F(ProceduralMaps, FractalMapThroughItsCoordinateGenerator) {
    auto* fractal = make<FractalTex>(fractalTexClassDesc());
    ASSERT_NE(fractal->GetTheUVGen(), nullptr);
    IParamBlock2* pb = fractal->paramBlock();
    Interval valid = FOREVER;
    // The power-2 shortcut holds within 0.001 of 2.
    pb->SetValue(FractalTexPb::formulaPower, 0, 2.0005f);
    fractal->Update(0, valid);
    EXPECT_TRUE(fractal->params.powerTwo);
    pb->SetValue(FractalTexPb::formulaPower, 0, 2.002f);
    fractal->Update(0, valid);
    EXPECT_FALSE(fractal->params.powerTwo);
    pb->SetValue(FractalTexPb::formulaPower, 0, 2.f);
    fractal->Update(0, valid);

    BridgeContext sc(Kind::SURFACE);
    // These are the same points as in the direct value test, so the map must pass the coordinates
    // through its generator unchanged: 1 at the centre and 4 / 100 at u = 0.625.
    sc.uvw = Point3(0.5f, 0.5f, 0.f);
    const AColor inside = fractal->EvalColor(sc);
    EXPECT_EQ(inside.r, 1.f);
    EXPECT_EQ(inside.a, 1.f);
    sc.uvw = Point3(0.625f, 0.5f, 0.f);
    EXPECT_FLOAT_EQ(fractal->EvalMono(sc), 0.04f);
    // With maps switched off in the context the answer is black but still opaque. The switch is
    // restored because the fault check below needs a real evaluation.
    sc.doMaps = FALSE;
    EXPECT_EQ(fractal->EvalColor(sc).r, 0.f);
    EXPECT_EQ(fractal->EvalColor(sc).a, 1.f);
    EXPECT_EQ(fractal->EvalMono(sc), 0.f);
    sc.doMaps = TRUE;

    // An unknown type (a damaged file) answers black and is reported.
    fractal->params.type = 7;
    EXPECT_EQ(fractal->EvalMono(sc), 0.f);
    // Fatal on a wrong count because the next line reads the first entry. The evaluation reports a
    // fault and carries on, while the sampler called directly throws.
    ASSERT_EQ(sc.faults.size(), 1u);
    EXPECT_NE(sc.faults[0].find("NuvelaFractal2D"), std::string::npos);
    EXPECT_THROW(fractal->sampler.Sample(sc, 0.f, 0.f), Exception);

    // The viewport image samples pixel left edges and row centres.
    host::RecordingTexHandleMaker maker(4);
    Interval v = FOREVER;
    // The type is still 7 at this point, yet fractalAt below expects a known one, so making the
    // image has to reload the settings from the parameter block first.
    BITMAPINFO* dib = fractal->GetVPDisplayDIB(0, maker, v);
    ASSERT_NE(dib, nullptr);
    // The pixels follow the header directly, with no colour table in between.
    const auto* px = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const char*>(dib) + sizeof(BITMAPINFOHEADER));
    // Columns sample at col / 4. Rows count from the top and sample at 1 - (row + 0.5) / 4, so the
    // first row is at 0.875.
    const float us[4] = {0.f, 0.25f, 0.5f, 0.75f};
    const float vs[4] = {0.875f, 0.625f, 0.375f, 0.125f};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // The bitmap is stored bottom row first, so image row 0 is found at index 3 * 4. One
            // step of tolerance covers the conversion to bytes.
            EXPECT_NEAR(px[(3 - row) * 4 + col].rgbRed, fractalAt(fractal->params, us[col], vs[row]) * 255.f, 1.f)
                << row << "," << col;
        }
    }
    // The caller owns the bitmap and releases it with free, not delete.
    std::free(dib);
    fractal->DeleteThis();
}

// ---- colour mapper ------------------------------------------------------------------------

// The fractal map's material-editor dialog: its own rollout, then its coordinate generator's
// "Coordinates" as a secondary dialog; the dialog moved to another fractal map (the editor's
// SetThing) takes the generator dialog along through the map's SetDlgThing.
TEST_F(ProceduralMaps, FractalMapDialogShowsItsCoordinatesAndMovesThemToAnotherMap) {
    auto* a = make<FractalTex>(fractalTexClassDesc());
    auto* b = make<FractalTex>(fractalTexClassDesc());
    auto* uvA = dynamic_cast<StdUVGen*>(a->GetTheUVGen());
    auto* uvB = dynamic_cast<StdUVGen*>(b->GetTheUVGen());
    ASSERT_TRUE(uvA && uvB);
    // Different tilings tell the two generators apart: a spinner that shows 2 belongs to the first
    // map and one that shows 5 to the second.
    uvA->SetUScl(2.f, 0);
    uvB->SetUScl(5.f, 0);
    // Remembers what was already open, so that the loop below collects only the rollouts this
    // dialog adds.
    const std::vector<IParamMap2*> before = host::openParamMaps();
    Texmap* holder = a;
    auto* dlg = dynamic_cast<IAutoMParamDlg*>(holder->CreateParamDlg(host::materialEditor(), nullptr));
    ASSERT_NE(dlg, nullptr);
    std::vector<std::wstring> titles;
    HWND coordinates = nullptr;
    for (IParamMap2* m : host::openParamMaps()) {
        if (std::find(before.begin(), before.end(), m) != before.end()) continue;
        titles.push_back(m->title());
        if (m->title() == L"Coordinates") coordinates = m->GetHWnd();
    }
    EXPECT_EQ(titles, std::vector<std::wstring>({L"Nuvela Fractal Map", L"Coordinates"}));
    // Only secondary dialogs are counted here: two rollouts are open, but the map's own one
    // belongs to the main dialog.
    ASSERT_EQ(dlg->NumDlgs(), 1);
    ParamDlg* uvDlg = dlg->GetDlg(0);
    EXPECT_EQ(uvDlg->GetThing(), uvA);
    ASSERT_NE(coordinates, nullptr);
    // In this rollout a spinner's id is that of its edit field plus one; the channel spinner below
    // is found the same way.
    const int tilingU = host::kUTilingEdit + 1;
    EXPECT_FLOAT_EQ(GetISpinner(GetDlgItem(coordinates, tilingU))->GetFVal(), 2.f);
    // The rollout edits the generator: tiling, mirroring, the channel.
    ASSERT_TRUE(host::dragSpinner(coordinates, tilingU, 3.f));
    ASSERT_TRUE(host::clickButton(coordinates, host::kVMirrorCheck));
    ASSERT_TRUE(host::dragSpinner(coordinates, host::kChannelEdit + 1, 2.f));
    EXPECT_FLOAT_EQ(uvA->GetUScl(0), 3.f);
    // The tiling value is a set of bits, so the mirror bit is masked out instead of comparing the
    // whole value.
    EXPECT_EQ(uvA->GetTextureTiling() & V_MIRROR, V_MIRROR);
    EXPECT_EQ(uvA->GetMapChannel(), 2);
    // Only the remembered generator dialog is taken.
    EXPECT_EQ(b->SetDlgThing(dlg), FALSE);
    EXPECT_EQ(uvDlg->GetThing(), uvA);
    dlg->SetThing(b);
    EXPECT_EQ(dlg->GetThing(), b);
    EXPECT_EQ(uvDlg->GetThing(), uvB);
    // The window handle is the one found before the move: the rollout is kept and refilled, not
    // closed and opened again.
    EXPECT_FLOAT_EQ(GetISpinner(GetDlgItem(coordinates, tilingU))->GetFVal(), 5.f);
    ASSERT_TRUE(host::dragSpinner(coordinates, tilingU, 7.f));
    EXPECT_FLOAT_EQ(uvB->GetUScl(0), 7.f);
    // The first generator keeps the 3 set earlier, which shows that the edit reached only the
    // second one.
    EXPECT_FLOAT_EQ(uvA->GetUScl(0), 3.f);
    // Deleting the main dialog must close the generator's rollout with it. The maps are deleted
    // only at the end, when no dialog refers to them.
    dlg->DeleteThis();
    for (IParamMap2* m : host::openParamMaps()) EXPECT_NE(m->title(), L"Coordinates");
    // In an environment slot the generator maps by the view direction.
    a->InitSlotType(MAPSLOT_ENVIRON);
    EXPECT_EQ(uvA->GetParamBlock(0)->GetInt(host::kMappingType), 1);
    a->InitSlotType(MAPSLOT_TEXTURE);
    EXPECT_EQ(uvA->GetParamBlock(0)->GetInt(host::kMappingType), 0);
    a->DeleteThis();
    b->DeleteThis();
}

TEST_F(ProceduralMaps, ColourMapperGradient) {
    auto* mapper = make<ColorMapperTex>(colorMapperTexClassDesc());
    IParamBlock2* pb = mapper->paramBlock();
    ASSERT_EQ(pb->Count(ColorMapperTexPb::points), 2);
    BridgeContext sc;
    Interval valid = FOREVER;
    mapper->Update(0, valid);
    EXPECT_EQ(mapper->EvalColor(sc).r, 1.f); // red without an input
    EXPECT_EQ(mapper->EvalColor(sc).g, 0.f);

    ConstMap input;
    // The map has a single slot, so even index 5 stores into it and index 0 reads it back.
    mapper->SetSubTexmap(5, &input); // every index is the input
    EXPECT_EQ(mapper->GetSubTexmap(0), &input);
    mapper->Update(0, valid);
    struct Case {
        float brightness;
        Color expected;
    };
    // A grey input makes its brightness equal to the case's number, so the expected colour can be
    // read straight off the gradient. Alpha stays 1 throughout.
    auto check = [&](const Case& c, const char* what) {
        input.color = AColor(c.brightness, c.brightness, c.brightness, 1.f);
        const AColor got = mapper->EvalColor(sc);
        EXPECT_NEAR(got.r, c.expected.r, 1e-5f) << what << " at " << c.brightness;
        EXPECT_NEAR(got.g, c.expected.g, 1e-5f) << what << " at " << c.brightness;
        EXPECT_NEAR(got.b, c.expected.b, 1e-5f) << what << " at " << c.brightness;
        EXPECT_EQ(got.a, 1.f);
    };
    // Brightness outside 0 to 1 takes the colour of the nearer end.
    for (const Case& c : {Case {0.f, Color(0.f, 0.f, 0.f)}, Case {0.3f, Color(0.3f, 0.3f, 0.3f)},
                          Case {1.5f, Color(1.f, 1.f, 1.f)}, Case {-1.f, Color(0.f, 0.f, 0.f)}}) {
        check(c, "default gradient");
    }
    // A red marker at 0.5.
    mapper->appendPoint(0.5f, Color(1.f, 0.f, 0.f), 0);
    for (const Case& c : {Case {0.25f, Color(0.5f, 0.f, 0.f)}, Case {0.75f, Color(1.f, 0.5f, 0.5f)},
                          Case {0.5f, Color(1.f, 0.f, 0.f)}}) {
        check(c, "red marker");
    }
    // Two markers at one position: that brightness takes the one sorted last.
    mapper->appendPoint(0.5f, Color(0.f, 0.f, 1.f), 0);
    check(Case {0.5f, Color(0.f, 0.f, 1.f)}, "equal positions");
    // Edits outside the table are ignored.
    mapper->deletePoint(9, 0);
    mapper->recolorPoint(-1, Color(), 0);
    mapper->movePoint(4, 0.2f, 0);
    EXPECT_EQ(pb->Count(ColorMapperTexPb::points), 4);

    // An emptied table (from a script) reads as the default gradient.
    pb->SetCount(ColorMapperTexPb::points, 0);
    mapper->Update(0, valid);
    check(Case {0.3f, Color(0.3f, 0.3f, 0.3f)}, "empty table");
    mapper->Reset();
    EXPECT_EQ(pb->Count(ColorMapperTexPb::points), 2);
    EXPECT_EQ(mapper->EvalNormalPerturb(sc).x, 1.f);
    // The input lives on the stack, so it is detached before the mapper is deleted and before it
    // goes out of scope itself.
    mapper->SetSubTexmap(0, nullptr);
    mapper->DeleteThis();
}

TEST_F(ProceduralMaps, GradientMarkerHitTest) {
    // Each record holds a colour, a position and the index of its table entry. The index 7 is
    // deliberately not the record's place in the list, to show that the hit test answers with the
    // table index.
    const std::vector<GradientRecord> gradient = {{Color(), 0.f, 0}, {Color(), 0.5f, 7}, {Color(), 1.f, 1}};
    struct Case {
        int x, y, expected;
    };
    // Window 100 x 50: the marker at 0.5 spans x 46..54 and y 38..49.
    const Case cases[] = {{46, 38, 7}, {54, 49, 7}, {45, 45, -1}, {55, 45, -1}, {50, 37, -1}, {50, 50, -1},
                          {-4, 45, 0}, {4, 45, 0}, {5, 45, -1},  {96, 40, 1},  {104, 40, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(gradientMarkerAt(gradient, c.x, c.y, 100, 50), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(ProceduralMaps, GradientWindowEdits) {
    auto* mapper = make<ColorMapperTex>(colorMapperTexClassDesc());
    IParamBlock2* pb = mapper->paramBlock();
    Interval valid = FOREVER;
    mapper->Update(0, valid);
    const TimeValue dialogTime = 0;
    // The editor gets the time by address, so the variable must live as long as the editor does.
    GradientEditor editor(*mapper, &dialogTime, 100, 50);
    // Reads the table in storage order, not sorted by position: x, y and z are the colour and w is
    // the position. An added marker stays entry 2 wherever it is moved.
    auto entry = [&](int k) { return pb->GetPoint4(ColorMapperTexPb::points, 0, k); };

    // A click on an empty spot adds a marker with the colour shown there.
    editor.leftDown(30, 10);
    editor.leftUp(30, 10, nullptr, nullptr);
    ASSERT_EQ(pb->Count(ColorMapperTexPb::points), 3);
    EXPECT_NEAR(entry(2).w, 0.3f, 1e-6f);
    EXPECT_NEAR(entry(2).x, 0.3f, 1e-6f);
    // Dragging it (its marker spans x 26..34) moves it; the sorted gradient follows.
    editor.leftDown(28, 45);
    EXPECT_EQ(editor.dragged(), 2);
    editor.mouseMove(70, 45, true);
    editor.leftUp(70, 45, nullptr, nullptr);
    EXPECT_NEAR(entry(2).w, 0.7f, 1e-6f);
    EXPECT_NEAR(entry(2).x, 0.3f, 1e-6f);
    // Sorted, the positions are 0, 0.7 and 1, so the moved entry 2 stands in the middle of the
    // gradient.
    EXPECT_EQ(mapper->gradient[1].index, 2);
    // The first two markers are neither dragged nor deleted.
    editor.leftDown(0, 45);
    EXPECT_EQ(editor.dragged(), -1);
    editor.mouseMove(50, 45, true);
    editor.leftUp(50, 45, nullptr, nullptr);
    editor.rightDown(0, 45);
    editor.rightDown(99, 45);
    EXPECT_EQ(pb->Count(ColorMapperTexPb::points), 3);
    EXPECT_EQ(entry(0).w, 0.f);
    // A click without moving on a marker recolours it through the colour dialog.
    auto chooseRed = [](void*, Color& c) {
        c = Color(1.f, 0.f, 0.f);
        return true;
    };
    editor.leftDown(99, 45);
    editor.leftUp(99, 45, chooseRed, nullptr);
    EXPECT_EQ(entry(1).x, 1.f);
    EXPECT_EQ(entry(1).y, 0.f);
    // Recolouring writes only the colour part of the entry; its position must survive.
    EXPECT_EQ(entry(1).w, 1.f);
    // A cancelled dialog changes nothing.
    auto cancel = [](void*, Color&) { return false; };
    editor.leftDown(70, 45);
    editor.leftUp(70, 45, cancel, nullptr);
    EXPECT_NEAR(entry(2).x, 0.3f, 1e-6f);
    // A right click deletes a later marker.
    editor.rightDown(70, 45);
    EXPECT_EQ(pb->Count(ColorMapperTexPb::points), 2);
    mapper->DeleteThis();
}

TEST_F(ProceduralMaps, GradientWindowOpensWithTheRolloutAndEditsByMouse) {
    auto* mapper = make<ColorMapperTex>(colorMapperTexClassDesc());
    Interval valid = FOREVER;
    mapper->Update(0, valid);
    Texmap* holder = mapper;
    auto* dlg = dynamic_cast<IAutoMParamDlg*>(holder->CreateParamDlg(host::materialEditor(), nullptr));
    ASSERT_NE(dlg, nullptr);
    HWND rollout = dlg->GetMap(0)->GetHWnd();
    ASSERT_NE(rollout, nullptr);
    // The window the rollout owns.
    HWND window = nullptr;
    for (const auto& child : rollout->children) {
        if (child->text == L"Gradient control") window = child.get();
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    // A click without moving at (90, 20) of the 300-pixel window adds a marker at 0.3.
    SendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(90, 20));
    SendMessage(window, WM_LBUTTONUP, 0, MAKELPARAM(90, 20));
    ASSERT_EQ(mapper->paramBlock()->Count(ColorMapperTexPb::points), 3);
    EXPECT_NEAR(mapper->paramBlock()->GetPoint4(ColorMapperTexPb::points, 0, 2).w, 0.3f, 1e-6f);
    // A right click on it (its marker spans x 86..94 at the bottom 12 rows) deletes it.
    SendMessage(window, WM_RBUTTONDOWN, 0, MAKELPARAM(88, 145));
    EXPECT_EQ(mapper->paramBlock()->Count(ColorMapperTexPb::points), 2);
    // Edits work at the time the dialog saw last, not the one it opened at: at frame 10 a
    // recolour under animation keys entry 1 there.
    GetCOREInterface()->SetTime(1600);
    SendMessage(rollout, WM_PAINT, 0, 0);
    // Animation is on only around the click, and it and the time are put back at once, because
    // both are host-wide and would affect later tests.
    AnimateOn();
    // The answer has to be waiting before the button is released, since that is when the colour
    // dialog is asked.
    host::queueColorChoice(RGB(0, 255, 0));
    // The last marker's centre is at x = 300, so it spans from 296 and the pixel 297 hits it.
    SendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(297, 145));
    SendMessage(window, WM_LBUTTONUP, 0, MAKELPARAM(297, 145));
    AnimateOff();
    GetCOREInterface()->SetTime(0);
    IParamBlock2* pb = mapper->paramBlock();
    // Two keys are expected: one at time 0 that holds the old white, and the new one at 1600.
    // Without the first, the recolour would also change the colour at time 0.
    ASSERT_EQ(pb->NumKeys(ColorMapperTexPb::points, 1), 2);
    EXPECT_EQ(pb->GetKeyTime(ColorMapperTexPb::points, 1, 1), 1600);
    EXPECT_EQ(pb->GetPoint4(ColorMapperTexPb::points, 1600, 1).x, 0.f); // green at frame 10
    EXPECT_EQ(pb->GetPoint4(ColorMapperTexPb::points, 0, 1).x, 1.f);    // still white at 0
    host::clearColorChoices();
    dlg->DeleteThis();
    // The window belongs to the rollout, so it must disappear together with the dialog.
    EXPECT_FALSE(IsWindow(window));
    mapper->DeleteThis();
}

// The texts a rollout window shows (captions of its static controls).
std::vector<std::wstring> staticTexts(HWND rollout) {
    std::vector<std::wstring> texts;
    for (const auto& child : rollout->children)
        if (child->kind == host::ControlKind::Static) texts.push_back(child->text);
    return texts;
}

TEST_F(ProceduralMaps, MapRolloutsShowTheirOwnTexts) {
    // The lists name only the texts that must be present; a rollout may show others as well
    // without failing.
    const struct {
        ClassDescCommon* cd;
        std::vector<std::wstring> texts;
    } cases[] = {
        {&normalTexClassDesc(),
         {L"WARNING: Do NOT change input texture gamma to 1.0. Use default option (\"Use system default gamma\").", L"Input image:",
          L"Strength mult:"}},
        {&raySwitchTexClassDesc(), {L"Global illumination:", L"Reflect:", L"Refract:", L"Direct visibility:"}},
        {&colorMapperTexClassDesc(), {L"Experimental unstable stuff!", L"Input map:", L"Interpolation type:", L"Apply preset:"}},
        {&vizTexClassDesc(), {L"Mode:", L"Mostly just debugging stuff"}},
    };
    for (const auto& c : cases) {
        auto* map = static_cast<Texmap*>(c.cd->Create(FALSE));
        auto* dlg = dynamic_cast<IAutoMParamDlg*>(map->CreateParamDlg(host::materialEditor(), nullptr));
        ASSERT_NE(dlg, nullptr) << c.cd->ClassName();
        HWND rollout = dlg->GetMap(0)->GetHWnd();
        ASSERT_NE(rollout, nullptr);
        const std::vector<std::wstring> shown = staticTexts(rollout);
        // The text is narrowed character by character for the failure message, which works because
        // the expected texts are plain ASCII.
        for (const std::wstring& text : c.texts)
            EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << c.cd->ClassName() << ": " << std::string(text.begin(), text.end());
        // The dialog goes before the map it edits.
        dlg->DeleteThis();
        map->DeleteThis();
    }
}

// The wire map's rollout: the base colour on top, below it two frames side by side, the edges'
// controls in the left one and the vertices' in the right one.
TEST_F(ProceduralMaps, WireMapRolloutHasAFrameForEdgesAndOneForVertices) {
    auto* map = static_cast<Texmap*>(wireTexClassDesc().Create(FALSE));
    auto* dlg = dynamic_cast<IAutoMParamDlg*>(map->CreateParamDlg(host::materialEditor(), nullptr));
    ASSERT_NE(dlg, nullptr);
    const auto layout = host::dialogLayout(dlg->GetMap(0)->GetHWnd());
    ASSERT_NE(layout, nullptr);
    std::vector<host::DluRect> frames;
    for (const host::DialogItem& item : layout->items)
        if (item.role == host::ItemRole::GroupBox) frames.push_back(item.rect);
    ASSERT_EQ(frames.size(), 2u);
    // The frames are told apart by their position, not by their order in the dialog layout.
    const host::DluRect left = frames[0].x < frames[1].x ? frames[0] : frames[1];
    const host::DluRect right = frames[0].x < frames[1].x ? frames[1] : frames[0];
    EXPECT_EQ(left.y, right.y);
    EXPECT_LE(left.x + left.w, right.x) << "the frames stand side by side";
    // A control is inside when all four of its edges are; touching the frame's border is allowed.
    const auto inside = [](const host::DluRect& frame, const host::DluRect& r) {
        return r.x >= frame.x && r.y >= frame.y && r.x + r.w <= frame.x + frame.w && r.y + r.h <= frame.y + frame.h;
    };
    constexpr int BASE = 5960;
    // The ids of the two groups are interleaved, so belonging to a frame can't be told from the
    // number and is checked by position.
    const int edges[] = {5961, 5963, 5964, 5965, 5967, 5968, 5969, 5970, 5975}; // colour, radios, "All edges", widths, "Edges"
    const int vertices[] = {5962, 5966, 5971, 5972, 5973, 5974};              // colour, "Vertices", widths
    for (int id : edges) {
        ASSERT_NE(layout->control(id), nullptr) << id;
        EXPECT_TRUE(inside(left, layout->control(id)->rect)) << id;
    }
    for (int id : vertices) {
        ASSERT_NE(layout->control(id), nullptr) << id;
        EXPECT_TRUE(inside(right, layout->control(id)->rect)) << id;
    }
    ASSERT_NE(layout->control(BASE), nullptr);
    // Both frames start at the same height, as checked above, so comparing with the left one is
    // enough for both.
    EXPECT_LE(layout->control(BASE)->rect.y + layout->control(BASE)->rect.h, left.y) << "the base colour stands above";
    dlg->DeleteThis();
    map->DeleteThis();
}

// The solid map's HDR colour has a spinner per component: each shows its own component and
// turning one changes that component alone.
TEST_F(ProceduralMaps, SolidMapHdrSpinnersShowAndSetTheirComponent) {
    constexpr int R_SPIN = 5991, G_SPIN = 5993, B_SPIN = 5995;
    auto* map = static_cast<Texmap*>(solidTexClassDesc().Create(FALSE));
    IParamBlock2* pb = map->GetParamBlock(0);
    // Method 1 selects the HDR colour. The three components differ, so a spinner tied to the wrong
    // one is noticed, and the negative one shows that the range isn't cut off at 0.
    pb->SetValue(SolidTexPb::method, 0, 1);
    pb->SetValue(SolidTexPb::colorHdr, 0, Point3(-1.f, 2.f, 0.5f));
    auto* dlg = dynamic_cast<IAutoMParamDlg*>(map->CreateParamDlg(host::materialEditor(), nullptr));
    ASSERT_NE(dlg, nullptr);
    HWND rollout = dlg->GetMap(0)->GetHWnd();
    ASSERT_NE(rollout, nullptr);
    // The spinners are filled by way of window messages, so these have to be delivered before the
    // values are read. The same holds after the colour is changed from outside below.
    host::pumpMessages();
    const auto shown = [&](int spin) { return GetISpinner(GetDlgItem(rollout, spin))->GetFVal(); };
    for (int spin : {R_SPIN, G_SPIN, B_SPIN}) ASSERT_NE(GetDlgItem(rollout, spin), nullptr) << spin;
    EXPECT_FLOAT_EQ(shown(R_SPIN), -1.f);
    EXPECT_FLOAT_EQ(shown(G_SPIN), 2.f);
    EXPECT_FLOAT_EQ(shown(B_SPIN), 0.5f);
    ASSERT_TRUE(host::dragSpinner(rollout, G_SPIN, 3.f));
    // The whole colour is compared, so a drag that reset or clamped one of its neighbours would
    // fail, the -1 included.
    EXPECT_EQ(pb->GetPoint3(SolidTexPb::colorHdr, 0), Point3(-1.f, 3.f, 0.5f));
    ASSERT_TRUE(host::dragSpinner(rollout, B_SPIN, 4.f));
    EXPECT_EQ(pb->GetPoint3(SolidTexPb::colorHdr, 0), Point3(-1.f, 3.f, 4.f));
    pb->SetValue(SolidTexPb::colorHdr, 0, Point3(7.f, 8.f, 9.f));
    host::pumpMessages();
    EXPECT_FLOAT_EQ(shown(R_SPIN), 7.f);
    EXPECT_FLOAT_EQ(shown(B_SPIN), 9.f);
    dlg->DeleteThis();
    map->DeleteThis();
}

// "Apply preset:" is shown as an empty combo with nothing attached: the points stay as they are.
TEST_F(ProceduralMaps, ColourMapperPresetComboIsEmpty) {
    auto* mapper = make<ColorMapperTex>(colorMapperTexClassDesc());
    Texmap* holder = mapper;
    auto* dlg = dynamic_cast<IAutoMParamDlg*>(holder->CreateParamDlg(host::materialEditor(), nullptr));
    ASSERT_NE(dlg, nullptr);
    HWND rollout = dlg->GetMap(0)->GetHWnd();
    HWND combo = GetDlgItem(rollout, COLOR_MAPPER_PRESET_LIST);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->kind, host::ControlKind::ComboBox);
    EXPECT_TRUE(combo->items.empty());
    EXPECT_EQ(mapper->paramBlock()->Count(ColorMapperTexPb::points), 2);
    dlg->DeleteThis();
    mapper->DeleteThis();
}

// ---- visualisation and wire ---------------------------------------------------------------

TEST_F(ProceduralMaps, VisualisationModesOutsideAndInsideTheRenderer) {
    auto* viz = make<VizTex>(vizTexClassDesc());
    Interval valid = FOREVER;
    BridgeContext other, surface(Kind::SURFACE);
    // Both contexts get the same derivatives, so any difference in the result comes only from the
    // kind of context.
    surface.duvw = Point3(-0.5f, 0.25f, 0.f);
    other.duvw = surface.duvw;
    for (int mode : {3, 4}) {
        viz->paramBlock()->SetValue(VizTexPb::mode, 0, mode);
        viz->Update(0, valid);
        EXPECT_EQ(viz->EvalColor(other).r, 0.f) << mode;
        EXPECT_EQ(viz->EvalColor(other).a, 1.f) << mode;
    }
    viz->paramBlock()->SetValue(VizTexPb::mode, 0, 3);
    viz->Update(0, valid);
    // Mode 3 passes the derivatives on with their sign, without shifting or clamping them: -0.5
    // stays -0.5.
    EXPECT_EQ(viz->EvalColor(surface).r, -0.5f);
    EXPECT_EQ(viz->EvalColor(surface).g, 0.25f);
    viz->paramBlock()->SetValue(VizTexPb::mode, 0, 4);
    viz->Update(0, valid);
    // Mode 4 shows the length of the derivative vector in the colour: 0.25 + 0.0625 = 0.3125 under
    // the root.
    const float l = std::sqrt(0.3125f);
    EXPECT_FLOAT_EQ(viz->EvalColor(surface).r, l);
    EXPECT_FLOAT_EQ(viz->EvalColor(surface).b, l);
    EXPECT_EQ(viz->shader.mode, 4);
    // An unknown mode shows black and is reported.
    viz->mode = 9;
    EXPECT_EQ(viz->EvalColor(surface).r, 0.f);
    EXPECT_EQ(surface.faults.size(), 1u);
    // This map has no sub-maps, so even index 0 is out of range and throws.
    EXPECT_THROW(viz->GetSubTexmap(0), Exception);
    viz->DeleteThis();
}

TEST_F(ProceduralMaps, WireSettingsBecomeTheShadersRecord) {
    auto* wire = make<WireTex>(wireTexClassDesc());
    IParamBlock2* pb = wire->paramBlock();
    // A new map shows nothing until its first update.
    EXPECT_FALSE(wire->shader.showEdges || wire->shader.showVertices || wire->shader.allEdges || wire->shader.worldUnits);
    // One row of inputs and the record they should give. Both units are filled in for each width,
    // so reading the wrong one would show up in edgeWidth or vertexWidth.
    struct Case {
        const char* name;
        int method;
        bool edges, vertices;
        float edgePx, edgeWorld, vertexPx, vertexWorld;
        bool showEdges, showVertices;
        float edgeWidth, vertexWidth;
    };
    // The method selects the unit: 0 takes the pixel widths, 1 the world widths. A width of 0
    // hides its element, but only in the unit in use: "zero vertex width" has 0 pixels for the
    // edges and still shows them at 5 world units. Switching the edges off hides them while their
    // width is still passed on.
    const Case cases[] = {
        {.name = "world defaults", .method = 1, .edges = true, .vertices = false, .edgePx = 0.3f, .edgeWorld = 1.f,
         .vertexPx = 0.3f, .vertexWorld = 1.f, .showEdges = true, .showVertices = false, .edgeWidth = 1.f, .vertexWidth = 1.f},
        {.name = "pixels", .method = 0, .edges = true, .vertices = true, .edgePx = 2.f, .edgeWorld = 1.f, .vertexPx = 3.f,
         .vertexWorld = 1.f, .showEdges = true, .showVertices = true, .edgeWidth = 2.f, .vertexWidth = 3.f},
        {.name = "zero edge width", .method = 0, .edges = true, .vertices = true, .edgePx = 0.f, .edgeWorld = 1.f,
         .vertexPx = 3.f, .vertexWorld = 1.f, .showEdges = false, .showVertices = true, .edgeWidth = 0.f, .vertexWidth = 3.f},
        {.name = "zero vertex width", .method = 1, .edges = true, .vertices = true, .edgePx = 0.f, .edgeWorld = 5.f,
         .vertexPx = 3.f, .vertexWorld = 0.f, .showEdges = true, .showVertices = false, .edgeWidth = 5.f, .vertexWidth = 0.f},
        {.name = "edges off", .method = 1, .edges = false, .vertices = true, .edgePx = 1.f, .edgeWorld = 1.f, .vertexPx = 1.f,
         .vertexWorld = 2.f, .showEdges = false, .showVertices = true, .edgeWidth = 1.f, .vertexWidth = 2.f},
    };
    // One map goes through all rows, so each row sets every parameter involved; one left out would
    // keep the value of the row before.
    for (const Case& c : cases) {
        pb->SetValue(WireTexPb::widthMethod, 0, c.method);
        pb->SetValue(WireTexPb::edgesOn, 0, c.edges);
        pb->SetValue(WireTexPb::verticesOn, 0, c.vertices);
        pb->SetValue(WireTexPb::screenWidth, 0, c.edgePx);
        pb->SetValue(WireTexPb::worldWidth, 0, c.edgeWorld);
        pb->SetValue(WireTexPb::verticesScreenScale, 0, c.vertexPx);
        pb->SetValue(WireTexPb::verticesWorldScale, 0, c.vertexWorld);
        Interval valid = FOREVER;
        wire->Update(0, valid);
        EXPECT_EQ(wire->shader.worldUnits, c.method == 1) << c.name;
        EXPECT_EQ(wire->shader.showEdges, c.showEdges) << c.name;
        EXPECT_EQ(wire->shader.showVertices, c.showVertices) << c.name;
        EXPECT_EQ(wire->shader.edgeWidth, c.edgeWidth) << c.name;
        EXPECT_EQ(wire->shader.vertexSize, c.vertexWidth) << c.name;
    }
    // Other renderers and the viewport see the base colour.
    pb->SetValue(WireTexPb::solidColor, 0, Color(0.2f, 0.4f, 0.6f));
    Interval valid = FOREVER;
    wire->Update(0, valid);
    BridgeContext other;
    EXPECT_EQ(wire->EvalColor(other).g, 0.4f);
    EXPECT_EQ(wire->EvalColor(other).a, 1.f);
    EXPECT_NEAR(wire->EvalMono(other), 0.4f, 1e-6f);
    wire->DeleteThis();
}

// ---- ambient occlusion --------------------------------------------------------------------

TEST_F(ProceduralMaps, AmbientOcclusionSettingsAndExcludeModes) {
    // Colour spread and ray directionality become the shader's exponents.
    EXPECT_EQ(AoTex::falloffOf(0.f), 1.f);
    EXPECT_NEAR(AoTex::falloffOf(1.f), 1.f / 21.f, 1e-7f);
    EXPECT_NEAR(AoTex::falloffOf(-1.f), 21.f, 1e-5f);
    EXPECT_NEAR(AoTex::falloffOf(0.5f), 1.f / 6.f, 1e-7f);
    EXPECT_NEAR(AoTex::falloffOf(-0.5f), 20.f / 32.f + 1.f, 1e-6f);
    EXPECT_EQ(AoTex::lobeExponentOf(0.f), 0.f);
    EXPECT_NEAR(AoTex::lobeExponentOf(1.f), 999.f, 1e-3f);

    auto* ao = make<AoTex>(aoTexClassDesc());
    IParamBlock2* pb = ao->paramBlock();
    // A parent with a child, and another node.
    INode* parent = host::createNode(host::create<::Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), L"Parent");
    INode* child = host::createNode(host::create<::Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), L"Child");
    // Only the parent will be listed, so a child found in the exclude set must have been reached
    // through the hierarchy.
    parent->AttachChild(child);
    INode* other = host::createNode(host::create<::Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), L"Other");
    // The list gets its length first, because the value below is written into an entry that must
    // already exist.
    pb->SetCount(AoTexPb::excludeList, 1);
    pb->SetValue(AoTexPb::excludeList, 0, parent, 0);
    // The exclude set knows nodes by their address as a 64-bit number; the step through uintptr_t
    // keeps the conversion valid for any pointer size.
    auto handle = [](INode* n) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(n)); };

    struct Case {
        int mode;
        int shaderMode;
        bool listed; // the exclude set names the parent and its child
    };
    // Modes 0 and 1 both become shader mode 0 and differ only in the set. Mode 1 runs first, so
    // mode 0 has to empty the set that was just filled although the list parameter still names the
    // parent.
    for (const Case& c : {Case {1, 0, true}, Case {0, 0, false}, Case {2, 1, false}, Case {3, 2, false}}) {
        pb->SetValue(AoTexPb::excludeMode, 0, c.mode);
        Interval valid = FOREVER;
        ao->Update(0, valid);
        EXPECT_EQ(ao->shader->excludeMode, c.shaderMode) << c.mode;
        // The set decides only in shader mode 0, so it isn't examined for the other two modes.
        if (c.mode <= 1) {
            EXPECT_EQ(ao->shader->excludeSet->takesPart(handle(parent)), !c.listed) << c.mode;
            EXPECT_EQ(ao->shader->excludeSet->takesPart(handle(child)), !c.listed) << c.mode;
            EXPECT_TRUE(ao->shader->excludeSet->takesPart(handle(other))) << c.mode;
        }
    }
    // Include mode with an empty list: nothing occludes.
    pb->SetCount(AoTexPb::excludeList, 0);
    pb->SetValue(AoTexPb::includeMod, 0, 1);
    pb->SetValue(AoTexPb::excludeMode, 0, 1);
    Interval valid = FOREVER;
    ao->Update(0, valid);
    EXPECT_FALSE(ao->shader->excludeSet->takesPart(handle(other)));

    // Outside the renderer's surface contexts: the unoccluded colour or map, no rays.
    BridgeContext plain, background(Kind::BACKGROUND);
    // Neither context is a surface, so no occlusion is traced. Without a map the unoccluded colour
    // is white; with one in slot 1 its value comes through unchanged.
    EXPECT_EQ(ao->EvalColor(plain).r, 1.f);
    ConstMap open(AColor(0.f, 0.5f, 0.f, 1.f));
    ao->SetSubTexmap(1, &open);
    ao->Update(0, valid);
    EXPECT_EQ(ao->EvalColor(background).g, 0.5f);
    // Sub-map 3 (and -1) is no slot: get, set and name stop with their own lines.
    const auto stopOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const Exception& e) {
            return e.getCode() == 123 ? narrow(e.getMessage().toWide()) : std::string("code ") + std::to_string(e.getCode());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(stopOf([&] { ao->GetSubTexmap(3); }), "STOP@AoTex/AoTex(83)");
    EXPECT_EQ(stopOf([&] { ao->SetSubTexmap(3, &open); }), "STOP@AoTex/AoTex(98)");
    EXPECT_EQ(stopOf([&] { ao->GetSubTexmapSlotName(3); }), "STOP@AoTex/AoTex(111)");
    EXPECT_EQ(stopOf([&] { ao->GetSubTexmap(-1); }), "STOP@AoTex/AoTex(83)");
    // The refused call with index 3 must not have disturbed the valid slot.
    EXPECT_EQ(ao->GetSubTexmap(1), &open);
    EXPECT_EQ(narrow(ao->GetSubTexmapSlotName(2)), "AO Distance");
    // The connected map is on the stack, so it is taken out before the occlusion map is deleted.
    ao->SetSubTexmap(1, nullptr);
    ao->DeleteThis();
}

// ---- scene files --------------------------------------------------------------------------

// The map's UVGen is its reference 1 ("UVGen"), the one its uvGen parameter holds; a JSON
// uvGen and a binary scene file keep it; other sub-anim names stop.
TEST_F(ProceduralMaps, FractalMapHoldsItsCoordinateGeneratorAsReferenceOne) {
    // The generator is written as a nested object under the parameter's name. The tiling of 3
    // differs from the default, so it shows that this very generator was kept and not replaced by
    // a new one.
    const char* json = R"({"scene": {"environment": {"class": "NuvelaFractal2D", "name": "F", "params": {"iterations": 9,
        "uvGen": {"class": "StandardUVGen", "params": {"U_Tiling": 3}}}}}})";
    std::wstring error;
    host::SceneGlobals globals;
    ASSERT_TRUE(host::loadJsonSceneText(json, std::strlen(json), L"f.json", L".", error, nullptr, &globals)) << narrow(error);
    GetCOREInterface()->SetEnvironmentMap(globals.environment);
    // Answers -1 for a missing generator or one of another class, so the comparison fails instead
    // of reading through a null pointer.
    auto tiling = [](UVGen* uv) {
        auto* std = dynamic_cast<StdUVGen*>(uv);
        return std ? std->GetUScl(0) : -1.f;
    };
    // The first pass checks the map built from JSON, then saves, clears and loads the scene, so
    // the second pass checks the loaded copy. The map is fetched anew each time because clearing
    // ends the previous one.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "from JSON" : "from a scene file");
        auto* fractal = dynamic_cast<FractalTex*>(GetCOREInterface()->GetEnvironmentMap());
        ASSERT_NE(fractal, nullptr);
        EXPECT_EQ(fractal->NumRefs(), 2);
        EXPECT_EQ(fractal->NumSubs(), 2);
        UVGen* uv = fractal->GetTheUVGen();
        ASSERT_NE(uv, nullptr);
        // The same generator must be reachable by four ways: the accessor, the reference, the
        // sub-anim and the parameter. They have to agree, or an edit through one would miss the
        // others.
        EXPECT_EQ(fractal->GetReference(1), uv);
        EXPECT_EQ(fractal->SubAnim(1), uv);
        EXPECT_EQ(fractal->paramBlock()->GetReferenceTarget(FractalTexPb::uvGen), uv);
        EXPECT_EQ(fractal->SubAnimName(1), MSTR(L"UVGen"));
        EXPECT_FLOAT_EQ(tiling(uv), 3.f);
        // Two sub-anims exist, 0 and 1, so these are the nearest indices outside on either side.
        for (int i : {2, 0 - 1}) {
            try {
                fractal->SubAnimName(i);
                ADD_FAILURE() << "sub-anim " << i << " named";
            } catch (const Exception& e) {
                EXPECT_EQ(e.getMessage().toNarrow(), "STOP@FractalTex/FractalTex(218)");
            }
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
        host::clearScene();
        ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << narrow(error);
    }
    // Reference 1 set to another generator is the map's generator; a target of another kind
    // leaves the map without one.
    auto* fractal = dynamic_cast<FractalTex*>(GetCOREInterface()->GetEnvironmentMap());
    ASSERT_NE(fractal, nullptr);
    UVGen* other = GetNewDefaultUVGen();
    // Replacing the reference has to update the parameter too, since the parameter is what holds
    // the generator.
    ASSERT_EQ(fractal->ReplaceReference(1, other), REF_SUCCEED);
    EXPECT_EQ(fractal->GetTheUVGen(), other);
    EXPECT_EQ(fractal->paramBlock()->GetReferenceTarget(FractalTexPb::uvGen), other);
    auto* mix = make<MixTex>(mixTexClassDesc());
    // A mix map is a valid reference target but no coordinate generator, so the accessor must
    // answer null and not hand it out under the wrong type.
    fractal->SetReference(1, mix);
    EXPECT_EQ(fractal->GetTheUVGen(), nullptr);
    mix->DeleteThis();
}


// Every map class made by name in a JSON scene, kept through a binary scene file.
TEST_F(ProceduralMaps, EveryMapLoadsFromJsonAndSurvivesSceneFiles) {
    // One tree covers the map classes by nesting: the top branch runs front/back, output, normal,
    // fractal; the bottom one ray switch with occlusion, wire and visualisation; the mix branch
    // colour mapper and solid. Each carries at least one value that is checked again after
    // loading.
    const char* json = R"({
      "scene": {"environment": {"class": "NuvelaMixTex", "name": "Root", "params": {"mixOperation": 9, "mixAmount": 0.5,
        "texmapTop": {"class": "NuvelaFrontBackMap", "params": {"colorBack": [0.1, 0.2, 0.3],
          "frontMap": {"class": "NuvelaMapOutput", "params": {"affectedByColorMapping": false,
            "inputTexmap": {"class": "NuvelaNormalTex", "params": {"multiplier": 2.5,
              "normalMap": {"class": "NuvelaFractal2D", "params": {"fractalType": 2, "iterations": 17}}}}}}}},
        "texmapBottom": {"class": "NuvelaRaySwitchTex", "params": {"reflectColor": [0.4, 0.5, 0.6],
          "baseTex": {"class": "NuvelaAO", "params": {"samplesCount": 7, "excludeMode": 2,
            "texmapOccluded": {"class": "NuvelaWireTex", "params": {"widthMethod": 0, "screenWidth": 2}}}},
          "reflectTex": {"class": "NuvelaVizTex", "params": {"mode": 4}}}},
        "texmapMix": {"class": "NuvelaColorMapper", "params": {"points": [[0, 0, 0, 0], [1, 0, 0, 0.4], [1, 1, 1, 1]],
          "submap": {"class": "NuvelaSolidTex", "params": {"method": 2, "temperature": 3000}}}}}}}
    })";
    std::wstring error;
    host::SceneGlobals globals;
    ASSERT_TRUE(host::loadJsonSceneText(json, std::strlen(json), L"maps.json", L".", error, nullptr, &globals)) << narrow(error);
    ASSERT_NE(globals.environment, nullptr);
    // The environment slot is what puts the tree into the scene, so that saving reaches it and it
    // can be found again after loading.
    GetCOREInterface()->SetEnvironmentMap(globals.environment);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
    // The original is cleared before loading, so the checks below can only see what came out of
    // the bytes.
    host::clearScene();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << narrow(error);

    auto* mix = dynamic_cast<MixTex*>(GetCOREInterface()->GetEnvironmentMap());
    // Each level is reached through its parent's slot, so a missing map must stop the test before
    // the next line uses it.
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->paramBlock()->GetInt(MixTexPb::mixOperation), 9);
    auto* fb = dynamic_cast<FrontBackTex*>(mix->GetSubTexmap(0));
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->paramBlock()->GetColor(FrontBackTexPb::colorBack), Color(0.1f, 0.2f, 0.3f));
    auto* out = dynamic_cast<OutputTex*>(fb->GetSubTexmap(0));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->paramBlock()->GetInt(OutputTexPb::affectedByColorMapping), 0);
    auto* normal = dynamic_cast<NormalTex*>(out->GetSubTexmap(0));
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->paramBlock()->GetFloat(NormalTexPb::multiplier), 2.5f);
    auto* fractal = dynamic_cast<FractalTex*>(normal->GetSubTexmap(0));
    ASSERT_NE(fractal, nullptr);
    EXPECT_EQ(fractal->paramBlock()->GetInt(FractalTexPb::iterations), 17);
    // The JSON names no generator for this fractal, so the one found here is the map's own
    // default, which has to survive the file as well.
    EXPECT_NE(fractal->GetTheUVGen(), nullptr);
    auto* rs = dynamic_cast<RaySwitchTex*>(mix->GetSubTexmap(1));
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->paramBlock()->GetColor(RaySwitchTexPb::reflectColor), Color(0.4f, 0.5f, 0.6f));
    auto* ao = dynamic_cast<AoTex*>(rs->GetSubTexmap(0));
    ASSERT_NE(ao, nullptr);
    EXPECT_EQ(ao->paramBlock()->GetInt(AoTexPb::samplesCount), 7);
    EXPECT_EQ(ao->paramBlock()->GetInt(AoTexPb::excludeMode), 2);
    auto* wire = dynamic_cast<WireTex*>(ao->GetSubTexmap(0));
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->paramBlock()->GetFloat(WireTexPb::screenWidth), 2.f);
    auto* viz = dynamic_cast<VizTex*>(rs->GetSubTexmap(1));
    ASSERT_NE(viz, nullptr);
    EXPECT_EQ(viz->paramBlock()->GetInt(VizTexPb::mode), 4);
    auto* mapper = dynamic_cast<ColorMapperTex*>(mix->GetSubTexmap(2));
    ASSERT_NE(mapper, nullptr);
    ASSERT_EQ(mapper->paramBlock()->Count(ColorMapperTexPb::points), 3);
    // Entry 1 is the marker whose fourth number, its position, was given as 0.4.
    EXPECT_EQ(mapper->paramBlock()->GetPoint4(ColorMapperTexPb::points, 0, 1).w, 0.4f);
    auto* solid = dynamic_cast<SolidTex*>(mapper->GetSubTexmap(0));
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->paramBlock()->GetFloat(SolidTexPb::temperature), 3000.f);

    // The loaded tree evaluates: the colour mapper reads the warm solid colour's brightness.
    Interval valid = FOREVER;
    // Only the root is updated by hand; it has to bring its sub-maps up to date before the
    // evaluation.
    mix->Update(0, valid);
    BridgeContext sc;
    const AColor c = mix->EvalColor(sc);
    // The exact colour isn't pinned down; the check is that no component of the nested evaluation
    // becomes infinite or not a number.
    EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
}

} // namespace
} // namespace utilstest
