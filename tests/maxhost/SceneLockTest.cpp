// The scene lock: the host's setters are edits that tell the edit listeners once, before they
// take the lock; a reader on another thread sees an edit whole.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "HostTestSupport.h"
#include "Interface.h"
#include "SceneLock.h"

namespace {

struct EditProbe {
    int calls = 0;
    bool pendingSeen = true;
    static void listener(void* data) {
        auto* probe = static_cast<EditProbe*>(data);
        ++probe->calls;
        probe->pendingSeen = probe->pendingSeen && host::sceneEditPending();
    }
};

class SceneLock : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        texture = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
        ASSERT_NE(texture, nullptr);
        node = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID), L"Box");
        host::addSceneEditListener(EditProbe::listener, &probe);
        host::addSceneEditListener(EditProbe::listener, &probe); // once
    }
    void TearDown() override {
        host::removeSceneEditListener(EditProbe::listener, &probe);
        GetCOREInterface()->SetEnvironmentMap(nullptr);
        GetCOREInterface()->SetTime(0);
        host::clearScene();
    }
    EditProbe probe;
    Texmap* texture = nullptr;
    INode* node = nullptr;
};

TEST_F(SceneLock, EveryKindOfSceneEditTellsTheListenersOnce) {
    Interface* ip = GetCOREInterface();
    auto* material = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    probe.calls = 0;
    const struct {
        const char* edit;
        std::function<void()> apply;
    } cases[] = {
        {"node transform", [&] { node->SetNodeTM(0, TransMatrix(Point3(1.f, 2.f, 3.f))); }},
        {"node flag", [&] { node->SetRenderable(FALSE); }},
        {"parameter", [&] { texture->GetParamBlock(0)->SetValue(host::kColor1, 0, Color(1.f, 0.f, 0.f)); }},
        {"block reset", [&] { texture->GetParamBlock(0)->ResetAll(); }},
        {"reference", [&] { node->SetMtl(material); }},
        {"environment map", [&] { ip->SetEnvironmentMap(texture); }},
        {"environment switch", [&] { ip->SetUseEnvironmentMap(TRUE); }},
        {"background", [&] { ip->SetBackGround(0, Point3(0.1f, 0.2f, 0.3f)); }},
        {"time", [&] { ip->SetTime(160); }},
        {"new node", [&] { host::createNode(nullptr, L"Empty"); }},
        {"deleted node", [&] { node->DeleteMe(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        probe.calls = 0;
        c.apply();
        EXPECT_EQ(probe.calls, 1); // nested edits of the setter tell nobody again
        EXPECT_TRUE(probe.pendingSeen);
        EXPECT_FALSE(host::sceneEditPending());
    }
    // Reads are no edits; nor are edits inside an edit; a removed listener hears nothing.
    probe.calls = 0;
    {
        host::SceneRead read;
        host::SceneEdit outer;
        host::SceneEdit inner;
    }
    EXPECT_EQ(probe.calls, 1);
    host::removeSceneEditListener(EditProbe::listener, &probe);
    ip->SetBackGround(0, Point3(0.f, 0.f, 0.f));
    EXPECT_EQ(probe.calls, 1);
}

// The main thread edits while another thread reads under the lock (run under ThreadSanitizer):
// the reader never sees an edit half made.
TEST_F(SceneLock, AReaderSeesEachEditWhole) {
    std::atomic<bool> stop {false};
    std::atomic<int> torn {0};
    std::thread reader([&] {
        while (!stop.load()) {
            host::SceneRead read;
            const Point3 p = node->GetNodeTM(0).GetTrans();
            if (p.x != p.y) ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        host::SceneEdit edit;
        node->SetNodeTM(0, TransMatrix(Point3(float(i), 0.f, 0.f)));
        node->SetNodeTM(0, TransMatrix(Point3(float(i), float(i), 0.f)));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
