// The utility plug-in's scatter rendered through the host and the renderer plug-in: its
// instances render like the same placements made as ordinary nodes.
#include <algorithm>
#include <cmath>
#include <thread>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ClassIdTable.h"
#include "Interface.h"
#include "JsonScene.h"
#include "OneTriangle.h"
#include "PluginFixture.h"
#include "Scatter/Scatter.h"
#include "api/ICore.h"

namespace plugtest {
namespace {

// A grey ground seen from above, with boxes scattered over it; the scene's first node is
// the scatter, the second the camera.
const char* SCENE = R"({
  "materials": {"White": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.9, 0.9, 0.9]}}},
  "nodes": [
    {"name": "Forest", "object": {"class": "NScatter", "params": {
      "distributionObject": ["Ground"], "scatteredObject": ["Tree"], "count": 30, "seed": 5, "randomType": 0,
      "rotationMaxZ": 90, "scaleMinUniform": 60, "scaleMaxUniform": 140, "alignNormals": true}}},
    {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}},
    {"name": "Ground", "object": {"class": "Plane", "params": {"length": 100, "width": 100}},
     "wireColor": [60, 60, 60]},
    {"name": "Tree", "object": {"class": "Box", "params": {"length": 6, "width": 6, "height": 12}}, "material": "White",
     "hidden": true, "objectOffset": {"position": [2, 0, 0]}}
  ]})";

TEST_F(PluginHost, ScatterRendersLikeTheSameInstancesAsNodes) {
    Nuvela::ICore::initLib(false);
    host::registerNativeClasses();
    host::PluginProblem problem;
    ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    // The scene's objects belong to the utility module: they go before the module unloads.
    struct ClearScene {
        ~ClearScene() { host::clearScene(); }
    } clearScene;
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(SCENE, std::strlen(SCENE), L"scatter.json", L".", error, &top))
        << std::string(error.begin(), error.end());
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    INode* scatterNode = top[0];
    ::Object* object = scatterNode->EvalWorldState(0, TRUE).obj;
    ASSERT_EQ(object->ClassID(), Nuvela::ClassIdTable::Scatter);
    const auto* scatter = static_cast<const Nuvela::Scatter*>(object);
    ASSERT_EQ(scatter->distribution().instances.size(), 30u);

    constexpr int SIZE = 32;
    host::RenderJob job;
    job.width = SIZE;
    job.height = SIZE;
    job.camera = top[1];
    job.frames = {0};
    makeRenderer("int progressive.maxPasses = 16\nint raycaster.maxDepth = 8\n");
    host::RenderResult scattered = host::renderProduction(renderer, job);
    ASSERT_TRUE(scattered.ok()) << std::string(scattered.error.begin(), scattered.error.end());

    // The same placements as ordinary nodes of the tree's object (the scatter left out).
    INode* tree = nullptr;
    for (int i = 0; i < GetCOREInterface()->GetRootNode()->NumberOfChildren(); ++i)
        if (std::wstring(GetCOREInterface()->GetRootNode()->GetChildNode(i)->GetName()) == L"Tree")
            tree = GetCOREInterface()->GetRootNode()->GetChildNode(i);
    ASSERT_NE(tree, nullptr);
    const Nuvela::ScatterDistribution& d = scatter->distribution();
    std::vector<Nuvela::AffineTm> placements;
    for (const Nuvela::ScatterInstance& inst : d.instances)
        placements.push_back(Nuvela::scatterInstanceTransform(inst, scatter->params(), d.objects[inst.objectIndex]));
    scatterNode->SetRenderable(FALSE);
    for (const Nuvela::AffineTm& a : placements) {
        // The instance transform includes the object's offset: the copies carry none.
        INode* n = host::createNode(tree->GetObjectRef(), L"Copy");
        Matrix3 m;
        for (int j = 0; j < 4; ++j) m.SetRow(j, Point3(a.m[0][j], a.m[1][j], a.m[2][j]));
        n->SetNodeTM(0, m);
        n->SetMtl(tree->GetMtl());
    }
    host::RenderResult nodes = host::renderProduction(renderer, job);
    ASSERT_TRUE(nodes.ok());

    const std::vector<double> a = greenRegionMeans(scattered, SIZE, 4), b = greenRegionMeans(nodes, SIZE, 4);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 0.04) << "region " << i;
    // The boxes are there: some region is brighter than the bare ground.
    const double darkest = *std::min_element(a.begin(), a.end()), brightest = *std::max_element(a.begin(), a.end());
    EXPECT_GT(brightest - darkest, 0.02);
}

// Counts the host's progress calls.
class ProgressCount : public RendProgressCallback {
public:
    void SetTitle(const MCHAR*) override {}
    int Progress(int, int) override {
        ++calls;
        return RENDPROG_CONTINUE;
    }
    int calls = 0;
};

// A scattered quad that takes a while when the translation first asks whether it renders, and
// notes the host's progress calls made by then and when its mesh is taken.
class SlowScattered : public OneTriangle {
public:
    SlowScattered(const ProgressCount& progress, std::chrono::milliseconds delay) : progress_(progress), delay_(delay) {}
    int IsRenderable() override {
        if (callsAfterDelay < 0) {
            std::this_thread::sleep_for(delay_);
            callsAfterDelay = progress_.calls;
        }
        return TRUE;
    }
    Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override {
        callsAtMesh = progress_.calls;
        return TriObject::GetRenderMesh(t, node, view, needDelete);
    }
    int callsAfterDelay = -1, callsAtMesh = -1;

private:
    const ProgressCount& progress_;
    std::chrono::milliseconds delay_;
};

// The scatter's translation reports progress between its scattered objects and instances: the
// host hears of two long objects before their meshes are taken (the first check of a process
// sets the clocks up, the next one reports).
TEST_F(PluginHost, ScatterTranslationReportsProgressBetweenItsObjects) {
    Nuvela::ICore::initLib(false);
    host::registerNativeClasses();
    host::PluginProblem problem;
    ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    struct ClearScene {
        ~ClearScene() { host::clearScene(); }
    } clearScene;
    const char* scene = R"({"nodes": [
      {"name": "Forest", "object": {"class": "NScatter", "params": {"distributionObject": ["Ground"],
        "scatteredObject": ["First", "Second"], "count": 20, "seed": 5}}},
      {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}},
      {"name": "Ground", "object": {"class": "Plane", "params": {"length": 100, "width": 100}}},
      {"name": "First", "object": {"class": "Box", "params": {"length": 6, "width": 6, "height": 12}}, "hidden": true},
      {"name": "Second", "object": {"class": "Box", "params": {"length": 6, "width": 6, "height": 12}}, "hidden": true}]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(scene, std::strlen(scene), L"scatter.json", L".", error, &top))
        << std::string(error.begin(), error.end());
    ProgressCount progress;
    auto* first = new SlowScattered(progress, std::chrono::milliseconds(400));
    auto* second = new SlowScattered(progress, std::chrono::milliseconds(400));
    top[3]->SetObjectRef(first);
    top[4]->SetObjectRef(second);

    host::RenderJob job;
    job.width = 16;
    job.height = 16;
    job.camera = top[1];
    job.frames = {0};
    job.progress = &progress;
    makeRenderer("int progressive.maxPasses = 1\n");
    const host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    ASSERT_GE(second->callsAfterDelay, 0) << "the second scattered object was not translated";
    ASSERT_GE(first->callsAtMesh, 0) << "the first scattered object's mesh was not taken";
    EXPECT_GT(first->callsAtMesh, second->callsAfterDelay) << "calls in all " << progress.calls;
}

} // namespace
} // namespace plugtest
