// The renderer's published script functions called by name through the host, as scripts and
// 3dsmaxcmd call them, over the loaded plug-in; resume from dumps and from the frame buffer.
#include <cmath>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include "CustomControls.h"
#include "GraphicsWindow.h"
#include "PluginFixture.h"
#include "RendParams.h"
#include "core/NuvelaFp.h"
#include "scene/CameraParams.h"

namespace plugtest {
namespace {

// Sums of the weights and of the weighted red channel (a dump's colours are per-pixel means) of
// an EXR dump; its size.
struct DumpSums {
    double weight = 0, red = 0;
    int width = 0, height = 0;
};
DumpSums sumsOf(const fs::path& path) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    DumpSums s;
    s.width = dw.max.x - dw.min.x + 1;
    s.height = dw.max.y - dw.min.y + 1;
    const size_t n = size_t(s.width) * size_t(s.height);
    std::vector<float> w(n), r(n);
    Imf::FrameBuffer fb;
    const size_t stride = size_t(s.width) * sizeof(float);
    // OpenEXR finds a pixel at base + x * xStride + y * yStride with the file's own coordinates,
    // so the base is moved back by the data window's corner. With a corner at (2, 1) and a width
    // of 16 it moves back 18 floats, and pixel (2, 1) lands on w[0].
    char* wBase = reinterpret_cast<char*>(w.data()) - (dw.min.x + size_t(dw.min.y) * s.width) * sizeof(float);
    char* rBase = reinterpret_cast<char*>(r.data()) - (dw.min.x + size_t(dw.min.y) * s.width) * sizeof(float);
    // Both channels are asked for as 32-bit floats, whatever type the file stores. OpenEXR fills a
    // channel the file lacks with the slice's default of 0, so a dump without weights sums to 0.
    fb.insert("NUVELA_FB_WEIGHTS", Imf::Slice(Imf::FLOAT, wBase, sizeof(float), stride));
    fb.insert("R", Imf::Slice(Imf::FLOAT, rBase, sizeof(float), stride));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    for (size_t i = 0; i < n; ++i) {
        s.weight += w[i];
        // A mean counts by its weight, so red / weight is the mean of the whole image however many
        // passes it holds. Means of 0.2 and 0.4 with weights 1 and 3 give 1.4 / 4 = 0.35.
        s.red += double(r[i]) * w[i];
    }
    return s;
}

// A renderer of another maker.
class OtherRenderer : public Renderer {
public:
    // The class id is what sets this renderer apart. The other members are bare stubs: the test
    // that assigns it expects the script functions to refuse, not to draw with it.
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    int Open(INode*, INode*, ViewParams*, RendParams&, HWND, DefaultLight*, int, RendProgressCallback*) override { return 1; }
    int Render(TimeValue, Bitmap*, FrameRendParams&, HWND, RendProgressCallback*, ViewParams*) override { return 1; }
    void Close(HWND, RendProgressCallback*) override {}
    RendParamDlg* CreateParamDialog(IRendParams*, BOOL) override { return nullptr; }
    void ResetParams() override {}
};

TEST(ScriptChannels, MapToFrameBufferChannelsAndRefuseMissingOnes) {
    // From 2 on, script channel c stands for pass c - 2 and is valid while that is below the pass
    // count. With 3 passes, channel 4 gives pass 2, and channel 5, which would be pass 3, is
    // refused.
    const struct {
        int channel, passCount;
        bool valid;
        int fbChannel;
    } cases[] = {
        {0, 0, true, -1}, {1, 0, true, -2}, // beauty and alpha, also without passes
        {2, 0, false, 0}, {2, 1, true, 0}, {4, 3, true, 2}, {5, 3, false, 0}, {-1, 3, false, 0}, {-2, 3, false, 0},
        {0, -1, true, -1}, {1, -1, true, -2}, {2, -1, false, 0}, // a frame buffer never set up (before the first render)
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that answers true without writing fb fails the comparison.
        // After a refusal fb is not looked at.
        int fb = 99;
        EXPECT_EQ(Nuvela::scriptChannelToFrameBuffer(c.channel, c.passCount, fb), c.valid) << c.channel << " of " << c.passCount;
        if (c.valid) EXPECT_EQ(fb, c.fbChannel) << c.channel;
    }
}

// Calls the plug-in by function name, as a script would. The tests rely on the values set here: an
// empty scene shows the background's 0.2, 0.4, 0.6 in its pixels, and 16 x 8 is the size that
// dumps and error texts are compared with.
class ScriptFunctions : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        GetCOREInterface()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
        ip()->SetRendWidth(16);
        ip()->SetRendHeight(8);
        gammaMgr.Enable(TRUE);
    }
    void TearDown() override {
        // gammaMgr is shared by the whole process, and a test may leave it off, by a failed ASSERT
        // or, as RenderElementsRestoresItsSettings does, at its normal end. Turning it on here
        // keeps that from reaching the next test.
        gammaMgr.Enable(TRUE);
        PluginHost::TearDown();
    }
    static Interface* ip() { return GetCOREInterface(); }
    // A Nuvela production renderer with these user defaults.
    void useNuvela(const std::string& defaults) {
        // Making the renderer is not enough: QuickRender and the script functions work on the
        // host's production renderer. The renderer member keeps pointing at the same object, so
        // that tests can read and change its properties between calls.
        makeRenderer(defaults);
        ip()->AssignProductionRenderer(renderer);
    }
    // The status tells whether the host found and ran the function; whether the function succeeded
    // is its own answer in the result. A dump to a bad path is therefore FPS_OK with the value 1,
    // while a call with a missing argument is FPS_FAIL.
    FPValue call(const wchar_t* function, FPParams params = {}, FPStatus expected = FPS_OK) {
        FPValue result;
        std::wstring error;
        EXPECT_EQ(host::callFunction(L"NuvelaFp", function, params, result, &error), expected)
            << std::string(error.begin(), error.end());
        return result;
    }
    // In the functions tested here 0 means done and 1 means refused or failed. The type is checked
    // before i is taken as the answer.
    int callInt(const wchar_t* function, FPParams params = {}) {
        const FPValue v = call(function, params);
        EXPECT_EQ(v.type, TYPE_INT);
        return v.i;
    }
    int dump(const fs::path& path) { return callInt(L"dumpVfb", {FPValue(path.wstring().c_str())}); }
    bool getDoAa() {
        FPValue v;
        EXPECT_TRUE(host::getProperty(renderer, L"doAa", v));
        return v.i != 0;
    }
};

// The pass limit counts the passes a render adds to what it resumes: two from the dump and two new
// ones must weigh as much as four rendered in one go. Each dump shows the frame buffer as the last
// render left it, so it has to follow its own render before the next one starts.
TEST_F(ScriptFunctions, ResumedRendersEqualUninterruptedOnesAndADumpOfAnotherSizeIsRefused) {
    useNuvela("int progressive.maxPasses = 2\n");
    ASSERT_EQ(ip()->QuickRender(), 1);
    EXPECT_EQ(dump(folder / "two.exr"), 0);
    EXPECT_EQ(callInt(L"loadAndResume", {FPValue((folder / "two.exr").wstring().c_str())}), 0);
    EXPECT_EQ(dump(folder / "resumed.exr"), 0);
    ASSERT_EQ(ip()->QuickRender(), 1); // the flags of a resume apply to one render only
    // This goes on from the buffer in memory, without a file. Had the flag of the first resume
    // stayed set, the render above would have taken the buffer from four passes to six, and this
    // one would take it to eight, twice the weight expected.
    EXPECT_EQ(callInt(L"resumeRender"), 0);
    EXPECT_EQ(dump(folder / "continued.exr"), 0);
    ASSERT_TRUE(host::setPropertyFromText(renderer, L"progressivemaxPasses", L"4"));
    ASSERT_EQ(ip()->QuickRender(), 1);
    EXPECT_EQ(dump(folder / "four.exr"), 0);

    const DumpSums two = sumsOf(folder / "two.exr"), four = sumsOf(folder / "four.exr");
    ASSERT_GT(two.weight, 0.0);
    // Sample positions are jittered, so filter weights vary by a few per mille a pass; a resume
    // that lost the dump or the frame buffer would hold half the weight.
    EXPECT_NEAR(four.weight, 2.0 * two.weight, 0.03 * four.weight);
    for (const char* name : {"resumed.exr", "continued.exr"}) {
        const DumpSums resumed = sumsOf(folder / name);
        EXPECT_NEAR(resumed.weight, four.weight, 0.03 * four.weight) << name;
        // The weight alone would not show a resume that adds up weights but spoils the colour, so
        // the weighted mean of red is compared too.
        EXPECT_NEAR(resumed.red / resumed.weight, four.red / four.weight, 0.03 * four.red / four.weight) << name;
    }

    // Another output size: the user's own error, with both sizes, nothing rendered.
    ip()->SetRendWidth(8);
    host::clearMessageBoxes();
    EXPECT_EQ(callInt(L"loadAndResume", {FPValue((folder / "two.exr").wstring().c_str())}), 1);
    const auto boxes = host::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Nuvela error");
    // Searching backwards from position 0 can match at the very start and nowhere else, so 0 means
    // that the text begins with these words. The dump's path comes next and differs from run to
    // run, so it is left out.
    EXPECT_EQ(boxes[0].text.rfind(L"Cannot read EXR, or the file does not correspond to the current VFB\nCannot resume from '", 0), 0u);
    EXPECT_NE(boxes[0].text.find(L"the dump is a 16 x 8 image, this render is 8 x 8"), std::wstring::npos);
    EXPECT_EQ(callInt(L"loadAndResume", {FPValue((folder / "missing.exr").wstring().c_str())}), 1);

    // A render the host refuses before it opens (no image size) still ends the resume: the
    // next render starts afresh.
    ip()->SetRendWidth(70000);
    EXPECT_EQ(callInt(L"loadAndResume", {FPValue((folder / "two.exr").wstring().c_str())}), 1);
    ip()->SetRendWidth(16);
    ASSERT_TRUE(host::setPropertyFromText(renderer, L"progressivemaxPasses", L"2"));
    ASSERT_EQ(ip()->QuickRender(), 1);
    EXPECT_EQ(dump(folder / "afresh.exr"), 0);
    // Two passes must weigh what the first two-pass dump did. A resume still pending would carry
    // earlier passes in and raise the weight far beyond the 3 % allowed.
    EXPECT_NEAR(sumsOf(folder / "afresh.exr").weight, two.weight, 0.03 * two.weight);
}

TEST_F(ScriptFunctions, ChannelsContentAndDumpsAsATable) {
    useNuvela("int progressive.maxPasses = 2\n");
    EXPECT_EQ(callInt(L"showVfb"), 0);
    ASSERT_EQ(ip()->QuickRender(), 1);

    // The render has no render elements, so the pass count is 0 and just beauty and alpha can be
    // chosen. Channel 2 would be the first pass and is refused like -1 and 7.
    const struct {
        int channel;
        int answer;
    } channels[] = {{0, 0}, {1, 0}, {2, 1}, {-1, 1}, {7, 1}};
    for (const auto& c : channels) {
        EXPECT_EQ(callInt(L"setDisplayedChannel", {FPValue(c.channel)}), c.answer) << c.channel;
        const FPValue content = call(L"getVfbContent", {FPValue(c.channel), FPValue(0), FPValue(0)});
        EXPECT_EQ(content.type, TYPE_VALUE);
        // A refused channel shows as a null value of the right type; the status of the call is
        // still FPS_OK.
        EXPECT_EQ(content.v != nullptr, c.answer == 0) << c.channel;
    }

    // Gamma off: the values as the frame buffer gives them; on: each channel raised to 2.2.
    auto pixel = [&](int channel) {
        const FPValue content = call(L"getVfbContent", {FPValue(channel), FPValue(0), FPValue(0)});
        auto* value = dynamic_cast<MAXBitMap*>(content.v);
        BMM_Color_fl px;
        EXPECT_NE(value, nullptr);
        // ASSERT returns without a value and cannot stand in a lambda that gives one back, so the
        // check is an EXPECT followed by a plain return.
        if (!value) return px;
        EXPECT_EQ(value->bm->Width(), 16);
        EXPECT_EQ(value->bm->Height(), 8);
        EXPECT_EQ(value->bm->Type(), BMM_FLOAT_RGBA_32);
        value->bm->GetPixels(3, 2, 1, &px);
        return px;
    };
    // One render is read twice. Gamma is applied when the content is fetched, so the two readings
    // differ by the gamma switch alone.
    gammaMgr.Enable(FALSE);
    const BMM_Color_fl linear = pixel(0), alphaLinear = pixel(1);
    gammaMgr.Enable(TRUE);
    const float g = gammaMgr.GetDisplayGamma();
    const BMM_Color_fl raised = pixel(0), alphaRaised = pixel(1);
    EXPECT_NEAR(linear.r, 0.2f, 0.02f);
    EXPECT_NEAR(linear.b, 0.6f, 0.02f);
    // The exponent is asked from the gamma manager, not written down. At 2.2, a value of 0.2
    // becomes about 0.029, so a conversion left out misses by far more than the tolerance.
    EXPECT_NEAR(raised.r, std::pow(linear.r, g), 1e-5f);
    EXPECT_NEAR(raised.g, std::pow(linear.g, g), 1e-5f);
    EXPECT_NEAR(raised.a, std::pow(linear.a, g), 1e-5f);
    EXPECT_NEAR(alphaRaised.r, std::pow(alphaLinear.r, g), 1e-5f);

    // dumpVfb: written, refused on a bad path (the failure reaches the caller), and during a render.
    EXPECT_EQ(dump(folder / "ok.exr"), 0);
    EXPECT_TRUE(fs::exists(folder / "ok.exr"));
    EXPECT_EQ(dump(folder / "no-such-folder" / "x.exr"), 1);
    EXPECT_EQ(callInt(L"dumpVfb", {FPValue(L"")}), 1);
    ASSERT_TRUE(host::setPropertyFromText(renderer, L"progressivemaxPasses", L"0"));
    int during = -1;
    // With a pass limit of 0 the render runs until it is stopped. The dump is scheduled at 1 and
    // the broadcast that ends the render at 3, so the dump falls inside the render; without the
    // broadcast QuickRender would not return. The start value -1 is no answer of dumpVfb and shows
    // an event that did not run.
    host::scheduleEvent(1, [&] { during = dump(folder / "during.exr"); });
    host::scheduleBroadcast(3, NOTIFY_SYSTEM_PRE_RESET);
    ASSERT_EQ(ip()->QuickRender(), 1);
    EXPECT_EQ(during, 0);
    EXPECT_GT(sumsOf(folder / "during.exr").width, 0);

    // A missing argument: the call does not run.
    call(L"dumpVfb", {}, FPS_FAIL);
}

// A pass of signed values (world positions inside a sphere around the view) read with the
// display gamma: every value stays a number.
TEST_F(ScriptFunctions, ContentOfASignedPassWithTheDisplayGammaHoldsNoNaN) {
    host::registerNativeClasses();
    auto* sphere = host::create<Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID);
    sphere->GetParamBlock(0)->SetValue(host::kSphereRadius, 0, 1000.f);
    INode* ball = host::createNode(sphere, L"Around");
    constexpr int WORLD_POSITION = 16;
    // Class 0 of the module is the renderer, so entry 16 of the catalogue is class 17. Added
    // before the render as its one element, it becomes pass 0 and is read below as script channel
    // 2.
    auto* element = host::create<IRenderElement>(RENDER_ELEMENT_CLASS_ID, module()[1 + WORLD_POSITION]->ClassID());
    ip()->GetCurRenderElementMgr()->AddRenderElement(element);
    useNuvela("int progressive.maxPasses = 1\n");
    ASSERT_EQ(ip()->QuickRender(), 1);

    // Pixels of the pass's content as a script gets them; the count of negative values.
    auto content = [&](int& negatives) {
        std::vector<BMM_Color_fl> pixels;
        const FPValue v = call(L"getVfbContent", {FPValue(2), FPValue(0), FPValue(0)});
        auto* value = dynamic_cast<MAXBitMap*>(v.v);
        EXPECT_NE(value, nullptr);
        if (!value) return pixels;
        // While empty, pixels is the answer on failure; from here it is the buffer for one row,
        // and the rows are gathered in all. A pixel can add up to three to negatives, as alpha is
        // not counted: (-1, 2, -3) adds two.
        pixels.resize(size_t(value->bm->Width()));
        std::vector<BMM_Color_fl> all;
        for (int y = 0; y < value->bm->Height(); ++y) {
            value->bm->GetPixels(0, y, value->bm->Width(), pixels.data());
            all.insert(all.end(), pixels.begin(), pixels.end());
        }
        negatives = 0;
        for (const BMM_Color_fl& p : all) negatives += (p.r < 0.f) + (p.g < 0.f) + (p.b < 0.f);
        return all;
    };
    int negatives = 0;
    gammaMgr.Enable(FALSE);
    ASSERT_FALSE(content(negatives).empty());
    EXPECT_GT(negatives, 0); // the case holds signed values
    gammaMgr.Enable(TRUE);
    // std::pow of a negative number with a broken exponent such as 2.2 is NaN. With a gamma of 1
    // the values would stay numbers even without special care for the sign, and the test would
    // prove nothing.
    ASSERT_NE(gammaMgr.GetDisplayGamma(), 1.f);
    int notNumbers = 0;
    for (const BMM_Color_fl& p : content(negatives))
        notNumbers += !std::isfinite(p.r) + !std::isfinite(p.g) + !std::isfinite(p.b) + !std::isfinite(p.a);
    EXPECT_EQ(notNumbers, 0);
    ball->DeleteMe();
}

TEST_F(ScriptFunctions, RenderElementsRestoresItsSettings) {
    useNuvela("int progressive.maxPasses = 0\n");
    ASSERT_TRUE(getDoAa());
    for (const bool aa : {false, true}) {
        // Starting from the opposite value makes an event that did not run fail the check. The
        // argument replaces doAa while the function's render runs: with false the event reads
        // false, and after the call the property is true again.
        bool duringAa = !aa;
        host::scheduleEvent(1, [&] { duringAa = getDoAa(); });
        host::scheduleBroadcast(3, NOTIFY_SYSTEM_PRE_RESET);
        EXPECT_EQ(callInt(L"renderElements", {FPValue(aa ? 1 : 0)}), 0);
        EXPECT_EQ(duringAa, aa);
        EXPECT_TRUE(getDoAa());
    }
    // Shading is back on: a render shows the background again.
    ASSERT_TRUE(host::setPropertyFromText(renderer, L"progressivemaxPasses", L"1"));
    ASSERT_EQ(ip()->QuickRender(), 1);
    gammaMgr.Enable(FALSE);
    const FPValue content = call(L"getVfbContent", {FPValue(0), FPValue(0), FPValue(0)});
    auto* value = dynamic_cast<MAXBitMap*>(content.v);
    ASSERT_NE(value, nullptr);
    BMM_Color_fl px;
    value->bm->GetPixels(0, 0, 1, &px);
    EXPECT_NEAR(px.g, 0.4f, 0.02f);

    ASSERT_TRUE(host::setPropertyFromText(renderer, L"doAa", L"false"));
    // The edit to false is undone by the reset. The defaults text given to useNuvela does not
    // mention doAa, so the value to come back is the true seen at the start.
    EXPECT_EQ(callInt(L"resetSettings"), 0);
    EXPECT_TRUE(getDoAa());
}

// An edit in the open Render Setup panel that was not accepted yet reaches the scripted render
// (the render's own accept of the panel is suspended while the function's values hold).
TEST_F(ScriptFunctions, ScriptedRendersTakeWhatTheOpenPanelShows) {
    useNuvela("int progressive.maxPasses = 2\n");
    ASSERT_EQ(ip()->QuickRender(), 1);
    EXPECT_EQ(dump(folder / "two.exr"), 0);
    ASSERT_TRUE(host::setPropertyFromText(renderer, L"progressivemaxPasses", L"0")); // until stopped
    const std::wstring dumpName = (folder / "two.exr").wstring();
    const struct {
        const wchar_t* function;
        FPParams params;
    } calls[] = {
        {L"resumeRender", {}},
        {L"loadAndResume", {FPValue(dumpName.c_str())}},
        {L"renderElements", {FPValue(1)}},
    };
    // Each round shows another depth, 31, 32 and 33, so a value accepted in an earlier round
    // cannot pass for the one now in the panel.
    int depth = 30;
    for (const auto& c : calls) {
        SCOPED_TRACE(std::string(c.function, c.function + std::wcslen(c.function)));
        host::RenderSetupRollups rollups;
        RendParamDlg* dialog = renderer->CreateParamDialog(&rollups, FALSE);
        ASSERT_NE(dialog, nullptr);
        ISpinnerControl* maxDepth = nullptr;
        // The control may sit on any of the rollups, so they are searched in turn until one has
        // it. The loop ends at the first match, and a null result stops the test before the
        // spinner is used.
        for (int i = 0; i < rollups.GetNumPanels() && !maxDepth; ++i)
            if (HWND control = GetDlgItem(rollups.GetPanelDlg(i), 2352)) maxDepth = GetISpinner(control);
        ASSERT_NE(maxDepth, nullptr);
        maxDepth->SetValue(++depth, FALSE); // shown, not accepted
        int during = -1;
        // The event runs inside the scripted render, the moment at which the panel's value has to
        // be in force. Reading the property after the call would not show what the render itself
        // worked with.
        host::scheduleEvent(1, [&] {
            FPValue v;
            if (host::getProperty(renderer, L"raycastermaxDepth", v)) during = v.i;
        });
        host::scheduleBroadcast(3, NOTIFY_SYSTEM_PRE_RESET);
        EXPECT_EQ(callInt(c.function, c.params), 0);
        EXPECT_EQ(during, depth);
        ReleaseISpinner(maxDepth);
        // The panel is closed as a cancel would close it, so the edit is not accepted here, after
        // the render. The next round opens a panel of its own.
        dialog->RejectParams();
        dialog->DeleteThis();
    }
}

// The published descriptor as scripts and the utility plug-in find it: ids, names, result and
// argument types, and the texts of their description resources.
TEST_F(ScriptFunctions, TheDescriptorPublishesTheNineFunctions) {
    FPInterfaceDesc* desc = host::findInterface(L"NuvelaFp");
    ASSERT_NE(desc, nullptr);
    EXPECT_TRUE(desc->ID == Nuvela::NUVELA_FP_INTERFACE_ID);
    // The number is checked as well as the constant: a changed constant would alter both sides of
    // the check above and go unnoticed, while callers that hold the old id would no longer find
    // the interface.
    EXPECT_TRUE(desc->ID == Interface_ID(0x0AB39874, 0x00937C45));
    auto text = [](StringResID id) {
        // Building a std::wstring from a null pointer is undefined, so a missing resource becomes
        // a text that no row of the table holds.
        const MCHAR* s = host::stringResource(nullptr, int(id));
        return std::wstring(s ? s : L"<none>");
    };
    EXPECT_EQ(desc->description, 2818);
    EXPECT_EQ(text(desc->description), L"NuvelaFp");
    ASSERT_NE(desc->cd, nullptr);
    EXPECT_TRUE(desc->cd->ClassID() == kRendererId);
    EXPECT_EQ(desc->flags, 0);
    struct Arg {
        const wchar_t* name;
        StringResID description;
        const wchar_t* text;
        ParamType2 type;
    };
    const struct {
        FunctionID id;
        const wchar_t* name;
        StringResID description;
        const wchar_t* text;
        ParamType2 result;
        std::vector<Arg> args;
    } functions[] = {
        {100, L"showVfb", 2926, L"Show Virtual Frame Buffer", TYPE_INT, {}},
        {101, L"resumeRender", 2922, L"Resume rendering from last VFB", TYPE_INT, {}},
        {102, L"loadAndResume", 2912, L"Load VFB from disk and resume rendering", TYPE_INT,
         {{L"exrFilename", 2900, L".EXR Filename to load/save", TYPE_STRING}}},
        {103, L"dumpVfb", 2898, L"Dump VFB to disk (suspend render)", TYPE_INT,
         {{L"exrFilename", 2900, L".EXR Filename to load/save", TYPE_STRING}}},
        {104, L"parseViewexp_INTERNAL", 2916, L"parseViewexp_INTERNAL", TYPE_INT,
         {{L"viewExp", 2930, L"viewExp", TYPE_REFTARG}, {L"outCamera", 2914, L"outCamera", TYPE_REFTARG}}},
        {105, L"setDisplayedChannel", 2924, L"Set displayed render channel", TYPE_INT,
         {{L"channel", 2910, L"Channel to display", TYPE_INT}}},
        {106, L"getVfbContent", 2908, L"Get contents of VFB", TYPE_VALUE,
         {{L"channel", 2902, L"VFB channel to use", TYPE_INT},
          {L"toneMapping", 2906, L"use tonemapping?", TYPE_BOOL},
          {L"renderStamp", 2904, L"use renderstamp?", TYPE_BOOL}}},
        {107, L"resetSettings", 2920, L"Reset renderer settings", TYPE_INT, {}},
        {108, L"renderElements", 2918, L"Render elements only", TYPE_INT,
         {{L"useAntialiasing", 2928, L"Use antialiasing", TYPE_BOOL}}},
    };
    // The loop below indexes the descriptor by the table's length, so the counts must agree before
    // it starts; the argument counts are checked first for the same reason.
    ASSERT_EQ(desc->functions.size(), std::size(functions));
    for (size_t i = 0; i < std::size(functions); ++i) {
        const auto& f = functions[i];
        const FPFunctionDef& d = desc->functions[i]; // declared in this order
        // The names are plain ASCII, so turning each wide character into a char loses nothing.
        SCOPED_TRACE(std::string(f.name, f.name + std::wcslen(f.name)));
        EXPECT_EQ(d.ID, f.id);
        EXPECT_EQ(d.internal_name, f.name);
        EXPECT_EQ(d.description, f.description);
        EXPECT_EQ(text(d.description), f.text);
        EXPECT_EQ(d.result_type, f.result);
        EXPECT_EQ(d.flags, 0);
        ASSERT_EQ(d.params.size(), f.args.size());
        for (size_t k = 0; k < f.args.size(); ++k) {
            EXPECT_EQ(d.params[k].internal_name, f.args[k].name);
            EXPECT_EQ(d.params[k].description, f.args[k].description);
            EXPECT_EQ(text(d.params[k].description), f.args[k].text);
            EXPECT_EQ(d.params[k].type, f.args[k].type);
        }
    }
}

// The refusal is the function's own answer, 1, and not a failed status, as callInt expects FPS_OK
// throughout. showVfb answers 0 whichever renderer is assigned.
TEST_F(ScriptFunctions, FunctionsThatNeedTheRendererRefuseAnotherOne) {
    ip()->AssignProductionRenderer(new OtherRenderer()); // the scene owns it
    for (const wchar_t* f : {L"resumeRender", L"resetSettings"}) EXPECT_EQ(callInt(f), 1) << f;
    EXPECT_EQ(callInt(L"loadAndResume", {FPValue(L"x.exr")}), 1);
    EXPECT_EQ(callInt(L"renderElements", {FPValue(0)}), 1);
    EXPECT_EQ(callInt(L"showVfb"), 0);
}

// The descriptor lists the viewport query under id 104, but calling it by name or by id gives the
// same status as the unknown id 999. It is reached by casting the interface to its class and
// calling the method with plain pointers.
TEST_F(ScriptFunctions, TheViewportQueryIsReachedOnlyThroughTheInterface) {
    useNuvela("int progressive.maxPasses = 1\n");
    call(L"parseViewexp_INTERNAL", {}, FPS_NO_SUCH_FUNCTION);
    FPInterface* fp = GetInterface(RENDERER_CLASS_ID, kRendererId, Nuvela::NUVELA_FP_INTERFACE_ID);
    ASSERT_NE(fp, nullptr);
    FPValue ignored;
    EXPECT_EQ(fp->Invoke(Nuvela::NuvelaFpId::PARSE_VIEWEXP, ignored), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(fp->Invoke(999, ignored), FPS_NO_SUCH_FUNCTION);
    auto* nuvelaFp = static_cast<Nuvela::NuvelaFp*>(fp);
    // A perspective viewport with its eye at (0, -100, 0) looking along +Y, Z up.
    host::Viewport view;
    host::ViewSetup setup;
    // Points are row vectors, so the first three rows are the images of the world axes and the
    // fourth is the shift. The eye (0, -100, 0) goes to -100 * (0, 0, -1) + (0, 0, -100) = (0, 0,
    // 0). The world's origin goes to (0, 0, -100), in front of a view that looks along its own -Z.
    setup.worldToView = Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 0.f, -1.f), Point3(0.f, 1.f, 0.f), Point3(0.f, 0.f, -100.f));
    setup.perspective = true;
    setup.fov = 1.0f;
    view.setView(setup);
    Nuvela::CameraParams camera;
    // Set to the wrong kind on purpose, so that the perspective found afterwards must have been
    // written by the call.
    camera.projection = Nuvela::CameraParams::PROJECTION_ORTHOGRAPHIC;
    EXPECT_EQ(nuvelaFp->parseViewexp_INTERNAL(&view, &camera), 0);
    EXPECT_EQ(camera.projection, Nuvela::CameraParams::PROJECTION_PERSPECTIVE);
    EXPECT_FLOAT_EQ(camera.fov.evaluate(0.f), 1.0f);
    EXPECT_FLOAT_EQ(camera.focalDist.evaluate(0.f), view.GetFocalDist());
    const Nuvela::Pos origin = camera.origin.evaluate(0.f), target = camera.target.evaluate(0.f);
    EXPECT_NEAR(origin.x, 0.f, 1e-4f);
    EXPECT_NEAR(origin.y, -100.f, 1e-3f);
    EXPECT_NEAR(origin.z, 0.f, 1e-4f);
    EXPECT_NEAR(target.y - origin.y, 100.f, 1e-3f); // looking along +Y
    EXPECT_NEAR(camera.xVect.evaluate(0.f).x, 1.f, 1e-5f);
    EXPECT_NEAR(camera.yVect.evaluate(0.f).z, 1.f, 1e-5f);
    // A parallel view gives the viewport's orthographic camera.
    setup.perspective = false;
    view.setView(setup);
    Nuvela::CameraParams parallel;
    EXPECT_EQ(nuvelaFp->parseViewexp_INTERNAL(&view, &parallel), 0);
    EXPECT_EQ(parallel.projection, Nuvela::CameraParams::PROJECTION_ORTHOGRAPHIC);
    EXPECT_TRUE(parallel.viewportOrtho);
    EXPECT_EQ(nuvelaFp->parseViewexp_INTERNAL(nullptr, &camera), 1);
    EXPECT_EQ(nuvelaFp->parseViewexp_INTERNAL(&view, nullptr), 1);
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

class FrameAutosave : public PluginHost {};

// Three frames with a count of 2 leave files 0001 and 0002 and no third one. The round with saving
// off comes first, because the files of the other round would still lie in the data folder and
// hide a save that should not have happened.
TEST_F(FrameAutosave, FinalSavesWithTheDefaultNamesLandInTheDataFolderOnlyWhenEnabled) {
    for (const bool enable : {false, true}) {
        SCOPED_TRACE(enable);
        makeRenderer(std::string("int progressive.maxPasses = 1\nint vfb.autosave.finished.count = 2\nbool vfb.autosave.enable = ") +
                     (enable ? "true" : "false") + "\n");
        GetCOREInterface()->AssignProductionRenderer(renderer);
        GetCOREInterface()->SetRendWidth(8);
        GetCOREInterface()->SetRendHeight(4);
        for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(GetCOREInterface()->QuickRender(), 1);
        EXPECT_EQ(fs::exists(dataDir() / "lastRender0001.exr"), enable);
        EXPECT_EQ(fs::exists(dataDir() / "lastRender0002.exr"), enable);
        EXPECT_FALSE(fs::exists(dataDir() / "lastRender0003.exr"));
        EXPECT_FALSE(fs::exists(dataDir() / "autosave0001.exr")); // no periodic save within the interval
        host::resetRenderSettings();
        // The next round makes a renderer of its own, so no pointer to this round's one is kept
        // past the reset.
        renderer = nullptr;
    }
}

// A render stopped before any pass limit still leaves its final autosave, a dump that resumes.
TEST_F(FrameAutosave, AStoppedRenderStillSavesItsFrame) {
    makeRenderer("int progressive.maxPasses = 0\nint vfb.autosave.finished.count = 1\nbool vfb.autosave.enable = true\n");
    GetCOREInterface()->AssignProductionRenderer(renderer);
    GetCOREInterface()->SetRendWidth(8);
    GetCOREInterface()->SetRendHeight(4);
    // Without a pass limit this broadcast is what ends the render. QuickRender still answers 1 for
    // a render stopped this way.
    host::scheduleBroadcast(3, NOTIFY_SYSTEM_PRE_RESET);
    ASSERT_EQ(GetCOREInterface()->QuickRender(), 1);
    ASSERT_TRUE(fs::exists(dataDir() / "lastRender0001.exr"));
    FPValue result;
    FPParams params{FPValue((dataDir() / "lastRender0001.exr").wstring().c_str())};
    // loadAndResume renders before it returns, and with the limit still at 0 it would go on
    // without end. One more pass is enough: the 0 below shows that the saved file was taken as a
    // dump of this 8 x 4 image.
    ASSERT_TRUE(host::setPropertyFromText(renderer, L"progressivemaxPasses", L"1"));
    ASSERT_EQ(host::callFunction(L"NuvelaFp", L"loadAndResume", params, result), FPS_OK);
    EXPECT_EQ(result.i, 0);
}

} // namespace
} // namespace plugtest
