#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "PluginFixture.h"

namespace plugtest {
namespace {

std::vector<int> gCodes;
void recordCode(void*, NotifyInfo* info) { gCodes.push_back(info->intcode); }

class Rendering : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        GetCOREInterface()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
        gCodes.clear();
        for (int code : {20, 21, 22, 23}) RegisterNotification(recordCode, nullptr, code);
    }
    void TearDown() override {
        UnRegisterNotification(recordCode, nullptr);
        PluginHost::TearDown();
    }
    static void expectColour(Bitmap* bitmap, float r, float g, float b, float tolerance) {
        ASSERT_NE(bitmap, nullptr);
        std::vector<BMM_Color_fl> row(static_cast<size_t>(bitmap->Width()));
        for (int y = 0; y < bitmap->Height(); ++y) {
            bitmap->GetPixels(0, y, bitmap->Width(), row.data());
            for (const BMM_Color_fl& px : row) {
                ASSERT_NEAR(px.r, r, tolerance) << "row " << y;
                ASSERT_NEAR(px.g, g, tolerance) << "row " << y;
                ASSERT_NEAR(px.b, b, tolerance) << "row " << y;
            }
        }
    }
    static host::RenderJob smallJob() {
        host::RenderJob job;
        job.width = 16;
        job.height = 8;
        job.frames = {0};
        return job;
    }
};

TEST_F(Rendering, EmptySceneRendersTheBackgroundThroughEitherWindow) {
    for (const char* window : {"int vfb.type = 1\n", "int vfb.type = 0\n", "int vfb.type = 2\n"}) {
        SCOPED_TRACE(window);
        gCodes.clear();
        if (renderer) renderer->DeleteThis();
        makeRenderer(std::string("int progressive.maxPasses = 2\n") + window);
        host::RenderResult result = host::renderProduction(renderer, smallJob());
        ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
        EXPECT_EQ(result.openResult, 1);
        EXPECT_EQ(result.framesRendered.size(), 1u);
        EXPECT_EQ(gCodes, (std::vector<int> {20, 22, 23, 21}));
        // The gamma of the window approximates the display gamma (vfb.type 2).
        expectColour(result.bitmap.get(), 0.2f, 0.4f, 0.6f, 0.01f);
        EXPECT_FALSE(result.progressTitles.empty());
    }
    EXPECT_TRUE(host::messageBoxes().empty());
    const std::string log = readFile(dataDir() / "NuvelaMax_log.txt");
    EXPECT_NE(log.find("Scene parsing took "), std::string::npos) << log;
}

// Answers abort once the caption tells that a later pass renders (the first one is done), so
// the check does not depend on how fast the machine is.
class AbortAfterFirstPass : public RendProgressCallback {
public:
    void SetTitle(const MCHAR* title) override {
        if (title && std::wstring(title).find(L"1st pass") == std::wstring::npos && std::wstring(title).find(L"pass") != std::wstring::npos)
            laterPass = true;
    }
    int Progress(int done, int total) override {
        if (aborted && done == total) wholeAfterAbort = true;
        aborted = aborted || laterPass;
        return aborted ? RENDPROG_ABORT : RENDPROG_CONTINUE;
    }
    bool laterPass = false;
    bool aborted = false;
    bool wholeAfterAbort = false;
};

class RecordingProgress : public RendProgressCallback {
public:
    void SetTitle(const MCHAR*) override {}
    int Progress(int done, int total) override {
        reports.push_back({done, total});
        return RENDPROG_CONTINUE;
    }
    std::vector<std::pair<int, int>> reports;
};

// A render that runs to its end reports it whole last, however fast it was; one that was
// cancelled never claims to be whole.
TEST_F(Rendering, FinishedRenderReportsFullProgressLast) {
    makeRenderer("int vfb.type = 1\nint progressive.maxPasses = 1\n");
    RecordingProgress progress;
    host::RenderJob job = smallJob();
    job.progress = &progress;
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back(), (std::pair<int, int>{1024, 1024}));
}

TEST_F(Rendering, ProgressAbortStopsTheRenderAndKeepsTheImage) {
    makeRenderer("int vfb.type = 1\n"); // no pass limit: only the abort ends it
    host::RenderJob job = smallJob();
    AbortAfterFirstPass abort;
    job.progress = &abort;
    host::RenderResult result = host::renderProduction(renderer, job);
    EXPECT_TRUE(result.aborted);
    // A cancelled render never claims to be whole.
    EXPECT_FALSE(abort.wholeAfterAbort);
    EXPECT_EQ(gCodes, (std::vector<int> {20, 22, 23, 21}));
    expectColour(result.bitmap.get(), 0.2f, 0.4f, 0.6f, 0.01f);
}

TEST_F(Rendering, StopNotificationEndsTheRender) {
    makeRenderer("int vfb.type = 1\n");
    host::scheduleBroadcast(3, NOTIFY_SYSTEM_PRE_RESET);
    host::RenderResult result = host::renderProduction(renderer, smallJob());
    // Without a pass limit only the notification ends the render; the frame still counts.
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    EXPECT_EQ(result.framesRendered.size(), 1u);
    EXPECT_EQ(gCodes, (std::vector<int> {20, 22, 23, 21}));
    // After the render no context is published: the handler returns at once.
    BroadcastNotification(NOTIFY_SYSTEM_PRE_RESET);
}

TEST_F(Rendering, RendererInterfaces) {
    makeRenderer();
    EXPECT_EQ(renderer->GetInterface(ULONG(0x12345678)), nullptr);
    auto* req = static_cast<IRendererRequirements*>(renderer->GetInterface(IRENDERERREQUIREMENTS_INTERFACE_ID));
    ASSERT_NE(req, nullptr);
    const bool expected[5] = {true, true, false, true, false};
    for (int code = 0; code < 5; ++code)
        EXPECT_EQ(req->HasRequirement(static_cast<IRendererRequirements::Requirement>(code)), expected[code]) << code;
    host::TabbedDialog dialog;
    host::SetupTab other(Class_ID(1, 2), 0x1180), removed(Class_ID(0x4FA95E9B, 0x09A26E66), 0x1180), tabClass(Class_ID(3, 4), 0x1170);
    const std::vector<int> answers = host::openRenderSetup(renderer, dialog, {&other, &removed, &tabClass});
    EXPECT_EQ(answers, (std::vector<int> {2, 0, 0}));
    ASSERT_EQ(dialog.GetNbPages(), 1);
    EXPECT_EQ(dialog.page(0).text, L"Nuvela Settings");
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// A host whose message pump fails once, in the middle of the polling loop.
class FailingPumpInterface : public Interface {
public:
    void ProcessPendingMessages() override {
        if (!failed) {
            failed = true;
            throw std::runtime_error("message pump failed");
        }
        Interface::ProcessPendingMessages();
    }
    bool failed = false;
};

TEST_F(Rendering, FailureDuringTheRenderIsReportedAndAnsweredAsFailure) {
    makeRenderer("int vfb.type = 1\n"); // no pass limit: only the failure ends the render
    FailingPumpInterface failing;
    Interface* previous = host::setCoreInterface(&failing);
    host::RenderResult result = host::renderProduction(renderer, smallJob());
    host::setCoreInterface(previous);
    EXPECT_TRUE(failing.failed);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.framesRendered.empty());
    const auto boxes = host::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Halt! Exceptiontime!");
    EXPECT_EQ(boxes[0].text.rfind(L"Exception: please report at ", 0), 0u);
    EXPECT_NE(boxes[0].text.find(L"message pump failed"), std::wstring::npos);
    // No render context is left published: the handler returns without touching it.
    BroadcastNotification(NOTIFY_SYSTEM_PRE_RESET);
    EXPECT_NE(readFile(dataDir() / "NuvelaMax_log.txt").find("message pump failed"), std::string::npos);

    // The next render works.
    std::ofstream(defaultsFile(), std::ios::trunc) << "int vfb.type = 1\nint progressive.maxPasses = 2\n";
    renderer->ResetParams();
    gCodes.clear();
    host::RenderResult again = host::renderProduction(renderer, smallJob());
    ASSERT_TRUE(again.ok());
    expectColour(again.bitmap.get(), 0.2f, 0.4f, 0.6f, 0.01f);
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// Render elements of the module in the host's element manager, by catalogue index.
class ElementRendering : public Rendering {
protected:
    IRenderElement* addElement(int index, bool enabled = true) {
        auto* e = host::create<IRenderElement>(RENDER_ELEMENT_CLASS_ID, module()[1 + index]->ClassID());
        e->SetEnabled(enabled ? TRUE : FALSE);
        GetCOREInterface()->GetCurRenderElementMgr()->AddRenderElement(e);
        return e;
    }
    // Pixel (x, y) of the element's bitmap while the frame's bitmaps exist.
    static BMM_Color_fl pixel(IRenderElement* e, int x, int y) {
        PBBitmap* pb = nullptr;
        e->GetPBBitmap(pb);
        BMM_Color_fl px(-1.f, -1.f, -1.f, -1.f);
        if (pb && pb->bm) pb->bm->GetPixels(x, y, 1, &px);
        return px;
    }
};

constexpr int DIRECT = 0, EMISSION = 5, MASK = 8, COMPONENTS = 10;

TEST_F(ElementRendering, ElementsReceiveTheirPassesInTheRegionWithTheDisplayGamma) {
    struct Case {
        bool gammaOn;
        bool region; // the bottom three rows, columns 4 to 11 (a region render)
    };
    const Case cases[] = {
        {true, false},
        {false, false},
        {true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gammaOn << ", region " << c.region);
        const bool whole = !c.region;
        host::resetRenderSettings(); // no elements of the case before
        GetCOREInterface()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
        gammaMgr.Enable(c.gammaOn ? TRUE : FALSE);
        if (renderer) renderer->DeleteThis();
        makeRenderer("int vfb.type = 1\nint progressive.maxPasses = 2\n");
        // A mask that selects nothing and a disabled element before the others: passes stay in step.
        IRenderElement* mask = addElement(MASK);
        addElement(EMISSION, false);
        IRenderElement* direct = addElement(DIRECT);
        IRenderElement* emission = addElement(EMISSION);
        IRenderElement* components = addElement(COMPONENTS);
        host::RenderJob job = smallJob();
        if (c.region) job.region = Box2(4, 5, 12, 8);
        int frames = 0;
        job.frameDone = [&](TimeValue, Bitmap* beauty) {
            ++frames;
            const float g = c.gammaOn ? gammaMgr.GetDisplayGamma() : 1.f;
            BMM_Color_fl bg;
            beauty->GetPixels(5, 6, 1, &bg);
            EXPECT_GT(bg.b, 0.1f);
            for (int y = 0; y < job.height; ++y) {
                for (int x = 0; x < job.width; ++x) {
                    // The region's three bottom rows are the bitmap's last three.
                    const bool inside = whole || (x >= 4 && x < 12 && y >= 5);
                    const BMM_Color_fl e = pixel(emission, x, y), k = pixel(components, x, y), d = pixel(direct, x, y);
                    const BMM_Color_fl m = pixel(mask, x, y);
                    EXPECT_NEAR(e.r, inside ? std::pow(bg.r, g) : 0.f, 1e-3f) << x << "," << y;
                    EXPECT_NEAR(e.b, inside ? std::pow(bg.b, g) : 0.f, 1e-3f) << x << "," << y;
                    EXPECT_NEAR(k.g, e.g, 1e-6f);
                    EXPECT_NEAR(d.r, 0.f, 1e-6f); // the environment is no direct light
                    EXPECT_EQ(m.r, 0.f); // the empty mask stays black
                    if (::testing::Test::HasFailure()) return false;
                }
            }
            return true;
        };
        host::RenderResult result = host::renderProduction(renderer, job);
        EXPECT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
        EXPECT_EQ(frames, 1);
    }
    gammaMgr.Enable(TRUE);
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// The bitmap of a material-editor render and of an interactive render gets the whole image,
// colour-mapped for the host's display gamma, without a frame window.
TEST_F(Rendering, PreviewAndInteractiveRendersFillTheirBitmap) {
    // The sample object's image with the host's gamma on, compared with the one without it.
    std::vector<BMM_Color_fl> previewLinear;
    for (const bool gammaOn : {true, false}) {
        SCOPED_TRACE(gammaOn);
        // Without the host's gamma correction the bitmap holds the colour mapping's display
        // values (its default gamma 2.2).
        const float e = gammaOn ? 1.f : 1.f / 2.2f;
        const float r = std::pow(0.2f, e), g = std::pow(0.4f, e), b = std::pow(0.6f, e);
        gammaMgr.Enable(gammaOn ? TRUE : FALSE);
        // Material-editor renders read the global settings: a reload applies the pass limit.
        if (renderer) renderer->DeleteThis();
        renderer = nullptr;
        host::resetRenderSettings(); // the production renderer a material-editor render made
        GetCOREInterface()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
        host::PluginManager::instance().unloadAll();
        std::ofstream(defaultsFile(), std::ios::trunc) << "int progressive.maxPasses = 2\nint random.seed = 7\nbool isInteractive = true\n";
        load();
        renderer = host::create<Renderer>(RENDERER_CLASS_ID, kRendererId);
        host::registerNativeClasses();
        auto* material = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
        ASSERT_NE(material, nullptr);
        host::RenderResult preview = host::renderMaterialEditor(renderer, material, 12);
        ASSERT_TRUE(preview.ok()) << std::string(preview.error.begin(), preview.error.end());
        // The sample sphere under the default lights fills the preview: with the gamma off, each
        // pixel is the gamma-on value raised to 1/2.2.
        Bitmap* bm = preview.bitmap.get();
        ASSERT_NE(bm, nullptr);
        std::vector<BMM_Color_fl> pixels(static_cast<size_t>(bm->Width() * bm->Height()));
        for (int y = 0; y < bm->Height(); ++y) bm->GetPixels(0, y, bm->Width(), &pixels[static_cast<size_t>(y * bm->Width())]);
        float mean = 0.f;
        for (const BMM_Color_fl& px : pixels) mean += (px.r + px.g + px.b) / 3.f / static_cast<float>(pixels.size());
        EXPECT_GT(mean, 0.05f);
        if (gammaOn) {
            previewLinear = pixels;
        } else {
            ASSERT_EQ(previewLinear.size(), pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i) {
                ASSERT_NEAR(pixels[i].r, std::pow(previewLinear[i].r, e), 0.02f) << i;
                ASSERT_NEAR(pixels[i].g, std::pow(previewLinear[i].g, e), 0.02f) << i;
                ASSERT_NEAR(pixels[i].b, std::pow(previewLinear[i].b, e), 0.02f) << i;
            }
        }
        // The sphere in the middle differs from the background corner.
        const BMM_Color_fl& corner = pixels.front();
        const BMM_Color_fl& centre = pixels[static_cast<size_t>(6 * bm->Width() + 6)];
        EXPECT_GT(std::fabs(centre.r - corner.r) + std::fabs(centre.g - corner.g) + std::fabs(centre.b - corner.b), 0.02f);
        if (material->NumDependents() == 0) material->DeleteThis();

        host::RenderResult interactive = host::renderProduction(renderer, smallJob());
        ASSERT_TRUE(interactive.ok()) << std::string(interactive.error.begin(), interactive.error.end());
        expectColour(interactive.bitmap.get(), r, g, b, 0.01f);
    }
    gammaMgr.Enable(TRUE);
    EXPECT_TRUE(host::messageBoxes().empty());
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// The renderer's stamp settings reach the image: with the stamp on, part of the bottom rows
// differs from the background; the rows above it never do.
TEST_F(Rendering, RenderStampFollowsTheRendererSettings) {
    for (const bool stamp : {false, true}) {
        SCOPED_TRACE(stamp);
        if (renderer) renderer->DeleteThis();
        makeRenderer(std::string("int vfb.type = 1\nint progressive.maxPasses = 1\nstring renderStamp = \"Nuvela stamp\"\n") +
                     "bool renderstamp.use = " + (stamp ? "true" : "false") + "\n");
        host::RenderJob job = smallJob();
        job.width = 160;
        job.height = 40;
        host::RenderResult result = host::renderProduction(renderer, job);
        ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
        Bitmap* bm = result.bitmap.get();
        std::vector<BMM_Color_fl> row(static_cast<size_t>(bm->Width()));
        int changedTop = 0, changedBottom = 0;
        for (int y = 0; y < bm->Height(); ++y) {
            bm->GetPixels(0, y, bm->Width(), row.data());
            for (const BMM_Color_fl& px : row) {
                if (std::abs(px.b - 0.6f) < 0.01f) continue;
                (y < bm->Height() / 2 ? changedTop : changedBottom)++;
            }
        }
        EXPECT_EQ(changedTop, 0);
        if (stamp) {
            EXPECT_GT(changedBottom, 0);
        } else {
            EXPECT_EQ(changedBottom, 0);
        }
    }
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// Another maker's node instancer, loaded beside the renderer: its interface's first function
// counts its calls.
int gInstancerProbes = 0;

class ProbedInstancerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L"OtherNodeInstancer"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x79FE41C2, 0x1D7B4FB1); }
    const MCHAR* Category() override { return L""; }
};

class ProbedInstancerOps : public FPStaticInterface {
public:
    explicit ProbedInstancerOps(ClassDesc* cd) : FPStaticInterface(Interface_ID(0x5C920A09, 0x6CE40001), L"OtherInstancerOps", 0, cd, 0) {
        AppendFunction(7, L"prepare", 0, TYPE_INT);
        AppendFunction(8, L"other", 0, TYPE_INT);
    }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams*) override {
        if (fid == 7) ++gInstancerProbes;
        result.i = 0;
        return FPS_OK;
    }
};

// The first Open of the process calls the loaded instancer's first function, later ones not.
TEST_F(Rendering, FirstOpenProbesLoadedInstancersOnce) {
    ProbedInstancerDesc desc;
    ProbedInstancerOps ops(&desc);
    host::classDirectory().add(&desc);
    gInstancerProbes = 0;
    makeRenderer("int progressive.maxPasses = 1\n");
    for (int render = 0; render < 2; ++render) {
        host::RenderResult result = host::renderProduction(renderer, smallJob());
        ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    }
    EXPECT_EQ(gInstancerProbes, 1);
    host::classDirectory().remove(&desc);
}

} // namespace
} // namespace plugtest
