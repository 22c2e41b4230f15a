// Other makers' instancers and the plain-function scatter module rendered through the host and
// the renderer plug-in: each renders like the same placements made as ordinary nodes.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "InstancerStandIns.h"
#include "Interface.h"
#include "JsonScene.h"
#include "PluginFixture.h"
#include "api/ICore.h"

namespace plugtest {
namespace {

// A grey ground seen from above and a box that only the instancers place (it is hidden).
const char* INSTANCER_SCENE = R"({
  "materials": {"White": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.9, 0.9, 0.9]}}},
  "nodes": [
    {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}},
    {"name": "Ground", "object": {"class": "Plane", "params": {"length": 100, "width": 100}},
     "wireColor": [60, 60, 60]},
    {"name": "Tree", "object": {"class": "Box", "params": {"length": 12, "width": 12, "height": 12}}, "material": "White",
     "hidden": true}
  ]})";

// The twelve placements are rendered first as ordinary nodes. Each instancer then renders the same
// placements alone, and its region means are compared with those of the nodes. A last render
// without any boxes shows that the comparison can tell boxes from bare ground.
TEST_F(PluginHost, InstancersRenderLikeTheSameInstancesAsNodes) {
    Nuvela::ICore::initLib(false);
    host::registerNativeClasses();
    host::PluginProblem problem;
    ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    // The scatter module is bound at the renderer's first Open: it is loaded before.
    const std::string msFolder(NUVELA_MULTISCATTER_DIR);
    // The result 1 says that exactly one module came from the folder. The lookup below relies on
    // it when it takes the last entry of the module directory.
    ASSERT_EQ(host::PluginManager::instance().loadFolder(std::wstring(msFolder.begin(), msFolder.end())), 1);
    DllDir& dir = host::PluginManager::instance().dllDir();
    // The entry point is found by name in the module just loaded, so the cast has to match the
    // signature the module exports. The null check below stops the test before a call through a
    // missing symbol.
    auto setInstances = reinterpret_cast<void (*)(const MultiScatterInstance*, int)>(
        dlsym(dir[dir.Count() - 1].GetHandle(), "standInSetInstances"));
    ASSERT_NE(setInstances, nullptr);
    // A destructor clears the scene because a failed ASSERT returns from the middle of the test,
    // and nodes left behind would be seen by later tests.
    struct ClearScene {
        ~ClearScene() { host::clearScene(); }
    } clearScene;
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(INSTANCER_SCENE, std::strlen(INSTANCER_SCENE), L"instancers.json", L".", error, &top))
        << std::string(error.begin(), error.end());
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    INode* tree = top[2];

    // Placements over the ground, turned and scaled; seen in the instancer's space, which is
    // moved so that the instancers' frames take part.
    std::vector<Matrix3> world;
    // Two rows of six: x runs from -40 to 40 in steps of 16, y is -20 or 22. Turn and scale vary
    // with i, for example i = 7 gives x = -24, y = 22, 2.8 radians and scale 0.9, so a lost
    // rotation or scale changes the picture.
    for (int i = 0; i < 12; ++i)
        world.push_back(standin::placement(Point3(-40.f + 16.f * static_cast<float>(i % 6), i < 6 ? -20.f : 22.f, 0.f),
                                           0.4f * static_cast<float>(i), 0.7f + 0.1f * static_cast<float>(i % 5)));
    const Point3 frameOffset(30.f, -12.f, 0.f);
    std::vector<Matrix3> local = world;
    // Translate is applied after the rest of the matrix, so local times the frame's translation
    // gives world again: x = -40 becomes -70 here and returns to -40 under a frame at x = 30.
    for (Matrix3& m : local) m.Translate(-frameOffset);

    constexpr int SIZE = 32;
    host::RenderJob job;
    job.width = SIZE;
    job.height = SIZE;
    job.camera = top[0];
    job.frames = {0};
    makeRenderer("int progressive.maxPasses = 16\nint raycaster.maxDepth = 8\n");
    // ASSERT cannot be used in a lambda that returns a value, so a failure is noted with EXPECT
    // and the callers check ok() again before they read pixels.
    const auto render = [&] {
        host::RenderResult result = host::renderProduction(renderer, job);
        EXPECT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
        return result;
    };

    // The reference: the placements as nodes of the box's object.
    std::vector<INode*> copies;
    for (const Matrix3& m : world) {
        // The copies share the box's object, but a material belongs to a node and has to be set on
        // each one. The new nodes are not hidden, unlike the box.
        INode* n = host::createNode(tree->GetObjectRef(), L"Copy");
        n->SetNodeTM(0, m);
        n->SetMtl(tree->GetMtl());
        copies.push_back(n);
    }
    const host::RenderResult nodesResult = render();
    ASSERT_TRUE(nodesResult.ok());
    const std::vector<double> reference = greenRegionMeans(nodesResult, SIZE, 4);
    // The copies stay in the scene but leave the later renders. Otherwise they would fill in for
    // boxes that an instancer failed to place.
    for (INode* n : copies) n->SetRenderable(FALSE);

    const auto placeAtFrame = [&](::Object* object) {
        INode* n = host::createNode(object, L"Instancer");
        n->SetNodeTM(0, TransMatrix(frameOffset));
        return n;
    };
    struct Kind {
        const char* name;
        std::function<INode*()> make;
    };
    const std::vector<Kind> kinds = {
        {"node instancer",
         [&] {
             auto* o = new standin::NodeInstancer();
             for (const Matrix3& m : local) o->elements.push_back(standin::nodeElement(tree, m));
             return placeAtFrame(o);
         }},
        {"array instancer",
         [&] {
             auto* o = new standin::ArrayInstancer();
             // The frame offset sits on this separate reference node, while the array's own node
             // stays where it was created. The reference has an empty mesh and is not renderable,
             // so it serves as a frame and adds nothing to the picture.
             INode* frame = placeAtFrame(CreateNewTriObject());
             frame->SetRenderable(FALSE);
             o->pblock->SetValue(0, 0, frame);
             o->pblock->SetValue(1, 0, tree);
             o->outer = local;
             // One identity matrix per outer matrix: the outer ones carry the whole placement, and
             // the instancer indexes both lists with the same i.
             o->inner.assign(local.size(), Matrix3());
             return host::createNode(o, L"Array");
         }},
        {"mesh instancer",
         [&] {
             auto* o = new standin::MeshInstancer();
             ::Object* box = tree->EvalWorldState(0, TRUE).obj;
             // ConvertToType may return the object itself or a new one. Only a new one is deleted,
             // and only after addMesh has copied its mesh.
             auto* tri = static_cast<TriObject*>(box->ConvertToType(0, triObjectClassID));
             Mesh* mesh = o->addMesh(tri->GetMesh());
             if (tri != box) tri->DeleteThis();
             for (const Matrix3& m : local) o->add(mesh, m);
             INode* n = placeAtFrame(o);
             // The elements carry meshes and no source node, so the material has to come from the
             // instancer's node.
             n->SetMtl(tree->GetMtl());
             return n;
         }},
        {"scatter module",
         [&] {
             std::vector<MultiScatterInstance> instances(world.size());
             for (size_t i = 0; i < world.size(); ++i) {
                 instances[i] = {};
                 // These matrices are in world space: there is no instancer node whose frame could
                 // be applied, which is also why this kind returns null.
                 instances[i].tm = world[i];
                 instances[i].source = tree;
                 instances[i].id = static_cast<int>(i);
             }
             setInstances(instances.data(), static_cast<int>(instances.size()));
             return static_cast<INode*>(nullptr);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        INode* instancer = kind.make();
        const host::RenderResult result = render();
        ASSERT_TRUE(result.ok());
        const std::vector<double> means = greenRegionMeans(result, SIZE, 4);
        // The tolerance of 0.04 leaves room for sampling noise between two renders with different
        // instance records.
        for (size_t i = 0; i < means.size(); ++i) EXPECT_NEAR(means[i], reference[i], 0.04) << "region " << i;
        // Each kind is switched off before the next one is made, so that a render holds the boxes
        // of one kind. The call below empties the module's list as well, which matters after the
        // scatter kind and before the bare render.
        if (instancer) instancer->SetRenderable(FALSE);
        setInstances(nullptr, 0);
    }
    // The boxes are there: without them some region differs from the reference by far more
    // than the tolerance.
    const std::vector<double> bare = greenRegionMeans(render(), SIZE, 4);
    double largest = 0.0;
    // The largest difference over the regions has to exceed 0.1, two and a half times the
    // tolerance. An instancer that placed nothing would therefore fail the loop above.
    for (size_t i = 0; i < bare.size(); ++i) largest = std::max(largest, std::abs(bare[i] - reference[i]));
    EXPECT_GT(largest, 0.1);
}

} // namespace
} // namespace plugtest
