/*
 * Runs the host's render entry points against a renderer that records what it is given, and
 * compares the record with the result the host returns. A production render is expected to open
 * the renderer, render each frame and close it, with the close also following a refusal, a failure
 * or an abort. Other tests cover progress, render elements, the material editor, an interactive
 * session, the setup dialog and the core interface. The renderer comes from the fixture and its
 * record grows across the renders of a test, so a second render is found at index 1 unless the
 * record was cleared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RenderHostFixture.h"

namespace {

using hosttest::RenderHost;
using Calls = std::vector<std::string>;

// Ticks from one frame to the next. The renderer's log names frames by tick, so the second frame
// appears as Render 160.
constexpr TimeValue kFrame = 160;

// A material whose lifetime the test can watch.
class CountedMtl : public Mtl {
public:
    // Keeps a reference to the caller's counter, which has to outlive the material.
    explicit CountedMtl(int& live) : live_(live) { ++live_; }
    ~CountedMtl() override { --live_; }
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x12); }

private:
    int& live_;
};

class PlainMap : public Texmap {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x13); }
};

TEST_F(RenderHost, ProductionRenderOpensRendersEachFrameAndCloses) {
    host::RenderJob job;
    job.width = 64;
    job.height = 48;
    job.camera = cameraNode;
    job.frames = {0, kFrame, 2 * kFrame};
    const host::RenderResult res = host::renderProduction(renderer, job);
    ASSERT_TRUE(res.ok()) << std::string(res.error.begin(), res.error.end());
    EXPECT_EQ(renderer->calls, (Calls {"Open", "Render 0", "Render 160", "Render 320", "Close"}));
    EXPECT_EQ(res.framesRendered, (std::vector<TimeValue> {0, kFrame, 2 * kFrame}));

    ASSERT_EQ(renderer->opens.size(), 1u);
    const TestShared::OpenCall& open = renderer->opens[0];
    EXPECT_EQ(open.scene, GetCOREInterface()->GetRootNode());
    EXPECT_EQ(open.viewNode, cameraNode);
    EXPECT_EQ(open.width, 64);
    EXPECT_EQ(open.height, 48);
    EXPECT_EQ(open.rendType, RENDTYPE_NORMAL);
    EXPECT_FALSE(open.inMtlEdit);
    EXPECT_FALSE(open.netRender);
    EXPECT_TRUE(open.hasProgress);
    // Noted by the renderer during Open: the interface must already report an active render by
    // then, and no longer once the host has returned.
    EXPECT_EQ(open.renderActive, 1);
    EXPECT_FALSE(GetCOREInterface()->IsRenderActive());
    // The view of the camera: world to camera, its field of view.
    ASSERT_TRUE(open.hasView);
    EXPECT_TRUE(open.view.affineTM.Equals(Inverse(cameraTM), 1e-5f));
    EXPECT_FLOAT_EQ(open.view.fov, 0.8f);
    EXPECT_EQ(open.view.projType, PROJ_PERSPECTIVE);
    // No light in the scene: the two default lights.
    ASSERT_EQ(open.lights.size(), 2u);
    EXPECT_EQ(open.lights[0].ls.type, OMNI_LGT);
    // The first of the two default lights is the brighter one, so their order matters.
    EXPECT_GT(open.lights[0].ls.intens, open.lights[1].ls.intens);

    ASSERT_EQ(renderer->renders.size(), 3u);
    for (const TestShared::RenderCall& r : renderer->renders) {
        EXPECT_EQ(r.bitmapWidth, 64);
        EXPECT_EQ(r.bitmapHeight, 48);
        // Without a region in the job the frame covers the whole image, with the upper bounds
        // exclusive: 0 to 64 and 0 to 48.
        EXPECT_EQ(r.frame.regxmin, 0);
        EXPECT_EQ(r.frame.regxmax, 64);
        EXPECT_EQ(r.frame.regymin, 0);
        EXPECT_EQ(r.frame.regymax, 48);
        EXPECT_FLOAT_EQ(r.frame.frameDuration, 1.f);
        ASSERT_TRUE(r.hasView);
        EXPECT_TRUE(r.view.affineTM.Equals(Inverse(cameraTM), 1e-5f));
    }
    // The image is the last frame's.
    ASSERT_TRUE(res.bitmap);
    BMM_Color_fl px;
    ASSERT_TRUE(res.bitmap->GetPixels(32, 12, 1, &px));
    EXPECT_FLOAT_EQ(px.r, 0.2f);
    EXPECT_FLOAT_EQ(px.g, 0.5f);
    EXPECT_FLOAT_EQ(px.b, 0.25f);
    EXPECT_EQ(res.bitmap->windowRecord().displays, 1);
    // The window is shown once for the whole render but refreshed after each of the three frames.
    EXPECT_EQ(res.bitmap->windowRecord().refreshes, 3);
    EXPECT_EQ(res.progressTitles, (std::vector<std::wstring>(3, L"Rendering")));
    // Four progress reports per frame over three frames.
    EXPECT_EQ(res.progressReports.size(), 12u);
}

TEST_F(RenderHost, CameraViewFollowsTheKeyedCameraPerFrame) {
    // With animation on, SetNodeTM sets a key at the given time instead of moving the camera for
    // all times.
    AnimateOn();
    Matrix3 later = cameraTM;
    later.SetTrans(Point3(50.f, -100.f, 10.f));
    cameraNode->SetNodeTM(2 * kFrame, later);
    cameraNode->SetNodeTM(0, cameraTM);
    AnimateOff();
    host::RenderJob job;
    job.width = 8;
    job.height = 8;
    job.camera = cameraNode;
    job.frames = {0, kFrame};
    ASSERT_TRUE(host::renderProduction(renderer, job).ok());
    ASSERT_EQ(renderer->renders.size(), 2u);
    // The view maps world to camera, so its inverse gives back the camera's place.
    EXPECT_NEAR(Inverse(renderer->renders[0].view.affineTM).GetTrans().x, 0.f, 1e-4f);
    // Frame 1 lies half way between the keys at x = 0 and x = 50, which gives 25. A host that took
    // the view once at Open would still show 0 here.
    EXPECT_NEAR(Inverse(renderer->renders[1].view.affineTM).GetTrans().x, 25.f, 1e-3f);
}

TEST_F(RenderHost, RegionRenderPassesTheRegionFromTheBottom) {
    host::RenderJob job;
    job.width = 64;
    job.height = 48;
    // The box runs from column 8 to 40 and from row 4 to 20, counted from the top of the image.
    job.region = Box2(8, 4, 40, 20);
    ASSERT_TRUE(host::renderProduction(renderer, job).ok());
    ASSERT_EQ(renderer->opens.size(), 1u);
    EXPECT_EQ(renderer->opens[0].rendType, RENDTYPE_REGION);
    EXPECT_EQ(renderer->opens[0].viewNode, nullptr);
    const FrameRendParams& f = renderer->renders.at(0).frame;
    EXPECT_EQ(f.regxmin, 8);
    EXPECT_EQ(f.regxmax, 40);
    // The renderer counts rows from the bottom, so the two edges swap as they are flipped: 48 - 20
    // = 28 and 48 - 4 = 44. The height stays 16.
    EXPECT_EQ(f.regymin, 48 - 20);
    EXPECT_EQ(f.regymax, 48 - 4);

    // The right edge of 80 lies beyond the width of 64. The job is refused before the renderer is
    // opened, so the number of opens stays at 1.
    job.region = Box2(8, 4, 80, 20);
    const host::RenderResult outside = host::renderProduction(renderer, job);
    EXPECT_FALSE(outside.ok());
    EXPECT_EQ(renderer->opens.size(), 1u);
}

TEST_F(RenderHost, DefaultLightsOnlyWhenTheSceneHasNone) {
    INode* light = host::createNode(new hosttest::FakeLight(), L"Omni01");
    ASSERT_TRUE(host::renderProduction(renderer, host::RenderJob()).ok());
    // With a light in the scene the host passes no default lights.
    EXPECT_TRUE(renderer->opens.at(0).lights.empty());
    // The light stays in the scene but no longer counts, so the default pair comes back.
    light->SetRenderable(FALSE);
    ASSERT_TRUE(host::renderProduction(renderer, host::RenderJob()).ok());
    EXPECT_EQ(renderer->opens.at(1).lights.size(), 2u);
}

TEST_F(RenderHost, ProgressAbortStopsTheFramesAndStillCloses) {
    struct Case {
        int abortAfter;
        Calls calls;
        std::vector<TimeValue> rendered;
    };
    // Four reports per frame: the fifth report is the second frame's first.
    const Case cases[] = {
        {0, {"Open", "Render 0", "Close"}, {}},
        {5, {"Open", "Render 0", "Render 160", "Close"}, {0}},
        {8, {"Open", "Render 0", "Render 160", "Render 320", "Close"}, {0, kFrame}},
        {-1, {"Open", "Render 0", "Render 160", "Render 320", "Close"}, {0, kFrame, 2 * kFrame}},
    };
    for (const Case& c : cases) {
        // The renderer is shared by the cases, so the calls of the case before have to go.
        renderer->calls.clear();
        host::RenderJob job;
        job.width = 4;
        job.height = 4;
        job.frames = {0, kFrame, 2 * kFrame};
        // This is the number of reports let through before the abort. With 8, frames 0 and 1 use
        // them up and the ninth report, the first of frame 2, aborts: that frame is in the call
        // log but not among the rendered ones. With -1 no abort comes.
        job.abortAfter = c.abortAfter;
        const host::RenderResult res = host::renderProduction(renderer, job);
        EXPECT_EQ(renderer->calls, c.calls) << "abort after " << c.abortAfter;
        EXPECT_EQ(res.framesRendered, c.rendered) << "abort after " << c.abortAfter;
        EXPECT_EQ(res.aborted, c.abortAfter >= 0);
        EXPECT_EQ(res.ok(), c.abortAfter < 0);
        if (c.abortAfter >= 0) {
            // The report that was answered with the abort is recorded too, hence the 1 added.
            EXPECT_EQ(static_cast<int>(res.progressReports.size()), c.abortAfter + 1);
        }
    }
}

// A long animation reports without end: the record keeps the first entries and counts the
// rest, and an abort far past the record still comes at its report.
TEST_F(RenderHost, ProgressRecordStaysBoundedOverAManyFrameRender) {
    const size_t kept = host::RenderProgress::RECORDED_ENTRIES;
    // No outer callback, and 1000 reports let through: those numbered 0 to 999 continue and the
    // next one aborts.
    host::RenderProgress progress(nullptr, 1000);
    for (int i = 0; i < 1000; ++i) {
        progress.SetTitle(L"Rendering frame");
        EXPECT_EQ(progress.Progress(i, 1000), RENDPROG_CONTINUE) << i;
    }
    EXPECT_EQ(progress.Progress(1000, 1000), RENDPROG_ABORT);
    EXPECT_EQ(progress.titles.size(), kept);
    EXPECT_EQ(progress.reports.size(), kept);
    EXPECT_EQ(progress.titleCount(), 1000);
    // The counters run on past the record, and this one includes the aborting report.
    EXPECT_EQ(progress.reportCount(), 1001);
    // Report i carries i as its done value, so the last entry kept being kept - 1 shows that the
    // record holds the earliest reports, not the latest.
    EXPECT_EQ(progress.reports.back(), (std::pair<int, int> {static_cast<int>(kept) - 1, 1000}));

    host::RenderJob job;
    job.width = 4;
    job.height = 4;
    for (int f = 0; f < 300; ++f) job.frames.push_back(f * kFrame);
    const host::RenderResult res = host::renderProduction(renderer, job);
    ASSERT_TRUE(res.ok());
    // The job sets 300 titles, so this holds only while the record limit is no more than 300.
    EXPECT_EQ(res.progressTitles.size(), kept);
    EXPECT_EQ(res.progressReports.size(), kept);
    EXPECT_EQ(res.progressTitleCount, 300);
    EXPECT_EQ(res.progressReportCount, 4 * 300);
}

TEST_F(RenderHost, ProgressIsForwardedAndAnAbortThereStopsTheRender) {
    struct Outer : RendProgressCallback {
        void SetTitle(const MCHAR* t) override { titles.emplace_back(t); }
        // Lets the first report through and aborts at the second, which still belongs to frame 0.
        // The render therefore ends with one title and no second frame.
        int Progress(int done, int total) override { return ++calls >= 2 ? RENDPROG_ABORT : RENDPROG_CONTINUE; }
        std::vector<std::wstring> titles;
        int calls = 0;
    } outer;
    host::RenderJob job;
    job.width = 4;
    job.height = 4;
    job.frames = {0, kFrame};
    job.progress = &outer;
    const host::RenderResult res = host::renderProduction(renderer, job);
    EXPECT_TRUE(res.aborted);
    EXPECT_EQ(outer.titles, (std::vector<std::wstring> {L"Rendering"}));
    EXPECT_EQ(renderer->calls, (Calls {"Open", "Render 0", "Close"}));
}

TEST_F(RenderHost, RefusedOpenAndFailedFrameEndTheRenderWithClose) {
    renderer->refuseOpen = true;
    host::RenderResult res = host::renderProduction(renderer, host::RenderJob());
    // Close is expected even though Open was refused, and the active state must be cleared on this
    // path as well.
    EXPECT_EQ(renderer->calls, (Calls {"Open", "Close"}));
    EXPECT_EQ(res.error, L"the renderer refused to open the render");
    EXPECT_FALSE(GetCOREInterface()->IsRenderActive());

    renderer->refuseOpen = false;
    // Names a frame by its number in time, not by its place in the job: QuickRender further down
    // fails a single frame at 3 * kFrame with the value 3.
    renderer->failFrame = 1;
    renderer->calls.clear();
    host::RenderJob job;
    job.width = 4;
    job.height = 4;
    job.frames = {0, kFrame, 2 * kFrame};
    res = host::renderProduction(renderer, job);
    EXPECT_EQ(renderer->calls, (Calls {"Open", "Render 0", "Render 160", "Close"}));
    EXPECT_EQ(res.error, L"the renderer failed frame 1");
    // The failed frame is not listed, and frame 2 is not tried after it.
    EXPECT_EQ(res.framesRendered, (std::vector<TimeValue> {0}));
}

// Records the bitmaps the host hands it.
class RecordingElement : public IRenderElement {
public:
    // Sets just the element's own switch. The manager has a further one for all elements, and a
    // bitmap is handed out only when both are on.
    explicit RecordingElement(bool enabled) : enabled_(enabled) {}
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x14); }
    void SetEnabled(BOOL on) override { enabled_ = on != FALSE; }
    BOOL IsEnabled() const override { return enabled_; }
    void SetFilterEnabled(BOOL) override {}
    BOOL IsFilterEnabled() const override { return TRUE; }
    void SetElementName(const MCHAR*) override {}
    const MCHAR* ElementName() const override { return L"Recorded"; }
    // Takes a null pointer or an empty holder as size 0 by 0, so the host's withdrawal of the
    // bitmap can be told from its handing over. It stores the pointer without owning what it
    // points to.
    void SetPBBitmap(PBBitmap*& b) const override {
        sizes.emplace_back(b && b->bm ? b->bm->Width() : 0, b && b->bm ? b->bm->Height() : 0);
        bitmap = b;
    }
    void GetPBBitmap(PBBitmap*& b) const override { b = bitmap; }
    // A history with one entry per call, while bitmap keeps only the latest pointer. Both are
    // mutable because the interface declares the setter const.
    mutable std::vector<std::pair<int, int>> sizes;
    mutable PBBitmap* bitmap = nullptr;

private:
    bool enabled_;
};

TEST_F(RenderHost, EnabledRenderElementsGetABitmapForTheRender) {
    IRenderElementMgr* mgr = GetCOREInterface()->GetCurRenderElementMgr();
    auto* on = new RecordingElement(true);
    auto* off = new RecordingElement(false);
    ASSERT_TRUE(mgr->AddRenderElement(on));
    ASSERT_TRUE(mgr->AddRenderElement(off));
    host::RenderJob job;
    job.width = 8;
    job.height = 6;
    ASSERT_TRUE(host::renderProduction(renderer, job).ok());
    // The element is called twice in a render: first with a bitmap of the output size, then with
    // none. The second call leaves no pointer to a bitmap behind in the element.
    EXPECT_EQ(on->sizes, (std::vector<std::pair<int, int>> {{8, 6}, {0, 0}}));
    EXPECT_EQ(on->bitmap, nullptr);
    EXPECT_TRUE(off->sizes.empty());
    // Switches the elements off as a whole. The element is still enabled itself, yet its history
    // stays at the two entries of the first render.
    mgr->SetElementsActive(FALSE);
    ASSERT_TRUE(host::renderProduction(renderer, job).ok());
    EXPECT_EQ(on->sizes.size(), 2u);
    EXPECT_EQ(renderer->opens.at(1).renderActive, 1);
}

TEST_F(RenderHost, NetworkServerRendersAsNetRenderWithoutAWindow) {
    host::setNetServer(true);
    const host::RenderResult res = host::renderProduction(renderer, host::RenderJob());
    ASSERT_TRUE(res.ok());
    EXPECT_TRUE(renderer->opens.at(0).netRender);
    // A production render elsewhere in these tests shows its window once; a network server must
    // not show one at all.
    EXPECT_EQ(res.bitmap->windowRecord().displays, 0);
}

TEST_F(RenderHost, MaterialEditorRendersASampleSphereInASceneOfItsOwn) {
    int live = 0;
    auto* mtl = new CountedMtl(live);
    // Lives on the stack, so the host may use it as the environment but must not delete it.
    PlainMap background;
    // Noted beforehand, so that a sample node left behind in the user's scene would show up.
    const int sceneNodes = GetCOREInterface()->GetRootNode()->NumberOfChildren();
    const host::RenderResult res = host::renderMaterialEditor(renderer, mtl, 40, &background);
    ASSERT_TRUE(res.ok()) << std::string(res.error.begin(), res.error.end());
    EXPECT_EQ(renderer->calls, (Calls {"Open", "Render 0", "Close"}));
    const TestShared::OpenCall& open = renderer->opens.at(0);
    EXPECT_TRUE(open.inMtlEdit);
    EXPECT_EQ(open.width, 40);
    EXPECT_EQ(open.height, 40);
    EXPECT_EQ(open.envMap, &background);
    EXPECT_EQ(open.lights.size(), 2u);
    ASSERT_NE(open.scene, nullptr);
    // The sphere and its view sit under a root apart from the one of the user's scene.
    EXPECT_NE(open.scene, GetCOREInterface()->GetRootNode());
    ASSERT_NE(open.viewNode, nullptr);
    EXPECT_EQ(renderer->renders.at(0).bitmapWidth, 40);
    // The sample scene is gone, the material is still the caller's and the scene unchanged.
    EXPECT_EQ(live, 1);
    // A target normally deletes itself with its last dependent. The host has to let go of the
    // material without that, since the caller still owns it and deletes it below.
    EXPECT_EQ(mtl->NumDependents(), 0);
    EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), sceneNodes);
    mtl->DeleteThis();
    EXPECT_EQ(live, 0);
}

TEST_F(RenderHost, ActiveShadeSessionSetsTheInteractiveObjectUpAndEndsOnAbort) {
    host::ActiveShadeSession session(renderer, 32, 24, cameraNode);
    // Three reports are let through before the session's progress aborts.
    ASSERT_TRUE(session.begin(3));
    TestShared::RecordingIr* ir = renderer->lastIr;
    ASSERT_NE(ir, nullptr);
    // The exact order is checked: everything the interactive object needs is set before
    // BeginSession, so a setter that is added or moved in the host changes this list.
    EXPECT_EQ(ir->calls, (Calls {"SetOwnerWnd", "SetIIRenderMgr", "SetBitmap", "SetSceneINode", "SetUseViewINode", "SetViewINode",
                                 "SetRegion", "SetDefaultLights", "SetProgressCallback", "BeginSession"}));
    EXPECT_EQ(ir->mgr, &session);
    EXPECT_EQ(ir->bitmap, session.bitmap());
    EXPECT_EQ(ir->bitmap->Width(), 32);
    EXPECT_EQ(ir->scene, GetCOREInterface()->GetRootNode());
    EXPECT_TRUE(ir->useView);
    EXPECT_EQ(ir->view, cameraNode);
    EXPECT_TRUE(ir->region.IsEmpty());
    EXPECT_EQ(ir->numLights, 2);
    EXPECT_EQ(GetCOREInterface()->GetInteractiveMode(), 2);

    int broadcasts = 0;
    // Captures nothing, so it converts to the plain function pointer the notification system
    // takes; the counter comes in through the registered pointer.
    auto count = [](void* p, NotifyInfo*) { ++*static_cast<int*>(p); };
    RegisterNotification(count, &broadcasts, NOTIFY_SCENE_ADDED_NODE);
    host::scheduleBroadcast(2, NOTIFY_SCENE_ADDED_NODE);
    // Passes 1 to 3 continue; the fourth report aborts and ends the run.
    EXPECT_EQ(session.pump(100), 3);
    // Must name the same function and pointer as the registration. The counter is a local, so a
    // callback left registered would write to a dead variable.
    UnRegisterNotification(count, &broadcasts, NOTIFY_SCENE_ADDED_NODE);
    EXPECT_EQ(broadcasts, 1);
    // Only the three passes that went on updated the display; the aborted one did not.
    EXPECT_EQ(session.displayUpdates(), 3);
    EXPECT_TRUE(session.progress().aborted());
    session.end();
    EXPECT_EQ(ir->calls.back(), "EndSession");
    EXPECT_EQ(GetCOREInterface()->GetInteractiveMode(), 0);
    // A second end is harmless: EndSession is still found just once in the log.
    session.end();
    EXPECT_EQ(std::count(ir->calls.begin(), ir->calls.end(), "EndSession"), 1);
}

TEST_F(RenderHost, RenderSetupAddsTheRenderersPageAndFiltersOtherTabs) {
    host::TabbedDialog dialog;
    host::SetupTab tabClass(Class_ID(0x111, 0x222), TAB_DIALOG_PROC_CLASS_ID);
    host::SetupTab common(Class_ID(0x4FA95E9B, 0x09A26E66), REF_TARGET_CLASS_ID);
    // Returns one answer for each tab passed in, in the same order. The tab that gives the dialog
    // procedure class is removed, the one that gives the reference target class is added.
    EXPECT_EQ(host::openRenderSetup(renderer, dialog, {&tabClass, &common}),
              (std::vector<int> {TAB_DIALOG_REMOVE_TAB, TAB_DIALOG_ADD_TAB_FILTERED}));
    // The dialog holds only the renderer's own page; the two tabs above are answered for but not
    // put into it.
    ASSERT_EQ(dialog.GetNbPages(), 1);
    const host::TabbedDialog::Page& page = dialog.page(0);
    EXPECT_EQ(page.text, L"Recorder Settings");
    EXPECT_EQ(page.id, TestShared::kRecordingRendererClassID);
    const int expected[6] = {-1, 222, 0, 0, 20, -1};
    EXPECT_TRUE(std::equal(expected, expected + 6, page.numbers));
    // The renderer must have kept the window the dialog made for its page, not one of its own.
    EXPECT_EQ(renderer->tabObject.pageWindow, page.window);
    EXPECT_TRUE(IsWindow(page.window));
}

TEST_F(RenderHost, QuickRenderUsesTheProductionRendererAndOutputSize) {
    Interface* ip = GetCOREInterface();
    ip->AssignProductionRenderer(renderer);
    ip->SetRendWidth(16);
    ip->SetRendHeight(12);
    ip->SetTime(3 * kFrame);
    EXPECT_EQ(ip->QuickRender(), 1);
    // Moves the current time away, so that the second call below depends on the time passed to it.
    ip->SetTime(0);
    // The time was 3 * 160 = 480 ticks when QuickRender was called without one.
    EXPECT_EQ(renderer->calls, (Calls {"Open", "Render 480", "Close"}));
    EXPECT_EQ(renderer->opens.at(0).width, 16);
    // No camera was named, yet the view is the fixture's camera, unlike renderProduction, which
    // passes no view node for a job without a camera.
    EXPECT_EQ(renderer->opens.at(0).viewNode, cameraNode);
    renderer->failFrame = 3;
    // Renders tick 480, which is frame 3 and set to fail, so the call returns 0 instead of 1.
    EXPECT_EQ(ip->QuickRender(3 * kFrame), 0);
}

TEST_F(RenderHost, ProductionRendererIsCreatedWhenNoneIsSet) {
    Interface* ip = GetCOREInterface();
    Renderer* made = ip->GetProductionRenderer();
    // The cast gives null both for a missing renderer and for one of another class, so this one
    // check covers the two.
    ASSERT_NE(dynamic_cast<TestShared::RecordingRenderer*>(made), nullptr);
    // Asking again must return the renderer made by the first call, not a new one.
    EXPECT_EQ(ip->GetProductionRenderer(), made);
    ip->AssignProductionRenderer(renderer);
    EXPECT_EQ(ip->GetProductionRenderer(), renderer);
}

} // namespace
