// A scene file whose nodes carry a multi-material without sub-materials, alone, on an object
// that another node shares, on a volume fractal or on a scatter's scattered node: the command-line renderer renders the rest and names each such node
// as skipped (a render node receives the same file from its master). An empty entry of a
// multi-material is said once by name and renders as a node without material.
#include "ClassDesc.h"
#include "INode.h"
#include "Mtl.h"
#include "NativeMtl.h"
#include "PluginFixture.h"
#include "SceneFile.h"

namespace plugtest {
namespace {

// The renderer plug-in is loaded here too: the scene file keeps its renderer and settings.
class EmptyMultiMaterial : public BothPluginsHost {
protected:
    // A multi-material of that name with no sub-material at all.
    static Mtl* emptyMulti(const wchar_t* name) {
        auto* m = static_cast<Mtl*>(CreateInstance(MATERIAL_CLASS_ID, MULTI_CLASS_ID));
        m->SetName(name);
        EXPECT_TRUE(m->IsMultiMtl());
        EXPECT_EQ(m->NumSubMtls(), 0);
        return m;
    }
};

TEST_F(EmptyMultiMaterial, SharedOrAloneTheNodeIsSkippedByNameAndTheRestRenders) {
    const fs::path json = folder / "scene.json", binary = folder / "scene.max";
    std::ofstream(json) << R"({"scene": {"background": [0.5, 0.5, 0.5], "width": 32, "height": 24,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
      "nodes": [
        {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}}, "transform": {"position": [0, 0, 30]}},
        {"name": "A", "object": {"class": "Box", "params": {"length": 2, "width": 2, "height": 2}}},
        {"name": "Alone", "object": {"class": "Box", "params": {"length": 1, "width": 1, "height": 1}},
         "transform": {"position": [0, 5, 0]}},
        {"name": "Cloud", "object": {"class": "NFractal", "params": {"iterations": 2}}, "transform": {"position": [0, -5, 0]}},
        {"name": "Forest", "object": {"class": "NScatter", "params": {
          "distributionObject": ["Ground"], "scatteredObject": ["Tree"], "count": 5, "seed": 5}}},
        {"name": "Ground", "object": {"class": "Plane", "params": {"length": 10, "width": 10}}, "transform": {"position": [0, 0, -5]}},
        {"name": "Tree", "object": {"class": "Box", "params": {"length": 1, "width": 1, "height": 2}}, "hidden": true}]}
)";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadScene(json.wstring(), error, &top)) << std::string(error.begin(), error.end());
    ASSERT_EQ(top.size(), 7u);
    INode* a = top[1];
    // B shares A's object: both meet in one instancing group.
    INode* b = host::createNode(a->GetObjectRef(), L"B");
    Matrix3 tm(TRUE);
    tm.SetTrans(Point3(4.f, 0.f, 0.f));
    b->SetNodeTM(0, tm);
    b->SetMtl(emptyMulti(L"Nothing"));
    top[2]->SetMtl(emptyMulti(L"Hollow"));
    top[3]->SetMtl(emptyMulti(L"Vapour"));
    // The scatter's instances of Tree carry its material.
    top[6]->SetMtl(emptyMulti(L"Bare"));
    ASSERT_TRUE(host::saveScene(binary.wstring(), error)) << std::string(error.begin(), error.end());
    host::clearScene();

    const fs::path out = folder / "out.png", log = folder / "output.txt";
    const int code = renderWithMaxCmd(folder, binary, out, log, 60);
    const std::string output = readFile(log);
    ASSERT_NE(code, -1) << output;
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("Node \"B\" is skipped: its multi-material \"Nothing\" has no sub-materials"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Node \"Alone\" is skipped: its multi-material \"Hollow\" has no sub-materials"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Node \"Cloud\" is skipped: its multi-material \"Vapour\" has no sub-materials"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Node \"Tree\" is skipped: its multi-material \"Bare\" has no sub-materials"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("\"A\" is skipped"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(out));
}

class EmptyMultiMaterialEntry : public PluginFolder {};

TEST_F(EmptyMultiMaterialEntry, IsSaidOnceByNameAndRendersInEachNodesWireColour) {
    // Two panels filling the left and the right half of the image share "Glaze", whose only
    // entry is empty; each has its own wire colour. A uniform white background lights them.
    std::ofstream(dir / "scene.json") << R"({"scene": {"background": [1, 1, 1], "width": 64, "height": 48,
          "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 8, "vfbtype": 1}}},
        "materials": {"Glaze": {"class": "Multimaterial", "params": {"materialList": [null]}}},
        "nodes": [
          {"name": "Left", "object": {"class": "Plane", "params": {"length": 40, "width": 21}},
           "transform": {"position": [-10.5, 0, -50]}, "material": "Glaze", "wireColor": [0, 255, 0]},
          {"name": "Right", "object": {"class": "Plane", "params": {"length": 40, "width": 21}},
           "transform": {"position": [10.5, 0, -50]}, "material": "Glaze", "wireColor": [255, 0, 0]},
          {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}}}]}
)";
    const fs::path out = dir / "out.exr", log = dir / "output.txt";
    ASSERT_EQ(renderWithMaxCmd(dir, dir / "scene.json", out, log, 60), 0) << readFile(log);
    const std::string output = readFile(log);
    const std::string said = "Material \"Glaze\": materialList[0] is empty: its faces render as a node without material "
                             "does, plain diffuse in the node's wire colour";
    const size_t first = output.find(said);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(said, first + 1), std::string::npos) << output;

    for (const auto& [x0, x1, red, green] : {std::tuple {4, 28, 0.0, 1.0}, std::tuple {36, 60, 1.0, 0.0}}) {
        SCOPED_TRACE(x0 < 32 ? "left" : "right");
        const ExrPixels::Rgba m = columnsMean(out, x0, x1);
        EXPECT_NEAR(m.r, red, 0.1);
        EXPECT_NEAR(m.g, green, 0.1);
        EXPECT_NEAR(m.b, 0.0, 0.1);
    }
}

} // namespace
} // namespace plugtest
