// Area lights rendered through both plug-ins, checked against physics: the analytic
// irradiance under a rectangle, the intensity units as brightness ratios, the blackbody
// colour's mean, sphere primitive against sphere mesh, and the IES profile against the same
// profile built through the core.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "Light/LightPb.h"
#include "NativeGeom.h"
#include "CoreRender.h"
#include "PluginFixture.h"
#include "SceneTranslationFixture.h"
#include "api/IFrameBuffer.h"
#include "api/SettingsStore.h"
#include "scene/CameraParams.h"
#include "scene/lights/IesParser.h"
#include "scene/materials/MaterialRecords.h"
#include "support/SilentLogger.h"

namespace plugtest {
namespace {

using namespace Nuvela;

constexpr float PI = 3.14159265f;
constexpr Class_ID kLightId(0x423045E5, 0x294C5879);
// Camera height above the floor and half the floor width it sees.
constexpr float CAMERA_HEIGHT = 60.f, HALF_VIEW = 30.f;
constexpr int SIZE = 48;

const char* kDownlightIes = "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 5 1 1 1 0 0 0\n1 1 0\n0 22.5 45 67.5 90\n0\n100 90 40 10 0\n";

// Form factor from a point of the floor to the part of a parallel rectangle above it that
// spans [0, x] x [0, y] at height h (odd in x and in y).
double cornerFactor(double x, double y, double h) {
    const double X = x / h, Y = y / h;
    const double a = std::sqrt(1.0 + X * X), b = std::sqrt(1.0 + Y * Y);
    return (X / a * std::atan(Y / a) + Y / b * std::atan(X / b)) / (2.0 * PI);
}

// Radiance leaving a white diffuse floor at (px, py) under a rectangle [x0, x1] x [y0, y1] of
// radiance L at height h: L times the form factor.
double floorRadiance(double px, double py, double x0, double x1, double y0, double y1, double h, double L) {
    x0 -= px, x1 -= px, y0 -= py, y1 -= py;
    return L * (cornerFactor(x1, y1, h) - cornerFactor(x0, y1, h) - cornerFactor(x1, y0, h) + cornerFactor(x0, y0, h));
}

// Floor position of a pixel centre (the view is symmetric: the sign of the axes does not matter
// for the fields compared here).
double pixelToFloor(int i) { return (2.0 * (i + 0.5) / SIZE - 1.0) * HALF_VIEW; }

struct Block {
    int x0, y0, x1, y1;
};

double blockMean(const std::vector<float>& image, const Block& b, int channel = -1) {
    double sum = 0.0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            const float* p = &image[static_cast<size_t>((y * SIZE + x) * 3)];
            sum += channel < 0 ? (p[0] + p[1] + p[2]) / 3.0 : p[channel];
        }
    return sum / ((b.x1 - b.x0) * (b.y1 - b.y0));
}

class AreaLightRender : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem))
            << std::string(problem.reason.begin(), problem.reason.end());
        GetCOREInterface()->SetBackGround(0, Point3(0.f, 0.f, 0.f));
        // A white floor 400 units wide and a camera looking straight down at its centre.
        TriObject* floor = scenetest::makeMeshObject({{-200, -200, 0}, {200, -200, 0}, {200, 200, 0}, {-200, 200, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
        INode* floorNode = host::createNode(floor, L"Floor");
        floorNode->SetWireColor(RGB(255, 255, 255));
        nodes.push_back(floorNode);
        auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
        cam->SetFOV(0, 2.f * std::atan(HALF_VIEW / CAMERA_HEIGHT));
        cameraNode = host::createNode(cam, L"Camera");
        cameraNode->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, CAMERA_HEIGHT)));
        nodes.push_back(cameraNode);
    }
    void TearDown() override {
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
        PluginHost::TearDown();
    }
    // A rectangle light (radiance 1, invisible to the camera) w x h at height z, facing down.
    IParamBlock2* addLight(int shape, float w, float h, float z, const Matrix3& rotateScale = Matrix3(1)) {
        auto* light = host::create<LightObject>(LIGHT_CLASS_ID, kLightId);
        EXPECT_NE(light, nullptr);
        INode* n = host::createNode(light, L"Area");
        Matrix3 tm = rotateScale;
        tm.SetTrans(Point3(0.f, 0.f, z));
        n->SetNodeTM(0, tm);
        nodes.push_back(n);
        IParamBlock2* pb = light->GetParamBlock(0);
        pb->SetValue(LightPb::type, 0, shape);
        pb->SetValue(LightPb::rectangleWidth, 0, w);
        pb->SetValue(LightPb::rectangleHeight, 0, h);
        pb->SetValue(LightPb::intensity, 0, 1.f);
        pb->SetValue(LightPb::visibleDirectly, 0, false);
        return pb;
    }
    // Linear RGB, top row first.
    std::vector<float> render(int passes = 32) {
        host::RenderResult result = renderFrame(cameraNode, SIZE, SIZE, "int progressive.maxPasses = " + std::to_string(passes) + "\n");
        std::vector<float> out(static_cast<size_t>(SIZE * SIZE * 3), 0.f);
        if (!result.ok()) return out;
        std::vector<BMM_Color_fl> row(SIZE);
        for (int y = 0; y < SIZE; ++y) {
            result.bitmap->GetPixels(0, y, SIZE, row.data());
            for (int x = 0; x < SIZE; ++x) {
                float* p = &out[static_cast<size_t>((y * SIZE + x) * 3)];
                p[0] = row[static_cast<size_t>(x)].r, p[1] = row[static_cast<size_t>(x)].g, p[2] = row[static_cast<size_t>(x)].b;
            }
        }
        return out;
    }
    int boxesWith(const std::wstring& caption) {
        int n = 0;
        for (const host::MessageBoxRecord& r : host::messageBoxes()) n += r.caption == caption;
        return n;
    }

    std::vector<INode*> nodes;
    INode* cameraNode = nullptr;
};

TEST_F(AreaLightRender, RectangleGivesTheAnalyticIrradianceAtTheCentreAndOffset) {
    addLight(LightPb::SHAPE_RECTANGLE, 20.f, 20.f, 10.f);
    const std::vector<float> image = render();
    // Blocks of 6 x 6 pixels: the centre, and points 15 and 21 units out along each axis.
    for (const Block& b : {Block {21, 21, 27, 27}, Block {3, 21, 9, 27}, Block {39, 21, 45, 27}, Block {21, 39, 27, 45}, Block {0, 0, 6, 6}}) {
        double expected = 0.0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) expected += floorRadiance(pixelToFloor(x), pixelToFloor(y), -10, 10, -10, 10, 10, 1.0);
        expected /= (b.x1 - b.x0) * (b.y1 - b.y0);
        EXPECT_NEAR(blockMean(image, b), expected, 0.03 * expected + 0.002) << "block at " << b.x0 << "," << b.y0;
    }
}

TEST_F(AreaLightRender, UnitsScaleTheBrightnessByTheirFactorAndTheArea) {
    // Two rectangles of different area, each in every unit, against its default-unit image.
    const double metres = GetMasterScale(UNITS_METERS);
    const Block centre {18, 18, 30, 30};
    for (float side : {20.f, 10.f}) {
        IParamBlock2* pb = addLight(LightPb::SHAPE_RECTANGLE, side, side, 10.f);
        pb->SetValue(LightPb::intensity, 0, 1000.f);
        // Every render samples alike: few passes give exact ratios.
        const double reference = blockMean(render(8), centre) / 1000.0;
        const double area = side * side * metres * metres;
        struct Case {
            int units;
            double factor;
        };
        for (const Case& c : {Case {LightPb::UNITS_LUMEN, 1.0 / (683.0 * PI * area)}, Case {LightPb::UNITS_CANDELA, 1.0 / (683.0 * area)},
                              Case {LightPb::UNITS_LUX, 1.0 / (683.0 * PI)}}) {
            SCOPED_TRACE(c.units);
            pb->SetValue(LightPb::intensityUnits, 0, c.units);
            const double measured = blockMean(render(8), centre) / 1000.0;
            EXPECT_NEAR(measured / reference, c.factor, 0.02 * c.factor) << "side " << side;
        }
        nodes.back()->DeleteMe();
        nodes.pop_back();
    }
}

TEST_F(AreaLightRender, KelvinColourKeepsTheBrightnessOfWhite) {
    IParamBlock2* pb = addLight(LightPb::SHAPE_DISK, 12.f, 0.f, 10.f);
    const Block centre {16, 16, 32, 32};
    const std::vector<float> white = render();
    pb->SetValue(LightPb::colorMode, 0, 1);
    pb->SetValue(LightPb::blackbodyTemperature, 0, 3000.f);
    const std::vector<float> warm = render();
    EXPECT_NEAR(blockMean(warm, centre), blockMean(white, centre), 0.02 * blockMean(white, centre));
    EXPECT_GT(blockMean(warm, centre, 0), 1.5 * blockMean(warm, centre, 2));
}

TEST_F(AreaLightRender, SphereAtUnitScaleAndItsMeshAtOtherScalesGiveTheSameLight) {
    // Radius 8, 64 segments; a node scale of (1, 1, 1.002) turns the sphere into its mesh.
    IParamBlock2* pb = addLight(LightPb::SHAPE_SPHERE, 8.f, 0.f, 20.f);
    pb->SetValue(LightPb::segments, 0, 64);
    const std::vector<float> primitive = render();
    nodes.back()->SetNodeTM(0, [] {
        Matrix3 tm = ScaleMatrix(Point3(1.f, 1.f, 1.002f));
        tm.SetTrans(Point3(0.f, 0.f, 20.f));
        return tm;
    }());
    const std::vector<float> mesh = render();
    for (const Block& b : {Block {16, 16, 32, 32}, Block {0, 0, 12, 12}, Block {36, 18, 48, 30}}) {
        const double expected = blockMean(primitive, b);
        EXPECT_NEAR(blockMean(mesh, b), expected, 0.03 * expected);
    }
    // A sphere of radiance 1 and radius r at height z lights the floor below it with r^2 / z^2.
    EXPECT_NEAR(blockMean(primitive, Block {23, 23, 25, 25}), 64.0 / 400.0, 0.05 * 64.0 / 400.0);
}

TEST_F(AreaLightRender, ZeroScaleAndDamagedIesAreToldAndTheRestRenders) {
    IParamBlock2* ies = addLight(LightPb::SHAPE_RECTANGLE, 20.f, 20.f, 10.f);
    const fs::path pipe = folder / "pipe.ies";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ies->SetValue(LightPb::iesFile, 0, pipe.wstring().c_str());
    IParamBlock2* flat = addLight(LightPb::SHAPE_DISK, 5.f, 0.f, 30.f, ScaleMatrix(Point3(1.f, 0.f, 1.f)));
    (void)flat;
    const std::vector<float> image = render(4);
    const Block centre {21, 21, 27, 27};
    EXPECT_GT(blockMean(image, centre), 0.3) << "the rectangle renders without its profile";
    bool singular = false, profile = false;
    for (const host::MessageBoxRecord& r : host::messageBoxes()) {
        singular = singular || r.text.find(L"singular") != std::wstring::npos;
        profile = profile || r.text.find(L"not a regular file") != std::wstring::npos;
    }
    EXPECT_TRUE(singular);
    EXPECT_TRUE(profile);
}

TEST_F(AreaLightRender, ALightWhoseTypeIsDamagedIsToldByNameAndNotRendered) {
    // Once a sphere would have stood in for it, lighting the floor below.
    addLight(LightPb::SHAPE_RECTANGLE, 5.f, 5.f, 10.f)->SetValue(LightPb::type, 0, 7);
    const std::vector<float> image = render(4);
    EXPECT_EQ(blockMean(image, Block {21, 21, 27, 27}), 0.0);
    int told = 0;
    for (const host::MessageBoxRecord& r : host::messageBoxes())
        told += r.text == L"Area light \"Area\": its light type 7 is none of 0..3 (a damaged parameter block); the light is not rendered.";
    EXPECT_EQ(told, 1);
}

// ---- IES through the host against the same profile built through the core ---------------

std::vector<float> renderIesThroughCore(const fs::path& folder) {
    CoreRender r;
    // Square of half side `half` at height z facing up (or down, unseen by the camera).
    auto quad = [&](float half, float z, bool up, IMaterial* material, const AffineTm& tm) {
        const Pos a(-half, -half, z), b(half, -half, z), c(half, half, z), d(-half, half, z);
        if (up) r.addQuad({a, b, c, d}, Dir(0, 0, 1.f), material, tm);
        else r.addQuad({a, d, c, b}, Dir(0, 0, -1.f), material, tm, false);
    };
    NativeMtlData floor;
    floor.diffuse = ColorOrMap(Rgb(1.f, 1.f, 1.f));
    quad(200.f, 0.f, true, floor.createMaterial(), AffineTm::IDENTITY);
    NativeMtlData light;
    light.diffuse = ColorOrMap(Rgb::BLACK);
    light.emission.emission = ColorOrMap(Rgb(1.f, 1.f, 1.f));
    std::istringstream in(kDownlightIes);
    light.emission.distribution = IesParser::parseIesLight(in).distribution.release();
    const AffineTm at = AffineTm::translation(Dir(0.f, 0.f, 10.f));
    light.emission.distributionTm = AnimatedValue<AffineTm>(at);
    light.emission.distributionCenter = AnimatedValue<Pos>(Pos(0.f, 0.f, 10.f));
    quad(10.f, 0.f, false, light.createMaterial(), at);
    r.scene->setEnvironment(ColorOrMap(Rgb::BLACK));
    r.scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0, 0, CAMERA_HEIGHT)), AnimatedValue<Pos>(Pos(0, 0, 0)),
                                   AnimatedValue<Dir>(Dir(0, 1, 0)), AnimatedValue<float>(2.f * std::atan(HALF_VIEW / CAMERA_HEIGHT)));
    const std::vector<Rgb> pixels = r.render(SIZE, SIZE, 32, folder.string(), "ies");
    std::vector<float> out;
    for (const Rgb& c : pixels) out.insert(out.end(), {c.r, c.g, c.b});
    return out;
}

class AreaLightIes : public AreaLightRender {
protected:
    // The core's render runs before the plug-in modules (with their own core) are loaded.
    void prepare() override { corePixels = renderIesThroughCore(folder); }
    std::vector<float> corePixels;
};

TEST_F(AreaLightIes, ProfileThroughTheHostMatchesTheCore) {
    IParamBlock2* pb = addLight(LightPb::SHAPE_RECTANGLE, 20.f, 20.f, 10.f);
    const fs::path file = folder / "down.ies";
    std::ofstream(file) << kDownlightIes;
    pb->SetValue(LightPb::iesFile, 0, file.wstring().c_str());
    const std::vector<float> host = render();
    double peak = 0.0;
    for (int by = 0; by < SIZE; by += 8)
        for (int bx = 0; bx < SIZE; bx += 8) {
            const Block b {bx, by, bx + 8, by + 8};
            const double expected = blockMean(corePixels, b);
            peak = std::max(peak, expected);
            EXPECT_NEAR(blockMean(host, b), expected, 0.04 * expected + 0.003) << "block " << bx << "," << by;
        }
    // The profile shapes the light: without it the pool of light is spread otherwise.
    pb->SetValue(LightPb::iesOn, 0, false);
    const std::vector<float> plain = render();
    const double with = blockMean(host, Block {20, 20, 28, 28}) / blockMean(host, Block {0, 20, 8, 28});
    const double without = blockMean(plain, Block {20, 20, 28, 28}) / blockMean(plain, Block {0, 20, 8, 28});
    EXPECT_GT(std::fabs(with - without), 0.1 * without);
    EXPECT_EQ(boxesWith(L"Nuvela exception"), 0);
}

} // namespace
} // namespace plugtest
