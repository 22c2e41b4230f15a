// Host scenes rendered through the plug-in module as the command-line renderer drives it.
#include <algorithm>
#include <cmath>
#include <vector>

#include <cstring>

#include "JsonScene.h"
#include "NativeGeom.h"
#include "CoreRender.h"
#include "PluginFixture.h"
#include "support/SilentLogger.h"
#include "api/ICore.h"
#include "api/IFrameBuffer.h"
#include "api/SettingsStore.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "scene/CameraParams.h"
#include "scene/IScene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/primitives/Primitive.h"

namespace plugtest {
namespace {

struct Mean {
    double r = 0, g = 0, b = 0;
    int n = 0;
};

// Mean of the pixels in [x0, x1) x [y0, y1).
Mean regionMean(Bitmap* bm, int x0, int y0, int x1, int y1) {
    Mean m;
    std::vector<BMM_Color_fl> row(static_cast<size_t>(bm->Width()));
    for (int y = y0; y < y1; ++y) {
        bm->GetPixels(0, y, bm->Width(), row.data());
        for (int x = x0; x < x1; ++x) {
            m.r += row[static_cast<size_t>(x)].r;
            m.g += row[static_cast<size_t>(x)].g;
            m.b += row[static_cast<size_t>(x)].b;
            ++m.n;
        }
    }
    m.r /= m.n;
    m.g /= m.n;
    m.b /= m.n;
    return m;
}

class SceneRender : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        host::registerNativeClasses();
    }
    void TearDown() override {
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
        PluginHost::TearDown();
    }
    INode* add(Object* object, const Point3& position) {
        INode* n = host::createNode(object, nullptr);
        n->SetNodeTM(0, TransMatrix(position));
        nodes.push_back(n);
        return n;
    }
    // A camera at (0, -d, 0) looking along +y with horizontal field of view fov.
    INode* camera(float d, float fov) {
        auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
        cam->SetFOV(0, fov);
        cam->SetTDist(0, d);
        INode* n = host::createNode(cam, L"Camera");
        Matrix3 tm = RotateXMatrix(1.5707963f);
        tm.SetTrans(Point3(0.f, -d, 0.f));
        n->SetNodeTM(0, tm);
        nodes.push_back(n);
        return n;
    }
    static Object* sphere(float radius) {
        auto* s = host::create<Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID);
        s->GetParamBlock(0)->SetValue(host::kSphereRadius, 0, radius);
        return s;
    }
    std::vector<INode*> nodes;
};

// A white (unit albedo) sphere filling the view inside a constant environment reflects exactly
// the environment: the image is the background colour everywhere.
TEST_F(SceneRender, WhiteFurnaceRendersTheEnvironmentThroughTheSphere) {
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    INode* ball = add(sphere(10.f), Point3(0.f, 0.f, 0.f));
    ball->SetWireColor(RGB(255, 255, 255));
    host::RenderJob job;
    job.width = 24;
    job.height = 16;
    job.camera = camera(40.f, 0.45f);
    job.frames = {0};
    makeRenderer("int progressive.maxPasses = 64\nint raycaster.maxDepth = 64\n");
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    // The sphere covers the image (measured 0.4996 at 64 passes; wire colour 230 instead of
    // 255 gives 0.465).
    const Mean centre = regionMean(result.bitmap.get(), 8, 4, 16, 12);
    const Mean whole = regionMean(result.bitmap.get(), 0, 0, 24, 16);
    EXPECT_NEAR(whole.g, 0.5, 0.01);
    for (double c : {centre.r, centre.g, centre.b}) EXPECT_NEAR(c, 0.5, 0.01) << centre.r << " " << centre.g << " " << centre.b;
}

// Only the region is rendered; the rest of the image stays empty.
TEST_F(SceneRender, RegionRenderFillsOnlyTheRegion) {
    GetCOREInterface()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
    host::RenderJob job;
    job.width = 16;
    job.height = 8;
    job.frames = {0};
    job.region = Box2(4, 1, 12, 3);
    makeRenderer();
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    const Mean inside = regionMean(result.bitmap.get(), 4, 1, 12, 3);
    EXPECT_NEAR(inside.b, 0.6, 0.01);
    for (const Mean& outside : {regionMean(result.bitmap.get(), 0, 0, 16, 1), regionMean(result.bitmap.get(), 0, 3, 16, 8),
                                regionMean(result.bitmap.get(), 0, 1, 4, 3), regionMean(result.bitmap.get(), 12, 1, 16, 3)})
        EXPECT_LT(outside.b, 1e-6);
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

using namespace Nuvela;

constexpr int W = 32, H = 24;
// Two quads in the plane y = 0 seen by a camera 40 units in front of them, lit by the
// environment.
const char* kQuadsJson = R"({
  "scene": {"background": [0.8, 0.8, 0.8]},
  "nodes": [
    {"name": "Left", "object": {"class": "Editable_mesh", "mesh": {"verts": [[-1, 0, -1], [1, 0, -1], [1, 0, 1], [-1, 0, 1]],
      "faces": [[0, 1, 2], [0, 2, 3]]}}, "wireColor": [200, 60, 40],
     "transform": {"position": [-7, 0, 0], "scale": [6, 6, 6]}},
    {"name": "Right", "object": {"class": "Editable_mesh", "mesh": {"verts": [[-1, 0, -1], [1, 0, -1], [1, 0, 1], [-1, 0, 1]],
      "faces": [[0, 1, 2], [0, 2, 3]]}}, "wireColor": [40, 90, 220],
     "transform": {"position": [8, 0, 3], "scale": [5, 5, 5]}},
    {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
     "transform": {"position": [0, -40, 0], "rotationDegrees": [90, 0, 0]}}
  ]
})";

struct Quad {
    Rgb colour;
    AffineTm transform;
};

// The same scene built through the core's interface; linear pixels, top row first (the plug-in
// maps colours linearly).
std::vector<Rgb> renderThroughCore(int passes) {
    CoreRender r;
    const Quad quads[2] = {{Rgb(200.f / 255.f, 60.f / 255.f, 40.f / 255.f), AffineTm(6, 0, 0, -7, 0, 6, 0, 0, 0, 0, 6, 0)},
                           {Rgb(40.f / 255.f, 90.f / 255.f, 220.f / 255.f), AffineTm(5, 0, 0, 8, 0, 5, 0, 0, 0, 0, 5, 3)}};
    for (const Quad& q : quads) {
        NativeMtlData data;
        data.diffuse = ColorOrMap(q.colour);
        r.addQuad({Pos(-1, 0, -1), Pos(1, 0, -1), Pos(1, 0, 1), Pos(-1, 0, 1)}, Dir(0, -1, 0), data.createMaterial(), q.transform);
    }
    r.scene->setEnvironment(ColorOrMap(Rgb(0.8f, 0.8f, 0.8f)));
    r.scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0, -40, 0)), AnimatedValue<Pos>(Pos(0, 0, 0)),
                                   AnimatedValue<Dir>(Dir(0, 0, 1)), AnimatedValue<float>(0.8f));
    char folder[] = "/tmp/nuvela-core-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    std::vector<Rgb> pixels = r.render(W, H, passes, folder, "quads");
    fs::remove_all(folder);
    return pixels;
}

class CoreComparison : public SceneRender {
protected:
    // The core's render runs before the plug-in module (with its own core) is loaded.
    void prepare() override { corePixels = renderThroughCore(24); }
    std::vector<Rgb> corePixels;
};

TEST_F(CoreComparison, JsonSceneRendersAsTheSameSceneBuiltThroughTheCore) {
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(kQuadsJson, std::strlen(kQuadsJson), L"quads.json", L".", error, &top))
        << std::string(error.begin(), error.end());
    for (INode* n : top) nodes.push_back(n);
    GetCOREInterface()->SetBackGround(0, Point3(0.8f, 0.8f, 0.8f));
    host::RenderJob job;
    job.width = W;
    job.height = H;
    job.camera = top.back();
    job.frames = {0};
    makeRenderer("int progressive.maxPasses = 24\n");
    host::RenderResult result = host::renderProduction(renderer, job);
    ASSERT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
    // Means over blocks of 8 x 6 pixels (largest difference measured at 24 passes: 0.0043).
    std::vector<BMM_Color_fl> row(W);
    for (int by = 0; by < H; by += 6)
        for (int bx = 0; bx < W; bx += 8) {
            double host[3] = {0, 0, 0}, direct[3] = {0, 0, 0};
            for (int y = by; y < by + 6; ++y) {
                result.bitmap->GetPixels(0, y, W, row.data());
                for (int x = bx; x < bx + 8; ++x) {
                    const Rgb& c = corePixels[static_cast<size_t>(y * W + x)];
                    host[0] += row[static_cast<size_t>(x)].r, host[1] += row[static_cast<size_t>(x)].g, host[2] += row[static_cast<size_t>(x)].b;
                    direct[0] += c.r, direct[1] += c.g, direct[2] += c.b;
                }
            }
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(host[i] / 48.0, direct[i] / 48.0, 0.02) << "block " << bx << "," << by << " channel " << i;
        }
}

} // namespace
} // namespace plugtest

#include <sys/wait.h>

#include "NativeMtl.h"

namespace plugtest {
namespace {

// The white furnace as a JSON scene rendered by the command-line renderer in its own process,
// with the utility and renderer plug-ins; the EXR it writes is read back.
TEST(MaxCmdFurnace, WhiteSphereInAConstantEnvironmentRendersTheEnvironment) {
    char pattern[] = "/tmp/nuvela-furnace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "plugins");
    fs::create_symlink(NUVELA_MAXPLUGIN_FILE, dir / "plugins" / fs::path(NUVELA_MAXPLUGIN_FILE).filename());
    std::ofstream(dir / "furnace.json") << R"({
      "scene": {"background": [0.5, 0.5, 0.5], "width": 24, "height": 16,
                "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 64, "raycastermaxDepth": 64, "vfbtype": 1}}},
      "nodes": [
        {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 10, "segs": 32}}, "wireColor": [255, 255, 255]},
        {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.45}},
         "transform": {"position": [0, -40, 0], "rotationDegrees": [90, 0, 0]}}
      ]})";
    const std::string command = "NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE "' '" +
                                (dir / "furnace.json").string() + "' -o:'" + (dir / "out.exr").string() +
                                "' -camera:Camera -plugins:'" + (dir / "plugins").string() + "' > '" + (dir / "log.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir / "log.txt");
    std::vector<AColor> pixels;
    int w = 0, h = 0;
    std::wstring error;
    ASSERT_TRUE(host::loadImageFile((dir / "out.exr").wstring(), pixels, w, h, error)) << std::string(error.begin(), error.end());
    ASSERT_EQ(w * h, 24 * 16);
    double sum[3] = {0, 0, 0};
    for (const AColor& p : pixels) sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
    // Measured 0.4996 in the plug-in's own render of this scene at 64 passes.
    for (double s : sum) EXPECT_NEAR(s / (w * h), 0.5, 0.01);
    fs::remove_all(dir);
}

// A glossy sphere in a constant environment of 0.5 under the command-line renderer, with a normal
// map whose checker leans the shading normals by 40 degrees either way, with a flat normal map,
// and with none: no pixel is brighter than the environment (its reflection is at most 1) or not
// a finite, non-negative value, and the flat map renders as no map. Leaning normals once gave
// the rim and the map's tiles white pixels of several times the environment.
using MaxCmdNormalMap = PluginFolder;

TEST_F(MaxCmdNormalMap, NormalMappedGlossySphereReflectsAtMostTheEnvironment) {
    struct Case {
        const char* name;
        const char* colours;  // the checker's two colours; the file gamma 2.2 is undone by the map
        bool mapped;
    };
    // (0.5, 0.5, 1) read through gamma 2.2 is 0.2176; sin 40 and cos 40 likewise.
    const Case cases[] = {
        {"leaning", R"("color1": [0.648, 0.218, 0.760], "color2": [0.0228, 0.218, 0.760])", true},
        {"flat", R"("color1": [0.2176, 0.2176, 1], "color2": [0.2176, 0.2176, 1])", true},
        {"none", R"("color1": [0, 0, 0], "color2": [0, 0, 0])", false},
    };
    constexpr int W = 48, H = 32;
    std::vector<AColor> images[3];
    for (int i = 0; i < 3; ++i) {
        const Case& k = cases[i];
        const fs::path scene = dir / (std::string(k.name) + ".json");
        std::ofstream(scene) << R"({
          "scene": {"background": [0.5, 0.5, 0.5], "width": 48, "height": 32,
                    "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 16, "vfbtype": 1}}},
          "maps": {"Tilts": {"class": "Checker", "params": {)" << k.colours << R"(,
                             "coords": {"class": "StandardUVGen", "params": {"U_Tiling": 24, "V_Tiling": 12}}}},
                   "Relief": {"class": "NuvelaNormalTex", "params": {"normalMap": "Tilts", "multiplier": 1}}},
          "materials": {"Glossy": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0, 0, 0], "colorReflect": [1, 1, 1],
                        "levelReflect": 1, "reflectGlossiness": 0.8, "fresnelIor": 20}, "maps": )"
                            << (k.mapped ? R"({"Bump": "Relief"})" : "{}") << R"(}},
          "nodes": [
            {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 10, "segs": 48}}, "material": "Glossy"},
            {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.6}},
             "transform": {"position": [0, -40, 0], "rotationDegrees": [90, 0, 0]}}
          ]})";
        const fs::path out = dir / (std::string(k.name) + ".exr");
        ASSERT_EQ(renderWithMaxCmd(dir, scene, out, dir / "log.txt", 120), 0) << k.name << "\n" << readFile(dir / "log.txt");
        int w = 0, h = 0;
        std::wstring error;
        ASSERT_TRUE(host::loadImageFile(out.wstring(), images[i], w, h, error)) << std::string(error.begin(), error.end());
        ASSERT_EQ(w * h, W * H);
        int bad = 0, bright = 0;
        double sum = 0.0, darkest = 1.0;
        for (const AColor& p : images[i]) {
            if (!(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b)) || std::min({p.r, p.g, p.b}) < 0.0f) ++bad;
            if (std::max({p.r, p.g, p.b}) > 0.505f) ++bright;
            const double mean = (p.r + p.g + p.b) / 3.0;
            sum += mean;
            darkest = std::min(darkest, mean);
        }
        EXPECT_EQ(bad, 0) << k.name;
        EXPECT_EQ(bright, 0) << k.name;
        // The sphere is in view and reflects most of the environment.
        EXPECT_LT(darkest, 0.45) << k.name;
        EXPECT_GT(sum / (W * H), 0.3) << k.name;
    }
    float largest = 0.0f;
    for (int p = 0; p < W * H; ++p) {
        largest = std::max({largest, std::fabs(images[1][p].r - images[2][p].r), std::fabs(images[1][p].g - images[2][p].g),
                            std::fabs(images[1][p].b - images[2][p].b)});
    }
    EXPECT_LT(largest, 0.01f) << "a flat normal map renders as no normal map";
}

} // namespace
} // namespace plugtest
