// The renderer prepares the scene's objects for a production render: RenderBegin once per
// render, map files and Update every frame, RenderEnd at the end.
#include <map>
#include <string>
#include <vector>

#include "PluginFixture.h"
#include "core/SceneCallbackManager.h"

namespace plugtest {
namespace {

// What the renderer asked of each object.
struct Calls {
    int begin = 0, end = 0, loads = 0, updates = 0;
};
std::map<std::wstring, Calls> gCalls;
// The objects in the order they had RenderBegin.
std::vector<std::wstring> gBegun;

// A map or material (by base) that counts the calls and refers to its sub-maps.
template <class Base>
class Counting : public Base {
public:
    explicit Counting(std::wstring name) : name_(std::move(name)) {}
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x5C); }
    void GetClassName(MSTR& s) override { s = L"Counting"; }
    int RenderBegin(TimeValue, ULONG) override {
        gBegun.push_back(name_);
        return ++gCalls[name_].begin;
    }
    int RenderEnd(TimeValue) override { return ++gCalls[name_].end; }
    int LoadMapFiles(TimeValue) override { return ++gCalls[name_].loads; }
    void Update(TimeValue, Interval&) override { ++gCalls[name_].updates; }
    // Sub-maps; a slot that is off is neither loaded nor walked.
    void addMap(Texmap* map, bool on) {
        this->ReplaceReference(static_cast<int>(maps_.size()), nullptr);
        maps_.push_back(nullptr);
        on_.push_back(on);
        this->ReplaceReference(static_cast<int>(maps_.size()) - 1, map);
    }
    int NumRefs() override { return static_cast<int>(maps_.size()); }
    RefTargetHandle GetReference(int i) override { return maps_[static_cast<size_t>(i)]; }
    void SetReference(int i, RefTargetHandle t) override {
        if (i < NumRefs()) maps_[static_cast<size_t>(i)] = dynamic_cast<Texmap*>(t);
    }
    int NumSubTexmaps() override { return NumRefs(); }
    Texmap* GetSubTexmap(int i) override { return maps_[static_cast<size_t>(i)]; }
    int SubTexmapOn(int i) override { return on_[static_cast<size_t>(i)] ? 1 : 0; }

private:
    std::wstring name_;
    std::vector<Texmap*> maps_;
    std::vector<bool> on_;
};
using CountingMap = Counting<Texmap>;
using CountingMtl = Counting<Mtl>;

class SceneCallbacks : public PluginHost {
protected:
    void TearDown() override {
        host::clearScene();
        GetCOREInterface()->SetEnvironmentMap(nullptr);
        PluginHost::TearDown();
        gCalls.clear();
    }
};

TEST_F(SceneCallbacks, ObjectsBeginOnceLoadAndUpdateEveryFrameAndEndAtClose) {
    gCalls.clear();
    auto* material = new CountingMtl(L"material");
    auto* onMap = new CountingMap(L"onMap");
    auto* offMap = new CountingMap(L"offMap");
    material->addMap(onMap, true);
    material->addMap(offMap, false);
    INode* shown = host::createNode(nullptr, L"Shown");
    shown->SetMtl(material);
    INode* hidden = host::createNode(nullptr, L"Hidden");
    hidden->Hide(TRUE);
    hidden->SetMtl(new CountingMtl(L"hiddenMaterial"));
    INode* excluded = host::createNode(nullptr, L"NotRenderable");
    excluded->SetRenderable(FALSE);
    excluded->SetMtl(new CountingMtl(L"excludedMaterial"));
    auto* environment = new CountingMap(L"environment");
    GetCOREInterface()->SetEnvironmentMap(environment);
    GetCOREInterface()->SetUseEnvironmentMap(TRUE);

    makeRenderer("int vfb.type = 1\nint progressive.maxPasses = 1\n");
    host::RenderJob job;
    job.width = 8;
    job.height = 4;
    job.frames = {0, 160, 320};
    // Between the frames nothing has ended yet.
    job.frameDone = [](TimeValue, Bitmap*) {
        EXPECT_EQ(gCalls[L"material"].end, 0);
        return true;
    };
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    ASSERT_EQ(result.framesRendered.size(), 3u);

    struct Expected {
        const wchar_t* name;
        int begin, end, loads, updates;
    };
    // RenderBegin once per render across all registrations; RenderEnd once in each registered
    // object's hierarchy: the material and its maps end in the node's and in the material's own.
    const Expected table[] = {
        {L"material", 1, 2, 0, 3},         // a material: no map files of its own
        {L"onMap", 1, 2, 3, 0},            // reached through the material, loaded every frame
        {L"offMap", 1, 2, 0, 0},           // a reference, so begun and ended; its slot is off
        {L"environment", 1, 1, 3, 3},      // registered itself: loaded and updated
        {L"hiddenMaterial", 0, 0, 0, 0},   // hidden nodes are left out
        {L"excludedMaterial", 0, 0, 0, 0}, // so are nodes that do not render
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(std::string(e.name, e.name + std::wcslen(e.name)));
        const Calls c = gCalls[e.name];
        EXPECT_EQ(c.begin, e.begin);
        EXPECT_EQ(c.end, e.end);
        EXPECT_EQ(c.loads, e.loads);
        EXPECT_EQ(c.updates, e.updates);
    }

    // A second render begins every object again.
    gCalls.clear();
    job.frames = {0};
    job.frameDone = nullptr;
    result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(gCalls[L"material"].begin, 1);
    EXPECT_EQ(gCalls[L"material"].end, 2);
}

// Objects the host lets go of (deleted during the render) leave the others registered and begun;
// a tree registered again adds only what is new, each object once.
TEST_F(SceneCallbacks, ObjectsLetGoByTheHostLeaveTheOthersBegunAndATreeAddedAgainAddsOnlyTheNew) {
    gCalls.clear();
    constexpr int NODES = 200;
    std::vector<INode*> nodes;
    std::vector<CountingMtl*> materials;
    for (int i = 0; i < NODES; ++i) {
        nodes.push_back(host::createNode(nullptr, (L"N" + std::to_wstring(i)).c_str()));
        materials.push_back(new CountingMtl(L"m" + std::to_wstring(i)));
        nodes.back()->SetMtl(materials.back());
    }
    INode* root = GetCOREInterface()->GetRootNode();
    Nuvela::SceneCallbackManager manager;
    manager.add(root);
    manager.add(root);
    const int all = manager.count();
    ASSERT_GE(all, 2 * NODES);
    manager.onRender(0, {});
    // Three in four nodes and their materials deleted: their registrations go.
    for (int i = 0; i < NODES; ++i)
        if (i % 4 != 0) {
            materials[static_cast<size_t>(i)]->DeleteMe();
            nodes[static_cast<size_t>(i)]->DeleteMe();
        }
    const int left = all - 2 * (NODES * 3 / 4);
    EXPECT_EQ(manager.count(), left);
    manager.onRender(160, {});
    for (int i = 0; i < NODES; i += 4) EXPECT_EQ(gCalls[L"m" + std::to_wstring(i)].begin, 1) << i;

    // New materials on ten nodes; the tree again: those ten come in, nothing twice.
    for (int i = 1; i <= 10; ++i) nodes[static_cast<size_t>(4 * i)]->SetMtl(new CountingMtl(L"new" + std::to_wstring(i)));
    // The materials they wore are held by the registry alone now.
    manager.add(root);
    manager.add(materials[0]);
    EXPECT_EQ(manager.count(), left + 10);
    manager.onRender(320, {});
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(gCalls[L"new" + std::to_wstring(i)].begin, 1) << i;
    EXPECT_EQ(gCalls[L"m0"].begin, 1);
    manager.releaseAll();
    EXPECT_EQ(manager.count(), 0);
    // RenderEnd in each registered hierarchy that reaches it: a material its node still wears
    // ends with the node and on its own, one the registry alone holds once.
    for (int i = 0; i < NODES; i += 4) EXPECT_EQ(gCalls[L"m" + std::to_wstring(i)].end, i == 0 || i > 40 ? 2 : 1) << i;
    for (int i = 1; i <= 10; ++i) materials[static_cast<size_t>(4 * i)]->DeleteMe();
}

// The host may put another object in a registered one's slot: it begins once there and stays
// out of the registrations until it is added; an object let go takes the first empty slot when
// it comes back, and begins again.
TEST_F(SceneCallbacks, AnObjectTheHostPutsInARegisteredSlotBeginsOnceAndEndsInEachSlotItHolds) {
    gCalls.clear();
    gBegun.clear();
    auto* a = new CountingMap(L"a");
    auto* b = new CountingMap(L"b");
    auto* c = new CountingMap(L"c");
    Nuvela::SceneCallbackManager manager;
    manager.add(a);
    manager.add(c);
    manager.add(a);
    EXPECT_EQ(manager.NumRefs(), 2);
    manager.onRender(0, {});
    const int slotOfA = manager.FindRef(a);
    ASSERT_EQ(slotOfA, 0);
    EXPECT_EQ(manager.ReplaceReference(slotOfA, b, FALSE), REF_SUCCEED); // b where a was
    EXPECT_EQ(manager.count(), 1);
    manager.onRender(160, {});
    manager.onRender(320, {});
    manager.add(b); // a slot of its own now, begun already
    EXPECT_EQ(manager.count(), 2);
    EXPECT_EQ(manager.FindRef(b), 0);
    EXPECT_EQ(manager.NumRefs(), 3);
    manager.onRender(480, {});
    // c let go: a comes back in its slot and begins again.
    EXPECT_EQ(manager.ReplaceReference(1, nullptr, FALSE), REF_SUCCEED);
    manager.add(a);
    EXPECT_EQ(manager.FindRef(a), 1);
    EXPECT_EQ(manager.count(), 2);
    manager.onRender(640, {});
    EXPECT_EQ(gBegun, (std::vector<std::wstring> {L"a", L"c", L"b", L"a"}));
    struct Expected {
        const wchar_t* name;
        int begin, updates;
    };
    const Expected table[] = {{L"a", 2, 2}, {L"b", 1, 6}, {L"c", 1, 4}};
    for (const Expected& e : table) {
        SCOPED_TRACE(std::string(e.name, e.name + std::wcslen(e.name)));
        EXPECT_EQ(gCalls[e.name].begin, e.begin);
        EXPECT_EQ(gCalls[e.name].updates, e.updates);
        EXPECT_EQ(gCalls[e.name].end, 0);
    }
    manager.releaseAll();
    EXPECT_EQ(manager.NumRefs(), 0);
    EXPECT_EQ(manager.count(), 0);
    // Each slot's hierarchy ends on its own: b holds two.
    EXPECT_EQ(gCalls[L"a"].end, 1);
    EXPECT_EQ(gCalls[L"b"].end, 2);
    EXPECT_EQ(gCalls[L"c"].end, 0);
    // A render after the release begins every object again.
    manager.add(b);
    manager.onRender(0, {});
    EXPECT_EQ(gCalls[L"b"].begin, 2);
    manager.releaseAll();
    for (CountingMap* map : {a, b, c}) map->DeleteMe();
}

} // namespace
} // namespace plugtest
