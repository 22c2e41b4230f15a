// An animation keeps the last frame's scene: a frame translates again only the nodes that
// changed since, and each of its images is the one a render of that frame alone makes.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Interface.h"
#include "Light.h"
#include "Notify.h"
#include "PluginFixture.h"
#include "api/ICore.h"

namespace plugtest {
namespace {

class MaxCmdAnimation : public PluginFolder {
protected:
    // Renders frames first..last of the scene at one thread into prefix*.png; the exit code.
    int render(const std::string& prefix, int first, int last) {
        const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY NUVELA_MAX_PLUGCFG='" + dir.string() +
                                    "' timeout 120 '" NUVELA_MAXCMD_FILE "' scene.json -plugins:'" + (dir / "plugins").string() +
                                    "' -o:" + prefix + ".png -start:" + std::to_string(first) + " -end:" + std::to_string(last) +
                                    " -param:numThreads=1" + extraParams + " >>out.txt 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The log's "Scene translation" lines: nodes translated per frame, in order.
    std::vector<int> translatedPerFrame() const {
        const std::string log = readFile(dir / "nuvela" / "NuvelaMax_log.txt");
        const std::regex line("Scene translation: ([0-9]+) of ([0-9]+) nodes translated");
        std::vector<int> out;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out.push_back(std::stoi((*it)[1]));
        return out;
    }
    static std::string frameFile(const std::string& prefix, int frame) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.png", frame);
        return prefix + name;
    }
    // Further command-line options of every render.
    std::string extraParams;
    // Each of the frames, rendered alone, gives the image the run into prefix*.png gave it.
    void expectEachFrameAsAlone(const std::string& prefix, const std::vector<int>& frames) {
        for (int frame : frames) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const std::string alone = "alone" + std::to_string(frame);
            ASSERT_EQ(render(alone, frame, frame), 0) << readFile(dir / "out.txt");
            EXPECT_EQ(readFile(dir / frameFile(prefix, frame)), readFile(dir / (alone + ".png")));
        }
    }
};

// Frames 0 and 1 are the same; at frame 2 a box moves, another grows and the surface a scatter
// draws on moves (its instances are drawn again); frame 3 is frame 2 again.
const char* const SCENE = R"({"scene": {"width": 48, "height": 36, "frameRate": 30,
  "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "progressivetimeLimit": 0, "vfbtype": 1}}},
  "materials": {"Grey": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.5, 0.5, 0.5]}}},
  "nodes": [
    {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.9}}, "transform": {"position": [0, -220, 120]},
     "target": "Camera01.Target"},
    {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 0]}},
    {"name": "Sun", "object": {"class": "NuvelaSun", "params": {"isStandalone": true, "height": 40, "intensity": 1}},
     "transform": {"position": [0, 0, 1000]}},
    {"name": "Ground", "object": {"class": "Plane", "params": {"length": 300, "width": 300}}, "material": "Grey"},
    {"name": "Static", "object": {"class": "Box", "params": {"length": 20, "width": 20, "height": 20}},
     "transform": {"position": [-60, 0, 0]}, "material": "Grey"},
    {"name": "Mover", "object": {"class": "Box", "params": {"length": 20, "width": 20, "height": 20}}, "material": "Grey",
     "keys": [{"frame": 1, "transform": {"position": [0, 0, 0]}}, {"frame": 2, "transform": {"position": [0, 40, 0]}}]},
    {"name": "Tall", "object": {"class": "Box", "params": {"length": 20, "width": 20,
     "height": {"keys": [{"frame": 0, "value": 10}, {"frame": 1, "value": 10}, {"frame": 2, "value": 50}]}}}, "transform": {"position": [60, 0, 0]}},
    {"name": "Patch", "object": {"class": "Plane", "params": {"length": 60, "width": 60}}, "hidden": true,
     "keys": [{"frame": 1, "transform": {"position": [0, -80, 0]}}, {"frame": 2, "transform": {"position": [40, -80, 0]}}]},
    {"name": "Tree", "object": {"class": "Box", "params": {"length": 4, "width": 4, "height": 12}}, "hidden": true},
    {"name": "Forest", "object": {"class": "NScatter", "params": {"distributionObject": ["Patch"], "scatteredObject": ["Tree"],
     "count": 40}}}
  ]}
)";

TEST_F(MaxCmdAnimation, AFrameTranslatesOnlyWhatChangedAndRendersAsAFrameAlone) {
    std::ofstream(dir / "scene.json") << SCENE;
    ASSERT_EQ(render("anim", 0, 3), 0) << readFile(dir / "out.txt");
    // Frame 1 translates nothing again; frame 2 the mover, the tall box, the patch and the
    // scatter drawing on it; frame 3 nothing. The static nodes are never translated again.
    const std::vector<int> translated = translatedPerFrame();
    ASSERT_EQ(translated.size(), 4u) << readFile(dir / "nuvela" / "NuvelaMax_log.txt");
    EXPECT_GT(translated[0], 8);
    EXPECT_EQ(translated[1], 0);
    EXPECT_EQ(translated[2], 4);
    EXPECT_EQ(translated[3], 0);
    // Frames 1 and 3 cast rays through the last frame's Embree structure; frame 2 builds anew.
    const std::string log = readFile(dir / "nuvela" / "NuvelaMax_log.txt");
    const std::regex kept("EMBREE: Kept [0-9]+ elements"), created("EMBREE: Created [0-9]+ elements");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), kept), std::sregex_iterator()), 2) << log;
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), created), std::sregex_iterator()), 2) << log;
    const std::string still = readFile(dir / frameFile("anim", 1)), moved = readFile(dir / frameFile("anim", 2));
    ASSERT_FALSE(still.empty());
    EXPECT_NE(still, moved) << "the change at frame 2 is not in its image";
    expectEachFrameAsAlone("anim", {0, 1, 2, 3});
}

// An area light's switch counts as it stands at time 0, in every frame as in the viewport: keyed
// off later the light still lights frame 8, keyed on later it stays dark there.
TEST_F(MaxCmdAnimation, AnAreaLightsSwitchCountsAtTimeZero) {
    auto scene = [](const std::string& on) {
        return R"({"scene": {"width": 16, "height": 12, "frameRate": 30, "units": "meters", "background": [0, 0, 0],
          "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "progressivetimeLimit": 0, "vfbtype": 1}}},
          "materials": {"White": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.8, 0.8, 0.8]}}},
          "nodes": [
            {"name": "Floor", "object": {"class": "Plane", "params": {"length": 8, "width": 8}}, "material": "White"},
            {"name": "Panel", "object": {"class": "NuvelaLight", "params": {"type": 1, "rectangleWidth": 0.6, "rectangleHeight": 0.6,
             "intensity": 30, "on": )" + on + R"(}}, "transform": {"position": [0, 0, 2.5]}},
            {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 1.2}},
             "transform": {"position": [0, -4, 1.6]}, "target": "Camera.Target"},
            {"name": "Camera.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 0.8]}}]})";
    };
    const struct {
        const char* name;
        std::string on;
        const char* likeAlways;  // the image of frame 8 is that of the switch always at this value
    } cases[] = {
        {"switched off later", R"({"keys": [{"frame": 0, "value": true}, {"frame": 5, "value": false}]})", "lit"},
        {"switched on later", R"({"keys": [{"frame": 0, "value": false}, {"frame": 5, "value": true}]})", "dark"},
    };
    std::ofstream(dir / "scene.json", std::ios::trunc) << scene("true");
    ASSERT_EQ(render("lit", 8, 8), 0) << readFile(dir / "out.txt");
    std::ofstream(dir / "scene.json", std::ios::trunc) << scene("false");
    ASSERT_EQ(render("dark", 8, 8), 0) << readFile(dir / "out.txt");
    ASSERT_NE(readFile(dir / "lit.png"), readFile(dir / "dark.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "scene.json", std::ios::trunc) << scene(c.on);
        ASSERT_EQ(render("keyed", 8, 8), 0) << readFile(dir / "out.txt");
        EXPECT_EQ(readFile(dir / "keyed.png"), readFile(dir / (std::string(c.likeAlways) + ".png")));
    }
}

// A light keyed first at frame 4 and a node whose visibility is keyed: before the first key each
// renders as its first key's value, after the last as the last one's; a run of frames renders
// each frame as it renders alone.
TEST_F(MaxCmdAnimation, KeysHoldTheirFirstValueBeforeTheFirstKeyInTheImage) {
    auto scene = [](const std::string& intensity, const std::string& visibility) {
        return R"({"scene": {"width": 24, "height": 18, "frameRate": 30, "units": "meters", "background": [0, 0, 0],
          "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "progressivetimeLimit": 0, "vfbtype": 1}}},
          "materials": {"White": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.8, 0.8, 0.8]}}},
          "nodes": [
            {"name": "Floor", "object": {"class": "Plane", "params": {"length": 8, "width": 8}}, "material": "White"},
            {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 0.5}}, "material": "White",
             "transform": {"position": [0, 0, 0.5]}, "visibility": )" +
               visibility + R"(},
            {"name": "Panel", "object": {"class": "NuvelaLight", "params": {"type": 1, "rectangleWidth": 0.6, "rectangleHeight": 0.6,
             "intensity": )" +
               intensity + R"(}}, "transform": {"position": [0, 0, 2.5]}},
            {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 1.2}},
             "transform": {"position": [0, -4, 1.6]}, "target": "Camera.Target"},
            {"name": "Camera.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 0.8]}}]})";
    };
    std::ofstream(dir / "scene.json") << scene("30", "0.25");
    ASSERT_EQ(render("constant", 0, 0), 0) << readFile(dir / "out.txt");
    std::ofstream(dir / "scene.json", std::ios::trunc)
        << scene(R"({"keys": [{"frame": 4, "value": 30}, {"frame": 7, "value": 60}]})",
                 R"({"keys": [{"frame": 4, "value": 0.25}, {"frame": 7, "value": 1}]})");
    ASSERT_EQ(render("keyed", 0, 9), 0) << readFile(dir / "out.txt");
    const std::string constant = readFile(dir / "constant.png");
    ASSERT_FALSE(constant.empty());
    for (int frame : {0, 3, 4}) {
        EXPECT_EQ(readFile(dir / frameFile("keyed", frame)), constant) << "frame " << frame;
    }
    EXPECT_NE(readFile(dir / frameFile("keyed", 5)), constant);
    EXPECT_EQ(readFile(dir / frameFile("keyed", 7)), readFile(dir / frameFile("keyed", 9)));
    expectEachFrameAsAlone("keyed", {5, 9});
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// A floor lit from above; a handler of the frame notification moves it at frame 2 without
// animation: no validity interval tells, the edit itself must.
class KeptSceneEdits : public PluginHost {
protected:
    static constexpr int SIZE = 16;
    static void SetUpTestSuite() { Nuvela::ICore::initLib(false); }
    void SetUp() override {
        PluginHost::SetUp();
        host::registerNativeClasses();
        GetCOREInterface()->SetBackGround(0, Point3(0.f, 0.f, 0.f));
        TriObject* tri = CreateNewTriObject();
        Mesh& m = tri->GetMesh();
        m.setNumVerts(4);
        m.setNumFaces(2);
        const float half = 10.f;
        m.setVert(0, -half, -half, 0.f);
        m.setVert(1, half, -half, 0.f);
        m.setVert(2, half, half, 0.f);
        m.setVert(3, -half, half, 0.f);
        m.faces[0].setVerts(0, 1, 2);
        m.faces[1].setVerts(0, 2, 3);
        floor = host::createNode(tri, L"Floor");
        auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, Class_ID(0x1001, 0));
        cam->SetFOV(0, 1.2f);
        camera = host::createNode(cam, L"Camera");
        camera->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 20.f)));
        auto* omni = host::create<GenLight>(LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID);
        omni->SetIntensity(0, 1.f);
        host::createNode(omni, L"Light")->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 15.f)));
        RegisterNotification(moveAtFrame2, this, NOTIFY_PRE_RENDERFRAME);
    }
    void TearDown() override {
        UnRegisterNotification(moveAtFrame2, this, NOTIFY_PRE_RENDERFRAME);
        host::clearScene();
        PluginHost::TearDown();
    }
    static void moveAtFrame2(void* param, NotifyInfo* info) {
        auto* self = static_cast<KeptSceneEdits*>(param);
        const auto* frame = static_cast<RenderGlobalContext*>(info->callParam);
        if (frame && frame->time == 2 * GetTicksPerFrame()) self->floor->SetNodeTM(0, TransMatrix(Point3(12.f, 0.f, 0.f)));
    }
    // The last of the frames (frame numbers).
    std::vector<float> render(const std::vector<int>& frames) {
        if (!renderer) makeRenderer("int progressive.maxPasses = 1\nint numThreads = 1\n");
        host::RenderJob job;
        job.width = job.height = SIZE;
        job.camera = camera;
        for (int f : frames) job.frames.push_back(f * GetTicksPerFrame());
        host::RenderResult result = host::renderProduction(renderer, job);
        EXPECT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
        std::vector<float> pixels;
        if (!result.bitmap) return pixels;
        std::vector<BMM_Color_fl> row(SIZE);
        for (int y = 0; y < SIZE; ++y) {
            result.bitmap->GetPixels(0, y, SIZE, row.data());
            for (const BMM_Color_fl& p : row) pixels.insert(pixels.end(), {p.r, p.g, p.b});
        }
        return pixels;
    }
    std::vector<int> translatedPerFrame() const {
        const std::string log = readFile(dataDir() / "NuvelaMax_log.txt");
        const std::regex line("Scene translation: ([0-9]+) of ([0-9]+) nodes translated");
        std::vector<int> out;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out.push_back(std::stoi((*it)[1]));
        return out;
    }

    INode* floor = nullptr;
    INode* camera = nullptr;
};

TEST_F(KeptSceneEdits, AnEditBetweenFramesIsTranslatedAgain) {
    const std::vector<float> before = render({0});
    const std::vector<float> animated = render({0, 1, 2});
    const std::vector<int> translated = translatedPerFrame();
    ASSERT_EQ(translated.size(), 4u);
    EXPECT_EQ(translated[2], 0);
    EXPECT_EQ(translated[3], 1); // the floor
    const std::vector<float> alone = render({2});
    ASSERT_FALSE(before.empty());
    EXPECT_GT(*std::max_element(before.begin(), before.end()), 0.f) << "the floor is not lit";
    EXPECT_NE(before, alone) << "the moved floor is not in the image";
    EXPECT_EQ(animated, alone);
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// A frame whose only change is a material's (any parameter a material reaches, or an area light's
// that moves no vertex of its emitter) gives the kept instances their materials again: the meshes
// and the Embree structure stay, and the images are those of each frame alone. The change falls
// between frames 1 and 2.
struct MaterialChange {
    const char* name;
    // The scene's "maps" and "materials" tables, and the materials of the box and the floor.
    const char* maps;
    const char* materials;
    const char* boxMaterial;
    const char* floorMaterial;
    // The structure is built at frame 2 as well: the change splits shadow-blocking surfaces anew.
    bool rebuilt;
    // Further nodes.
    const char* nodes = "";
    // Nodes that take their materials again in place at frame 2 (-1: not counted).
    int given = -1;
};

const char* const KEYED_RED = R"({"keys": [{"frame": 1, "value": [0.8, 0.1, 0.1]}, {"frame": 2, "value": [0.1, 0.7, 0.2]}]})";

std::string keyedColour(const char* key) { return std::string("\"") + key + "\": " + KEYED_RED; }

const MaterialChange MATERIAL_CHANGES[] = {
    {"NuvelaMtlColour", "{}", nullptr, "\"Keyed\"", "\"Grey\"", false},
    {"MapColour", R"({"Tiles": {"class": "Checker", "params": {"color2": [0.1, 0.1, 0.1], "colorKEY": 0,
       "coords": {"class": "StandardUVGen", "params": {"U_Tiling": 4, "V_Tiling": 4}}}}})",
     R"("Tiled": {"class": "NuvelaMtl", "params": {"texmapDiffuse": "Tiles", "texmapOnDiffuse": true}})", "\"Tiled\"", "\"Tiled\"", false},
    {"BlendMix", "{}",
     R"("Mix": {"class": "Blend", "params": {"map1": "Grey", "map2": "Keyed", "mixAmount": {"keys": [{"frame": 1, "value": 20}, {"frame": 2, "value": 90}]}}})",
     "\"Mix\"", "\"Grey\"", false},
    {"MultimaterialSubMaterial", "{}", R"("Parts": {"class": "Multimaterial", "params": {"materialList": ["Grey", "Keyed"]}})",
     "\"Parts\"", "\"Grey\"", false},
    {"NuvelaLightMtlMultiplier", "{}",
     R"("Lamp": {"class": "NuvelaLightMtl", "params": {"color": [1, 0.9, 0.8], "multiplier": {"keys": [{"frame": 1, "value": 2}, {"frame": 2, "value": 6}]}}})",
     "\"Lamp\"", "\"Grey\"", false},
    {"OpaqueToFiltered", "{}",
     R"("Fading": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.6, 0.6, 0.6], "levelOpacity": {"keys": [{"frame": 1, "value": 1}, {"frame": 2, "value": 0.4}]}}})",
     "\"Fading\"", "\"Grey\"", true},
    // A scatter's instances wear their scattered node's material; the surface it draws on changes too.
    {"ScatteredAndDistributionMaterials", "{}", nullptr, "\"Grey\"", "\"Keyed\"", false,
     R"(, {"name": "Tree", "object": {"class": "Box", "params": {"length": 4, "width": 4, "height": 12}}, "hidden": true,
         "material": "Keyed"},
       {"name": "Forest", "object": {"class": "NScatter", "params": {"distributionObject": ["Floor"], "scatteredObject": ["Tree"],
         "count": 60}}})", 2},
    // The surface a scatter draws on changes its material alone: the instances keep theirs.
    {"DistributionMaterial", "{}", nullptr, "\"Grey\"", "\"Keyed\"", false,
     R"(, {"name": "Tree", "object": {"class": "Box", "params": {"length": 4, "width": 4, "height": 12}}, "hidden": true,
         "material": "Grey"},
       {"name": "Forest", "object": {"class": "NScatter", "params": {"distributionObject": ["Floor"], "scatteredObject": ["Tree"],
         "count": 60}}})", 1},
    // An area light's emitter keeps its vertices while its intensity, colour or visibility is
    // keyed; its size moves them. Hiding a shadow-casting light from the camera splits
    // shadow-blocking surfaces anew.
    // A second light after the keyed one: the frames still sample the lights as a frame alone does.
    {"NuvelaLightMultiplier", "{}", nullptr, "\"Grey\"", "\"Grey\"", false,
     R"(, {"name": "Panel", "object": {"class": "NuvelaLight", "params": {"type": 1, "rectangleWidth": 40, "rectangleHeight": 30,
         "intensity": {"keys": [{"frame": 1, "value": 0.5}, {"frame": 2, "value": 2}]}}}, "transform": {"position": [0, 0, 70]}},
       {"name": "Lamp", "object": {"class": "NuvelaLight", "params": {"type": 0, "rectangleWidth": 8, "intensity": 1}},
         "transform": {"position": [-45, 0, 30]}})"},
    {"NuvelaLightColour", "{}", nullptr, "\"Grey\"", "\"Grey\"", false,
     R"(, {"name": "Panel", "object": {"class": "NuvelaLight", "params": {"type": 1, "rectangleWidth": 40, "rectangleHeight": 30,
         "intensity": 1, "color": {"keys": [{"frame": 1, "value": [0.8, 0.1, 0.1]}, {"frame": 2, "value": [0.1, 0.7, 0.2]}]}}},
         "transform": {"position": [0, 0, 70]}})"},
    {"NuvelaLightSphereMultiplier", "{}", nullptr, "\"Grey\"", "\"Grey\"", false,
     R"(, {"name": "Bulb", "object": {"class": "NuvelaLight", "params": {"type": 0, "rectangleWidth": 8,
         "intensity": {"keys": [{"frame": 1, "value": 0.5}, {"frame": 2, "value": 2}]}}}, "transform": {"position": [45, 0, 30]}})"},
    {"NuvelaLightHiddenFromCamera", "{}", nullptr, "\"Grey\"", "\"Grey\"", true,
     R"(, {"name": "Bulb", "object": {"class": "NuvelaLight", "params": {"type": 0, "rectangleWidth": 8, "intensity": 1,
         "visibleDirectly": {"keys": [{"frame": 1, "value": true}, {"frame": 2, "value": false}]}}}, "transform": {"position": [45, 0, 30]}})"},
    {"NuvelaLightWithoutShadowsHiddenFromCamera", "{}", nullptr, "\"Grey\"", "\"Grey\"", false,
     R"(, {"name": "Bulb", "object": {"class": "NuvelaLight", "params": {"type": 0, "rectangleWidth": 8, "intensity": 1, "castsShadows": false,
         "visibleDirectly": {"keys": [{"frame": 1, "value": true}, {"frame": 2, "value": false}]}}}, "transform": {"position": [45, 0, 30]}})"},
    {"NuvelaLightSize", "{}", nullptr, "\"Grey\"", "\"Grey\"", true,
     R"(, {"name": "Panel", "object": {"class": "NuvelaLight", "params": {"type": 1, "rectangleHeight": 30, "intensity": 1,
         "rectangleWidth": {"keys": [{"frame": 1, "value": 20}, {"frame": 2, "value": 50}]}}}, "transform": {"position": [0, 0, 70]}})"},
};

class MaterialOnlyFrames : public MaxCmdAnimation, public ::testing::WithParamInterface<MaterialChange> {};

TEST_P(MaterialOnlyFrames, KeepTheStructureAndRenderAsFramesAlone) {
    const MaterialChange& change = GetParam();
    std::string maps = change.maps;
    const std::string colourKey = "\"colorKEY\": 0";
    if (auto at = maps.find(colourKey); at != std::string::npos) maps.replace(at, colourKey.size(), keyedColour("color1"));
    std::string materials = R"("Grey": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.5, 0.5, 0.5]}},
      "Keyed": {"class": "NuvelaMtl", "params": {)" + keyedColour("colorDiffuse") + "}}";
    if (change.materials) materials += std::string(",\n") + change.materials;
    std::ofstream(dir / "scene.json") << R"({"scene": {"width": 40, "height": 30, "frameRate": 30,
      "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "progressivetimeLimit": 0, "vfbtype": 1}}},
      "maps": )" << maps << R"(, "materials": {)" << materials << R"(},
      "nodes": [
        {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.9}}, "transform": {"position": [0, -160, 90]},
         "target": "Camera01.Target"},
        {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 10]}},
        {"name": "Sun", "object": {"class": "NuvelaSun", "params": {"isStandalone": true, "height": 40, "intensity": 1}},
         "transform": {"position": [0, 0, 1000]}},
        {"name": "Floor", "object": {"class": "Plane", "params": {"length": 200, "width": 200}}, "material": )"
                                 << change.floorMaterial << R"(},
        {"name": "Box", "object": {"class": "Box", "params": {"length": 30, "width": 30, "height": 30}}, "material": )"
                                 << change.boxMaterial << "}" << change.nodes << R"(
      ]})";
    ASSERT_EQ(render("anim", 0, 3), 0) << readFile(dir / "out.txt");
    const std::string log = readFile(dir / "nuvela" / "NuvelaMax_log.txt");
    const std::regex line("EMBREE: (Kept|Created) [0-9]+ elements");
    std::vector<std::string> builds;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) builds.push_back((*it)[1]);
    const std::vector<std::string> expected = {"Created", "Kept", change.rebuilt ? "Created" : "Kept", "Kept"};
    EXPECT_EQ(builds, expected) << log;
    // A frame that keeps the structure translates no node again.
    const std::regex counts("Scene translation: ([0-9]+) of [0-9]+ nodes translated, ([0-9]+) took their materials again");
    std::vector<std::pair<int, int>> frames;
    for (std::sregex_iterator it(log.begin(), log.end(), counts), end; it != end; ++it)
        frames.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    ASSERT_EQ(frames.size(), 4u) << log;
    if (!change.rebuilt) EXPECT_EQ(frames[2].first, 0) << log;
    if (change.given >= 0) EXPECT_EQ(frames[2].second, change.given) << log;
    EXPECT_NE(readFile(dir / frameFile("anim", 1)), readFile(dir / frameFile("anim", 2))) << "the change is not in the image";
    expectEachFrameAsAlone("anim", {1, 2, 3});
}

INSTANTIATE_TEST_SUITE_P(Kinds, MaterialOnlyFrames, ::testing::ValuesIn(MATERIAL_CHANGES),
                         [](const ::testing::TestParamInfo<MaterialChange>& info) { return std::string(info.param.name); });

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// One of several emitters (three area lights and a lamp material) changes between frames 1 and 2:
// the frames still choose among the lights as a frame alone does, whether the keyed light keeps
// its emitter or is translated anew. (Its switch counts at time 0: keyed, it changes no frame,
// AnAreaLightsSwitchCountsAtTimeZero.)
struct KeyedAreaLight {
    const char* name;
    // The keyed light's parameters besides its type.
    const char* params;
};

const KeyedAreaLight KEYED_AREA_LIGHTS[] = {
    {"Multiplier", R"("rectangleWidth": 40, "rectangleHeight": 30,
       "intensity": {"keys": [{"frame": 1, "value": 0.5}, {"frame": 2, "value": 2}]})"},
    {"Size", R"("rectangleHeight": 30, "intensity": 1, "rectangleWidth": {"keys": [{"frame": 1, "value": 20}, {"frame": 2, "value": 50}]})"},
    {"Colour", R"("rectangleWidth": 40, "rectangleHeight": 30, "intensity": 1,
       "color": {"keys": [{"frame": 1, "value": [0.8, 0.1, 0.1]}, {"frame": 2, "value": [0.1, 0.7, 0.2]}]})"},
};

class KeyedAreaLightAmongEmitters : public MaxCmdAnimation, public ::testing::WithParamInterface<KeyedAreaLight> {};

TEST_P(KeyedAreaLightAmongEmitters, FramesRenderAsFramesAlone) {
    // The keyed panel comes after two area lights and before the lamp material: a light list
    // that puts a light translated again first or last differs from a frame alone's.
    std::ofstream(dir / "scene.json") << R"({"scene": {"width": 40, "height": 30, "frameRate": 30,
      "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "progressivetimeLimit": 0, "vfbtype": 1}}},
      "materials": {"Grey": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.5, 0.5, 0.5]}},
        "Lamp": {"class": "NuvelaLightMtl", "params": {"color": [1, 0.9, 0.8], "multiplier": 3}}},
      "nodes": [
        {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.9}}, "transform": {"position": [0, -160, 90]},
         "target": "Camera01.Target"},
        {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 10]}},
        {"name": "Bulb", "object": {"class": "NuvelaLight", "params": {"type": 0, "rectangleWidth": 8, "intensity": 1}},
         "transform": {"position": [-45, 0, 30]}},
        {"name": "Disk", "object": {"class": "NuvelaLight", "params": {"type": 2, "rectangleWidth": 10, "intensity": 1.5}},
         "transform": {"position": [45, 20, 50]}},
        {"name": "Panel", "object": {"class": "NuvelaLight", "params": {"type": 1, )"
                                 << GetParam().params << R"(}}, "transform": {"position": [0, 0, 70]}},
        {"name": "Floor", "object": {"class": "Plane", "params": {"length": 200, "width": 200}}, "material": "Grey"},
        {"name": "Box", "object": {"class": "Box", "params": {"length": 30, "width": 30, "height": 30}}, "material": "Grey"},
        {"name": "Tile", "object": {"class": "Box", "params": {"length": 10, "width": 10, "height": 2}}, "material": "Lamp",
         "transform": {"position": [40, -30, 40]}}
      ]})";
    for (const char* engine : {"4", "3"}) {
        SCOPED_TRACE(std::string("renderer ") + engine);
        extraParams = std::string(" -param:renderer=") + engine;
        ASSERT_EQ(render("anim", 0, 3), 0) << readFile(dir / "out.txt");
        EXPECT_TRUE(readFile(dir / frameFile("anim", 1)) != readFile(dir / frameFile("anim", 2))) << "the change is not in the image";
        expectEachFrameAsAlone("anim", {2, 3});
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, KeyedAreaLightAmongEmitters, ::testing::ValuesIn(KEYED_AREA_LIGHTS),
                         [](const ::testing::TestParamInfo<KeyedAreaLight>& info) { return std::string(info.param.name); });

} // namespace
} // namespace plugtest
