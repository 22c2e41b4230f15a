// The interactive render driven through the host's ActiveShade session: what each kind of scene
// change translates again, restarts or keeps, and what the session leaves behind.
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "PluginFixture.h"
#include "settings/SettingIds.h"
#include "settings/PluginSettings.h"

namespace plugtest {
namespace {

using namespace Nuvela;

constexpr int WAIT_MS = 60000;
// Display updates come every 200 ms while a pass renders: this bounds every wait for a restart.
constexpr int MAX_UPDATES_PER_RESTART = 300;

// A mesh that counts how often the renderer asks for its render mesh (once per translation).
class CountingMesh : public TriObject {
public:
    CountingMesh() {
        Mesh& m = GetMesh();
        m.setNumVerts(4);
        const Point3 corners[4] = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}};
        for (int i = 0; i < 4; ++i) m.setVert(i, corners[i]);
        m.setNumFaces(2);
        m.faces[0].setVerts(0, 1, 2);
        m.faces[1].setVerts(0, 2, 3);
        m.faces[0].setSmGroup(1);
        m.faces[1].setSmGroup(1);
    }
    Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override {
        ++translations;
        return TriObject::GetRenderMesh(t, node, view, needDelete);
    }
    int RenderBegin(TimeValue, ULONG) override {
        ++begins;
        return 0;
    }
    int RenderEnd(TimeValue) override {
        ++ends;
        return 0;
    }
    std::atomic<int> translations {0};
    std::atomic<int> begins {0}, ends {0};
};

std::atomic<int> gPasses {0};
void countPass(void*, NotifyInfo*) { ++gPasses; }

class ActiveShade : public PluginHost {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        PluginHost::SetUp();
        ip()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
        gPasses = 0;
        RegisterNotification(countPass, nullptr, NOTIFY_PRE_RENDERFRAME);
        // Renders run until something stops them, with the host's background and no stamp.
        production = makeRenderer("int progressive.maxPasses = 0\nint progressive.timeLimit = 0\nbool renderstamp.use = false\n"
                                  "bool useMaxBackground = true\n");
        ip()->AssignProductionRenderer(production);
    }
    void TearDown() override {
        session.reset();
        UnRegisterNotification(countPass, nullptr);
        // Children (made after their parents) first.
        for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) (*n)->DeleteMe();
        nodes.clear();
        ip()->SetTime(0);
        ip()->SetEnvironmentMap(nullptr);
        PluginHost::TearDown();
    }
    static Interface* ip() { return GetCOREInterface(); }
    static IParamBlock2* block(Renderer* r) { return r->GetParamBlock(0); }
    Renderer* activeShadeRenderer() { return ip()->GetActiveShadeRenderer(); }

    INode* addMesh(const wchar_t* name, float x) {
        auto* mesh = new CountingMesh();
        INode* node = host::createNode(mesh, name);
        node->SetNodeTM(0, TransMatrix(Point3(x, 0.f, -5.f)));
        nodes.push_back(node);
        meshes.push_back(mesh);
        return node;
    }
    std::vector<int> translations() const {
        std::vector<int> out;
        for (CountingMesh* m : meshes) out.push_back(m->translations.load());
        return out;
    }

    void start(int width = 16, int height = 8) {
        session = std::make_unique<host::ActiveShadeSession>(activeShadeRenderer(), width, height);
        ASSERT_TRUE(session->begin());
        waitForPassAfter(0);
    }
    // Waits until the run has started more than `before` passes and the latest one shows its
    // image (its translation is done).
    void waitForPassAfter(int before) {
        for (int i = 0; i < MAX_UPDATES_PER_RESTART && gPasses.load() <= before; ++i)
            ASSERT_TRUE(session->waitForDisplayUpdates(1, WAIT_MS)) << "the session shows no images";
        ASSERT_GT(gPasses.load(), before) << "no pass started";
        ASSERT_TRUE(session->waitForDisplayUpdates(1, WAIT_MS));
    }
    static void expectColour(Bitmap* bitmap, float r, float g, float b) {
        ASSERT_NE(bitmap, nullptr);
        std::vector<BMM_Color_fl> row(static_cast<size_t>(bitmap->Width()));
        for (int y = 0; y < bitmap->Height(); ++y) {
            bitmap->GetPixels(0, y, bitmap->Width(), row.data());
            for (const BMM_Color_fl& px : row) {
                ASSERT_NEAR(px.r, r, 0.01f) << "row " << y;
                ASSERT_NEAR(px.g, g, 0.01f) << "row " << y;
                ASSERT_NEAR(px.b, b, 0.01f) << "row " << y;
            }
        }
    }

    Renderer* production = nullptr;
    std::unique_ptr<host::ActiveShadeSession> session;
    std::vector<INode*> nodes;
    std::vector<CountingMesh*> meshes;
};

TEST_F(ActiveShade, MovingANodeTranslatesOnlyThatNodeAgain) {
    addMesh(L"A", 0.f);
    INode* b = addMesh(L"B", 2.f);
    addMesh(L"C", 4.f);
    start();
    EXPECT_EQ(translations(), (std::vector<int> {1, 1, 1}));
    const int passes = gPasses;
    b->SetNodeTM(0, TransMatrix(Point3(2.f, 1.f, -5.f)));
    waitForPassAfter(passes);
    EXPECT_EQ(translations(), (std::vector<int> {1, 2, 1}));
}

TEST_F(ActiveShade, ChangingAMaterialTranslatesTheNodesThatUseIt) {
    INode* a = addMesh(L"A", 0.f);
    INode* b = addMesh(L"B", 2.f);
    INode* c = addMesh(L"C", 4.f);
    Mtl* shared = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->GetParamBlock(0), nullptr);
    a->SetMtl(shared);
    b->SetMtl(shared);
    c->SetMtl(host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID));
    start();
    const int passes = gPasses;
    shared->GetParamBlock(0)->SetValue(host::kStdDiffuse, 0, Color(0.9f, 0.1f, 0.1f));
    waitForPassAfter(passes);
    EXPECT_EQ(translations(), (std::vector<int> {2, 2, 1}));
}

TEST_F(ActiveShade, MapAndRendererChangesRestartWithoutTranslation) {
    addMesh(L"A", 0.f);
    Texmap* environment = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    ip()->SetEnvironmentMap(environment);
    ip()->SetUseEnvironmentMap(TRUE);
    start();
    const struct {
        const char* change;
        std::function<void()> apply;
    } cases[] = {
        {"environment map parameter", [&] { environment->GetParamBlock(0)->SetValue(host::kColor1, 0, Color(0.5f, 0.5f, 0.f)); }},
        {"ActiveShade renderer parameter",
         [&] { block(activeShadeRenderer())->SetValue(PluginSettingId::MB_SHUTTER_SPEED, 0, 100.f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const int passes = gPasses;
        c.apply();
        waitForPassAfter(passes);
        EXPECT_EQ(translations(), (std::vector<int> {1}));
    }
}

TEST_F(ActiveShade, TheTimeSliderTranslatesTheWholeSceneOnce) {
    INode* parent = addMesh(L"Parent", 0.f);
    INode* child = addMesh(L"Child", 2.f);
    parent->AttachChild(child);
    addMesh(L"Other", 4.f);
    start();
    EXPECT_EQ(translations(), (std::vector<int> {1, 1, 1}));
    const int passes = gPasses;
    session->setTime(160);
    waitForPassAfter(passes);
    EXPECT_EQ(translations(), (std::vector<int> {2, 2, 2}));
}

TEST_F(ActiveShade, EnvironmentChangesRestartTheRender) {
    ip()->SetUseEnvironmentMap(FALSE);
    start();
    const struct {
        const char* change;
        std::function<void()> apply;
    } cases[] = {
        {"use of the environment map", [&] { session->setUseEnvironmentMap(true); }},
        {"environment map", [&] { session->setEnvironmentMap(host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID)); }},
        {"environment map removed", [&] { session->setEnvironmentMap(nullptr); }},
        {"use of the environment map off", [&] { session->setUseEnvironmentMap(false); }},
        {"background colour", [&] { session->setBackground(Point3(0.7f, 0.3f, 0.1f)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        const int passes = gPasses;
        c.apply();
        waitForPassAfter(passes);
    }
    // The restarted render shows the new background (an empty scene renders the background).
    session->end();
    expectColour(session->bitmap(), 0.7f, 0.3f, 0.1f);
}

TEST_F(ActiveShade, ResizingRebuildsTheFrameBufferAtTheNewSize) {
    start(16, 8);
    // A larger window, then a new bitmap of the same size (the host frees the one it replaces).
    for (const auto& [w, h] : {std::pair {24, 12}, std::pair {24, 12}}) {
        const int passes = gPasses;
        session->resize(w, h);
        waitForPassAfter(passes);
    }
    session->end();
    Bitmap* bitmap = session->bitmap();
    ASSERT_EQ(bitmap->Width(), 24);
    ASSERT_EQ(bitmap->Height(), 12);
    // Every pixel of the latest bitmap was rendered.
    expectColour(bitmap, 0.2f, 0.4f, 0.6f);
}

TEST_F(ActiveShade, EachRegionChangeAdvancesTheRandomSeedByOne) {
    start();
    IParamBlock2* settings = block(activeShadeRenderer());
    const int seed = settings->GetInt(SettingId::RANDOM_SEED, 0);
    for (int k = 1; k <= 2; ++k) {
        const int passes = gPasses;
        session->setRegion(Box2(2, 1, 9, 5));
        waitForPassAfter(passes);
        EXPECT_EQ(settings->GetInt(SettingId::RANDOM_SEED, 0), seed + k);
    }
}

// The region is given in the bitmap's rows (top first): a black panel that appears with a region
// over the top half darkens only the top half, the rest keeps the background rendered before.
TEST_F(ActiveShade, ARegionRendersItsOwnRowsOfTheBitmap) {
    start(16, 8);
    const int passes = gPasses;
    {
        host::SceneEdit edit; // both changes reach one pass
        session->setRegion(Box2(0, 0, 16, 4));
        INode* panel = addMesh(L"Panel", 0.f);
        panel->SetWireColor(RGB(0, 0, 0));
        panel->SetNodeTM(0, ScaleMatrix(Point3(1000.f, 1000.f, 1.f)) * TransMatrix(Point3(-500.f, -500.f, -5.f)));
    }
    waitForPassAfter(passes);
    // Mean blue of the rows [y0, y1) of the shown image.
    auto blue = [&](int y0, int y1) {
        host::SceneRead read; // the run writes the bitmap under the scene lock
        Bitmap* bitmap = session->bitmap();
        std::vector<BMM_Color_fl> row(static_cast<size_t>(bitmap->Width()));
        double sum = 0;
        for (int y = y0; y < y1; ++y) {
            bitmap->GetPixels(0, y, bitmap->Width(), row.data());
            for (const BMM_Color_fl& px : row) sum += px.b;
        }
        return sum / (double(y1 - y0) * bitmap->Width());
    };
    // The panel's samples gather in the region until they outweigh the background's.
    for (int i = 0; i < MAX_UPDATES_PER_RESTART && blue(0, 4) > 0.3 && blue(4, 8) > 0.3; ++i)
        ASSERT_TRUE(session->waitForDisplayUpdates(1, WAIT_MS));
    EXPECT_LT(blue(0, 4), 0.3);
    EXPECT_NEAR(blue(4, 8), 0.6, 0.01);
}

TEST_F(ActiveShade, ARenderThatReachesItsPassLimitStartsAgain) {
    addMesh(L"A", 0.f);
    block(activeShadeRenderer())->SetValue(SettingId::PROGRESSIVE_MAX_PASSES, 0, 1);
    start();
    const int passes = gPasses;
    waitForPassAfter(passes + 1);
    // Restarts without a change translate nothing.
    EXPECT_EQ(translations(), (std::vector<int> {1}));
}

TEST_F(ActiveShade, EndSessionCopiesTheEditsBackExceptTheSessionsOwnSettings) {
    IParamBlock2* productionBlock = block(production);
    IParamBlock2* interactiveBlock = block(activeShadeRenderer());
    productionBlock->SetValue(SettingId::RANDOM_SEED, 0, 77);
    productionBlock->SetValue(SettingId::PROGRESSIVE_MAX_PASSES, 0, 5);
    const int productionSamples = productionBlock->GetInt(SettingId::PATHTRACING_SAMPLES, 0);
    start();
    // The production settings came in, the session's own stayed.
    EXPECT_EQ(interactiveBlock->GetInt(SettingId::RANDOM_SEED, 0), 77);
    EXPECT_EQ(interactiveBlock->GetInt(SettingId::PROGRESSIVE_MAX_PASSES, 0), 0);
    EXPECT_EQ(interactiveBlock->GetInt(SettingId::PATHTRACING_SAMPLES, 0), 4);
    EXPECT_EQ(interactiveBlock->GetInt(PluginSettingId::IS_INTERACTIVE, 0), 1);

    const int passes = gPasses;
    interactiveBlock->SetValue(SettingId::RANDOM_SEED, 0, 99);
    interactiveBlock->SetValue(PluginSettingId::MB_SHUTTER_SPEED, 0, 125.f);
    interactiveBlock->SetValue(SettingId::PROGRESSIVE_MAX_PASSES, 0, 3);
    waitForPassAfter(passes);
    session->end();

    EXPECT_EQ(productionBlock->GetInt(SettingId::RANDOM_SEED, 0), 99);
    EXPECT_FLOAT_EQ(productionBlock->GetFloat(PluginSettingId::MB_SHUTTER_SPEED, 0), 125.f);
    EXPECT_EQ(productionBlock->GetInt(SettingId::PROGRESSIVE_MAX_PASSES, 0), 5);
    EXPECT_EQ(productionBlock->GetInt(SettingId::PATHTRACING_SAMPLES, 0), productionSamples);
    EXPECT_EQ(productionBlock->GetInt(PluginSettingId::IS_INTERACTIVE, 0), 0);
    EXPECT_EQ(interactiveBlock->GetInt(PluginSettingId::IS_INTERACTIVE, 0), 0);
}

TEST_F(ActiveShade, EndSessionWaitsForTheRunAndReleasesEverything) {
    INode* a = addMesh(L"A", 0.f);
    a->SetMtl(host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID));
    start();
    auto* references = dynamic_cast<ReferenceMaker*>(session->interactive());
    ASSERT_NE(references, nullptr);
    EXPECT_GT(references->NumRefs(), 0);
    EXPECT_EQ(ip()->GetInteractiveMode(), 2);
    // A second pass translates the node again; the render calls stay one pair.
    const int passes = gPasses;
    a->SetNodeTM(0, TransMatrix(Point3(0.f, 1.f, -5.f)));
    waitForPassAfter(passes);
    const int dependents = a->NumDependents();
    session->end();
    EXPECT_EQ(meshes[0]->begins.load(), 1);
    EXPECT_EQ(meshes[0]->ends.load(), 1);
    // The run has ended by the time EndSession returns, and nothing is referenced any more.
    EXPECT_FALSE(session->interactive()->IsRendering());
    for (int i = 0; i < references->NumRefs(); ++i) EXPECT_EQ(references->GetReference(i), nullptr);
    EXPECT_LT(a->NumDependents(), dependents);
    EXPECT_EQ(ip()->GetInteractiveMode(), 0);
}

TEST_F(ActiveShade, ASecondSessionIsRefusedWhileOneRuns) {
    addMesh(L"A", 0.f);
    start();
    host::ActiveShadeSession second(activeShadeRenderer(), 8, 8);
    ASSERT_TRUE(second.begin());
    auto* references = dynamic_cast<ReferenceMaker*>(second.interactive());
    ASSERT_NE(references, nullptr);
    EXPECT_EQ(references->NumRefs(), 0);
    second.end();
    // The first session still runs.
    const int passes = gPasses;
    nodes[0]->SetNodeTM(0, TransMatrix(Point3(0.f, 1.f, -5.f)));
    waitForPassAfter(passes);
    EXPECT_EQ(translations(), (std::vector<int> {2}));
}

// The main thread records changes while the run thread reads and empties the change sets
// between passes (run under ThreadSanitizer).
TEST_F(ActiveShade, ChangesRecordedWhileTheRunReadsThem) {
    for (int i = 0; i < 4; ++i) addMesh(L"N", static_cast<float>(i));
    start();
    for (int i = 0; i < 400; ++i) {
        INode* node = nodes[static_cast<size_t>(i) % nodes.size()];
        node->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
        if (i % 7 == 0) BroadcastNotification(NOTIFY_SCENE_PRE_DELETED_NODE, node);
        if (i % 50 == 0) session->setTime(i % 100 == 0 ? 160 : 0);
        if (i % 10 == 0) std::this_thread::yield();
    }
    const int passes = gPasses;
    nodes[0]->NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    waitForPassAfter(passes);
    session->end();
    for (int n : translations()) EXPECT_GE(n, 2);
    EXPECT_FALSE(session->interactive()->IsRendering());
}

// The main thread edits node transforms, a material, the maps the render evaluates per
// sample and the environment while the run translates and renders: an edit waits for the
// pass's translation and stops its render first (run under ThreadSanitizer).
TEST_F(ActiveShade, SceneEditsWhileTheRunTranslatesAndRenders) {
    INode* a = addMesh(L"A", 0.f);
    INode* b = addMesh(L"B", 2.f);
    auto* material = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    auto* texture = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    auto* environment = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(environment, nullptr);
    material->SetSubTexmap(ID_DI, texture);
    a->SetMtl(material);
    b->SetMtl(material);
    ip()->SetEnvironmentMap(environment);
    ip()->SetUseEnvironmentMap(TRUE);
    start();
    const std::vector<int> first = translations();
    const std::function<void(int)> edits[] = {
        [&](int i) { a->SetNodeTM(0, TransMatrix(Point3(0.f, 0.01f * i, -5.f))); },
        [&](int i) { material->GetParamBlock(0)->SetValue(host::kStdDiffuse, 0, Color(0.01f * i, 0.5f, 0.5f)); },
        [&](int i) { texture->GetParamBlock(0)->SetValue(host::kColor1, 0, Color(0.5f, 0.01f * i, 0.5f)); },
        [&](int i) { environment->GetParamBlock(0)->SetValue(host::kColor2, 0, Color(0.5f, 0.5f, 0.01f * i)); },
        [&](int i) { session->setBackground(Point3(0.01f * i, 0.2f, 0.3f)); },
        [&](int i) { session->setUseEnvironmentMap(i % 2 == 0); },
        [&](int i) { b->SetNodeTM(0, TransMatrix(Point3(2.f, 0.f, -5.f - 0.01f * i))); },
    };
    for (int i = 0; i < 70; ++i) {
        edits[i % std::size(edits)](i);
        // Now and then a pass renders long enough to show its image before the next edit.
        if (i % 10 == 9) waitForPassAfter(gPasses);
    }
    const int passes = gPasses;
    b->SetNodeTM(0, TransMatrix(Point3(2.f, 1.f, -5.f)));
    waitForPassAfter(passes);
    EXPECT_TRUE(session->interactive()->IsRendering());
    session->end();
    const std::vector<int> last = translations();
    for (size_t i = 0; i < last.size(); ++i) EXPECT_GT(last[i], first[i]) << "node " << i;
}

} // namespace
} // namespace plugtest
