// The utility module's sun and sky as the renderer module translates them: the scene's sun
// record from a standalone sun or a daylight system, and renders through the host checked
// against analytic irradiance and against the same sun and sky built through the core.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "JsonScene.h"
#include "PluginFixture.h"
#include "SceneTranslationFixture.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "CoreRender.h"  // after the plug-in headers: it names the core's ShadeContext
#include "api/IFrameBuffer.h"
#include "api/SettingsStore.h"
#include "base/Exception.h"
#include "parsers/SkipReport.h"
#include "parsers/SunParser.h"
#include "scene/CameraParams.h"
#include "scene/IScene.h"
#include "scene/Sun.h"
#include "scene/materials/MaterialRecords.h"
#include "support/SilentLogger.h"

namespace scenetest {
namespace {

constexpr double PI_D = 3.14159265358979323846;
constexpr double DISC = 0.0044505894;

Dir expectedStandalone(float rotationDeg, float heightDeg) {
    const float r = rotationDeg * static_cast<float>(PI_D / 180.0), h = heightDeg * static_cast<float>(PI_D / 180.0);
    return Dir(std::cos(r) * std::sin(h), std::sin(r) * std::sin(h), std::cos(h));
}

void expectDir(const Dir& a, const Dir& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The utility module loaded beside the translation units.
class SunTranslation : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
        GetCOREInterface()->SetEnvironmentMap(nullptr);
    }
    void TearDown() override {
        GetCOREInterface()->SetEnvironmentMap(nullptr);
        SceneTranslation::TearDown();
        host::PluginManager::instance().unloadAll();
    }
    // A sun as the utility module makes it, cast across the modules.
    SunObject* newSun(bool standalone) {
        auto* sun = dynamic_cast<SunObject*>(host::create<::Object>(LIGHT_CLASS_ID, ClassIdTable::SunObject));
        EXPECT_NE(sun, nullptr);
        if (sun) sun->paramBlock()->SetValue(SunPb::isStandalone, 0, standalone ? 1 : 0);
        return sun;
    }
    SkyTex* newSky(int model) {
        auto* sky = dynamic_cast<SkyTex*>(host::create<Texmap>(TEXMAP_CLASS_ID, ClassIdTable::SkyTex));
        EXPECT_NE(sky, nullptr);
        if (sky) sky->paramBlock()->SetValue(SkyPb::skyModel, 0, model);
        return sky;
    }
    host::DaylightSystem* newDaylight(SunObject* sun, int posType, float altitude, float azimuth) {
        auto* daylight = dynamic_cast<host::DaylightSystem*>(host::create<::Object>(HELPER_CLASS_ID, DAYLIGHT_CLASS_ID));
        EXPECT_NE(daylight, nullptr);
        daylight->GetParamBlock(0)->SetValue(host::kPosType, 0, posType);
        daylight->GetParamBlock(0)->SetValue(host::kSunAltitude, 0, altitude);
        daylight->GetParamBlock(0)->SetValue(host::kSunAzimuth, 0, azimuth);
        daylight->GetParamBlock(0)->SetValue(host::kSun, 0, sun);
        return daylight;
    }
    // Translates every node made by the test into the scene.
    void translate() {
        SceneParser parser(context, params);
        Stack<NodeRecord> records;
        for (INode* n : nodes) parser.walkNode(n, records);
        for (int i = 0; i < records.size(); ++i) parser.translateSpecialNode(records[i]);
        parser.reportDetachedSuns();
        lastSunNode = parser.sunNode();
    }
    Sun& sun() { return context.scene->getSun(); }
    INode* lastSunNode = nullptr;
};

TEST_F(SunTranslation, StandaloneSunFillsTheRecord) {
    SunObject* object = newSun(true);
    IParamBlock2* pb = object->paramBlock();
    pb->SetValue(SunPb::height, 0, 45.f);
    pb->SetValue(SunPb::intensity, 0, 2.f);
    pb->SetValue(SunPb::sizeMultiplier, 0, 2.f);
    pb->SetValue(SunPb::colorMode, 0, 0);
    pb->SetValue(SunPb::colorDirect, 0, Color(0.5f, 1.f, 0.25f));
    pb->SetValue(SunPb::separateSampling, 0, 0);
    pb->SetValue(SunPb::visibleRefr, 0, 0);
    INode* excluded = addNode(host::create<::Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), Point3(), L"Shy");
    pb->SetCount(SunPb::excludeList, 1);
    pb->SetValue(SunPb::excludeList, 0, excluded, 0);
    INode* node = addNode(object, Point3(), L"Sun");
    translate();

    EXPECT_TRUE(sun().on);
    EXPECT_EQ(lastSunNode, node);
    expectDir(sun().direction, Dir(0.70710678f, 0.f, 0.70710678f));
    // Size 2: the radiance falls by the ratio of the disc's solid angles, about a quarter.
    const double k = (1.0 - std::cos(DISC)) / (1.0 - std::cos(2.0 * DISC));
    EXPECT_NEAR(k, 0.25, 1e-3);
    EXPECT_NEAR(sun().color.g, 1.95e6 * 2.0 * k, 1.95e6 * 2.0 * k * 1e-5);
    EXPECT_NEAR(sun().color.r / sun().color.g, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(sun().sizeMultiplier, 2.f);
    EXPECT_FALSE(sun().separateSampling);
    EXPECT_TRUE(sun().visibleDirectly);
    EXPECT_TRUE(sun().visibleRefl);
    EXPECT_FALSE(sun().visibleRefr);
    EXPECT_FALSE(sun().textured);
    ASSERT_EQ(sun().excluded.nodes.size(), 1);
    EXPECT_EQ(sun().excluded.nodes[0], nodeHandle(excluded));
    EXPECT_FALSE(sun().excluded.include);
    EXPECT_TRUE(host::messageBoxes().empty());
}

TEST_F(SunTranslation, OnlyStandaloneSunsAndDaylightSunsAreTranslated) {
    // A daylight part on a node of its own, and a sun that is off: no sun, no message.
    addNode(newSun(false), Point3(), L"Part");
    SunObject* off = newSun(true);
    off->SetUseLight(FALSE);
    addNode(off, Point3(), L"Off");
    translate();
    EXPECT_FALSE(sun().on);
    EXPECT_EQ(lastSunNode, nullptr);
    EXPECT_TRUE(host::messageBoxes().empty());
}

// A sun node that is not standalone is reported unless a daylight system holds its sun.
TEST_F(SunTranslation, ASunNodeOfNoDaylightSystemIsReported) {
    struct Case {
        const char* what;
        bool inDaylight, on;
        int reports;
    } cases[] = {{"alone", false, true, 1}, {"held by a daylight system", true, true, 0}, {"switched off", false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
        resetSkipReports(true);
        SunObject* object = newSun(false);
        object->SetUseLight(c.on ? TRUE : FALSE);
        addNode(object, Point3(), L"Sun01");
        if (c.inDaylight) addNode(newDaylight(object, 1, 0.5f, 1.f), Point3(), L"Daylight");
        translate();
        EXPECT_EQ(skipReportCount(), c.reports);
    }
}

TEST_F(SunTranslation, DaylightSystemDecidesTheDirection) {
    const float alt = 0.5f, az = 1.2f;
    const struct {
        const char* what;
        int posType;
        float altitude;
        float parentTurn; // about Z, radians
        Dir expected;
    } cases[] = {
        {"date and place", 0, alt, 0.f, Dir(std::sin(az) * std::cos(alt), std::cos(az) * std::cos(alt), std::sin(alt))},
        // The compass (the node's parent) turns the local direction.
        {"turned compass", 0, alt, static_cast<float>(PI_D / 2),
         Dir(-std::cos(az) * std::cos(alt), std::sin(az) * std::cos(alt), std::sin(alt))},
        // Below the horizon: lies in the horizon plane.
        {"below horizon", 0, -0.3f, 0.f, Dir(std::sin(az), std::cos(az), 0.f)},
        // Manual: the node's position relative to its parent (set below).
        {"manual", 1, alt, 0.f, Dir(0.f, 0.6f, 0.8f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        SunObject* object = newSun(false);
        object->paramBlock()->SetValue(SunPb::colorMode, 0, 0);
        INode* parent = addNode(host::create<::Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), Point3(10.f, 20.f, 30.f), L"Compass");
        Matrix3 turn = RotateZMatrix(c.parentTurn);
        turn.SetTrans(Point3(10.f, 20.f, 30.f));
        parent->SetNodeTM(0, turn);
        INode* node = addNode(newDaylight(object, c.posType, c.altitude, az), Point3(), L"Daylight");
        parent->AttachChild(node, 0);
        std::swap(nodes[nodes.size() - 1], nodes[nodes.size() - 2]); // the child is deleted first
        node->SetNodeTM(0, TransMatrix(Point3(10.f, 20.f + 30.f, 30.f + 40.f)));
        translate();
        EXPECT_TRUE(sun().on);
        EXPECT_EQ(lastSunNode, node);
        const float length = std::sqrt(c.expected.x * c.expected.x + c.expected.y * c.expected.y + c.expected.z * c.expected.z);
        expectDir(sun().direction, Dir(c.expected.x / length, c.expected.y / length, c.expected.z / length), 1e-4f);
        EXPECT_TRUE(host::messageBoxes().empty());
    }
}

TEST_F(SunTranslation, WeatherFileAndUnknownPositionModes) {
    SunObject* object = newSun(false);
    INode* node = addNode(newDaylight(object, 2, 0.5f, 1.f), Point3(), L"Daylight");
    translate();
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    EXPECT_EQ(host::messageBoxes()[0].text, L"Wheather files (whatever the hell they are) are not supported.");
    EXPECT_EQ(host::messageBoxes()[0].caption, L"Nuvela warning");
    expectDir(sun().direction, Dir::UNIT_Z);

    node->GetObjectRef()->GetParamBlock(0)->SetValue(host::kPosType, 0, 7);
    try {
        translate();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 123);
        EXPECT_NE(e.getMessage().toNarrow().find("parsers/NodeParser(298)"), std::string::npos) << e.getMessage().toNarrow();
    }
}

TEST_F(SunTranslation, SecondSunWarnsAndWins) {
    SunObject* first = newSun(true);
    first->paramBlock()->SetValue(SunPb::height, 0, 10.f);
    SunObject* second = newSun(true);
    second->paramBlock()->SetValue(SunPb::height, 0, 70.f);
    second->paramBlock()->SetValue(SunPb::sunRotation, 0, 90.f);
    addNode(first, Point3(), L"SunA");
    INode* b = addNode(second, Point3(), L"SunB");
    translate();
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    EXPECT_EQ(host::messageBoxes()[0].text, L"Warning: duplicate sun found: SunB.\nPrevious one will be ignored.");
    EXPECT_EQ(host::messageBoxes()[0].caption, L"Warning");
    EXPECT_EQ(lastSunNode, b);
    expectDir(sun().direction, expectedStandalone(90.f, 70.f));
}

// A scene kept across updates (the next frame of a render, an interactive session) loses its
// sun when the sun's node is removed, switched off or hidden, and keeps it when it only moves.
TEST_F(SunTranslation, UpdatesTakeTheSunAwayWithItsNode) {
    struct Case {
        const char* what;
        std::function<void(INode*, SunObject*)> edit;
        bool removed;
        bool sunAfter;
    } cases[] = {
        {"moved", [](INode* n, SunObject*) { n->SetNodeTM(0, TransMatrix(Point3(5.f, 0.f, 0.f))); }, false, true},
        {"switched off", [](INode*, SunObject* s) { s->SetUseLight(FALSE); }, false, false},
        {"hidden", [](INode* n, SunObject*) { n->Hide(TRUE); }, false, false},
        {"removed", [](INode*, SunObject*) {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::clearMessageBoxes();
        sun().on = false;
        SunObject* object = newSun(true);
        INode* node = addNode(object, Point3(), L"Sun01");
        SceneParser parser(context, params);
        std::set<INode*> changed {node}, removed;
        parser.updateNodes(changed, removed);
        ASSERT_TRUE(sun().on);
        c.edit(node, object);
        changed.clear();
        (c.removed ? removed : changed).insert(node);
        parser.updateNodes(changed, removed);
        EXPECT_EQ(sun().on, c.sunAfter);
        EXPECT_EQ(parser.sunNode(), c.sunAfter ? node : nullptr);
        EXPECT_TRUE(host::messageBoxes().empty()); // the same sun again is no duplicate
    }
}

TEST_F(SunTranslation, TexturedDiscNeedsFromSkyAndAHosekSky) {
    const struct {
        const char* what;
        int colorMode;
        int skyModel; // -1: no sky map
        bool textured;
    } cases[] = {
        {"no sky map", 2, -1, true},
        {"Hosek-Wilkie sky", 2, 2, true},
        {"Preetham sky", 2, 0, false},
        {"direct colour", 0, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        SunObject* object = newSun(true);
        IParamBlock2* pb = object->paramBlock();
        pb->SetValue(SunPb::textured, 0, 1);
        pb->SetValue(SunPb::colorMode, 0, c.colorMode);
        pb->SetValue(SunPb::height, 0, 30.f);
        pb->SetValue(SunPb::intensity, 0, 0.5f);
        pb->SetValue(SunPb::sizeMultiplier, 0, 4.f);
        SkyTex* sky = c.skyModel >= 0 ? newSky(c.skyModel) : nullptr;
        GetCOREInterface()->SetEnvironmentMap(sky);
        GetCOREInterface()->SetUseEnvironmentMap(TRUE);
        addNode(object, Point3(), L"Sun");
        translate();
        EXPECT_EQ(sun().textured, c.textured);
        if (c.textured) {
            ASSERT_EQ(sun().texture.getWidth(), 200);
            ASSERT_EQ(sun().texture.getHeight(), 200);
            // The painted disc times intensity and disc factor, not times the colour.
            Sun probe = sun();
            Nuvela::Bitmap<Rgb, 1> painted;
            painted.setSize(200, 200);
            SkyShader shader;
            shader.init(sky ? &sky->params : nullptr, &probe);
            shader.evalSunTexture(painted);
            const float scale = 0.5f * sunDiscFactor(4.f);
            for (int i : {0, 100 * 200 + 100, 200 * 200 - 1}) EXPECT_NEAR(sun().texture.data()[i].g, painted.data()[i].g * scale, 1e-3f * painted.data()[i].g * scale + 1e-6f);
        }
    }
}

TEST_F(SunTranslation, FindsTheSkyMapInsideOtherMaps) {
    SkyTex* sky = newSky(2);
    EXPECT_EQ(findSkyTex(nullptr), nullptr);
    EXPECT_EQ(findSkyTex(sky), sky);
    Texmap* checker = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    EXPECT_EQ(findSkyTex(checker), nullptr);
    checker->SetSubTexmap(1, sky);
    EXPECT_EQ(findSkyTex(checker), sky);
    checker->DeleteThis();
}

// ---- Renders through the host ---------------------------------------------------------------

using namespace plugtest;

constexpr int W = 32, H = 24;
constexpr float ALBEDO = 128.f / 255.f;

// A 40 x 40 quad at z = 0 filling the view of a camera 50 above it looking down, with the
// sun and an optional sky map.
std::string planeScene(const std::string& sunParams, const std::string& environment) {
    return std::string(R"({"scene": {"background": [0, 0, 0])") + environment + R"(},
      "nodes": [
        {"name": "Plane", "object": {"class": "Editable_mesh", "mesh": {"verts": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]],
          "faces": [[0, 1, 2], [0, 2, 3]]}}, "wireColor": [128, 128, 128]},
        {"name": "Sun", "object": {"class": "NuvelaSun", "params": {"isStandalone": true, )" + sunParams + R"(}}},
        {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.6}}, "transform": {"position": [0, 0, 50]}}
      ]})";
}

// Sky parameters of the scenes below, as the sky map's block holds them.
SkyParams sceneSky() {
    SkyParams p;
    p.skyModel = 2;
    p.turbidity = 3.f;
    p.groundColor = Rgb(0.2f, 0.2f, 0.2f);
    return p;
}
const char* kSkyJson = R"(, "environment": {"class": "NuvelaSky", "params": {"skyModel": 2, "turbidity": 3}})";

// The sky's irradiance on an upward plane: the upper hemisphere's radiance times cos.
double skyIrradiance(const SkyShader& shader) {
    double sum = 0.0;
    const int n = 200;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // cosine-weighted: E = pi * mean of L over directions drawn with density cos / pi
            const double u = (i + 0.5) / n, v = (j + 0.5) / n;
            const double r = std::sqrt(u), phi = 2.0 * PI_D * v;
            const Rgb l = shader.evalSky(Dir(static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)),
                                             static_cast<float>(std::sqrt(1.0 - u))));
            sum += l.g;
        }
    return PI_D * sum / (n * n);
}

// The plane rendered through the core with the sun record and an environment over the same sky
// shader (green channel, linear).
class SkyEnvironment : public Abstract::Map {
public:
    SkyShader shader;
    std::int32_t getSubResourceCount() const override { return 0; }
    Resource* getSubResource(std::int32_t) const override { return nullptr; }
    Rgb evalColor(const IShadeContext& context, EvalCache*, float& alpha) const override {
        alpha = 1.f;
        return shader.evalSky(context.getRay().direction);
    }
    float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const override {
        const Rgb c = evalColor(context, cache, alpha);
        return (c.r + c.g + c.b) / 3.f;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::UNIT_Z; }
    void renderTo(Nuvela::Bitmap<Rgb, 1>&) const override {}
};

std::vector<Rgb> renderPlaneThroughCore(const Sun& sunRecord, const SkyParams* sky, int passes) {
    CoreRender r;
    NativeMtlData data;
    data.diffuse = ColorOrMap(Rgb(ALBEDO, ALBEDO, ALBEDO));
    r.addQuad({Pos(-20, -20, 0), Pos(20, -20, 0), Pos(20, 20, 0), Pos(-20, 20, 0)}, Dir(0, 0, 1), data.createMaterial(), AffineTm::IDENTITY);
    r.scene->getSun() = sunRecord;
    if (sky) {
        auto* map = new SkyEnvironment();
        map->shader.init(sky, &sunRecord);
        r.scene->setEnvironment(ColorOrMap(Rgb::BLACK, map));
    } else {
        r.scene->setEnvironment(ColorOrMap(Rgb::BLACK));
    }
    r.scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0, 0, 50)), AnimatedValue<Pos>(Pos(0, 0, 0)),
                                   AnimatedValue<Dir>(Dir(0, 1, 0)), AnimatedValue<float>(0.6f));
    char folder[] = "/tmp/nuvela-sun-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    std::vector<Rgb> pixels = r.render(W, H, passes, folder, "sun");
    fs::remove_all(folder);
    return pixels;
}

class SunSkyRender : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    }
    void TearDown() override {
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
        GetCOREInterface()->SetEnvironmentMap(nullptr);
        PluginHost::TearDown();
    }
    // The scene rendered through the host and the plug-ins; green channel per pixel.
    std::vector<float> render(const std::string& json, int passes) {
        std::wstring error;
        std::vector<INode*> top;
        host::SceneGlobals globals;
        EXPECT_TRUE(host::loadJsonSceneText(json.c_str(), json.size(), L"sun.json", L".", error, &top, &globals))
            << std::string(error.begin(), error.end());
        for (INode* n : top) nodes.push_back(n);
        GetCOREInterface()->SetEnvironmentMap(globals.environment);
        GetCOREInterface()->SetUseEnvironmentMap(globals.useEnvironment);
        GetCOREInterface()->SetBackGround(0, Point3(globals.background.r, globals.background.g, globals.background.b));
        host::RenderResult result = renderFrame(top.empty() ? nullptr : top.back(), W, H, "int progressive.maxPasses = " + std::to_string(passes) + "\n");
        std::vector<float> green;
        if (!result.ok()) return green;
        std::vector<BMM_Color_fl> row(W);
        for (int y = 0; y < H; ++y) {
            result.bitmap->GetPixels(0, y, W, row.data());
            for (int x = 0; x < W; ++x) green.push_back(row[static_cast<size_t>(x)].g);
        }
        for (INode* n : nodes) n->DeleteMe();
        nodes.clear();
        return green;
    }
    std::vector<INode*> nodes;
};

double mean(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += x;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

TEST_F(SunSkyRender, SunIrradianceIsAnalyticAndIndependentOfTheDiscSize) {
    // White sun, 0.01 intensity, 30 degrees from the zenith: E = 1.95e6 x 0.01 x solid angle at
    // size 1 x cos 30, whatever the size (the disc factor keeps the power).
    const double e = 1.95e6 * 0.01 * 2.0 * PI_D * (1.0 - std::cos(DISC)) * std::cos(PI_D / 6.0);
    const double expected = ALBEDO / PI_D * e;
    for (float size : {1.f, 2.f, 8.f}) {
        SCOPED_TRACE(size);
        const std::string params = R"("colorMode": 0, "colorDirect": [1, 1, 1], "intensity": 0.01, "height": 30, "sunRotation": 40, "sizeMultiplier": )" +
                                   std::to_string(size);
        const std::vector<float> image = render(planeScene(params, ""), 4);
        ASSERT_EQ(image.size(), static_cast<size_t>(W * H));
        EXPECT_NEAR(mean(image), expected, 0.02 * expected);
    }
}

// The sun record the translation should make for a from-sky sun 45 degrees high at rotation
// 30, built here from the sky shader directly.
Sun expectedSunRecord(const SkyParams& sky, float intensity) {
    Sun record;
    record.direction = Dir(std::cos(0.5235988f) * 0.70710678f, std::sin(0.5235988f) * 0.70710678f, 0.70710678f);
    record.sizeMultiplier = 1.f;
    Sun probe = record;
    probe.on = false;
    SkyShader shader;
    shader.init(&sky, &probe);
    record.color = shader.avgSunColor() * intensity;
    record.on = true;
    return record;
}

class SunSkyCoreComparison : public SunSkyRender {
protected:
    // The core's render runs before the plug-in modules (with their own core state) load.
    void prepare() override { core = renderPlaneThroughCore(expectedSunRecord(sceneSky(), 0.2f), &sky, 16); }
    const SkyParams sky = sceneSky();
    std::vector<Rgb> core;
};

TEST_F(SunSkyCoreComparison, SunAndSkyThroughTheHostMatchTheCore) {
    const Sun record = expectedSunRecord(sky, 0.2f);

    // Independent figure: sun plus the sky's numeric irradiance on the plane.
    SkyShader lit;
    lit.init(&sky, &record);
    const double e = record.color.g * 2.0 * PI_D * (1.0 - std::cos(DISC)) * record.direction.z + skyIrradiance(lit);
    const double expected = ALBEDO / PI_D * e;

    const std::vector<float> host = render(planeScene(R"("height": 45, "sunRotation": 30, "intensity": 0.2)", kSkyJson), 16);
    ASSERT_EQ(host.size(), core.size());
    double coreMean = 0;
    for (const Rgb& c : core) coreMean += c.g;
    coreMean /= static_cast<double>(core.size());
    EXPECT_NEAR(mean(host), expected, 0.03 * expected);
    EXPECT_NEAR(coreMean, expected, 0.03 * expected);
    // Region means: quarters of the image.
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            double h = 0, c = 0;
            for (int y = qy * H / 2; y < (qy + 1) * H / 2; ++y)
                for (int x = qx * W / 2; x < (qx + 1) * W / 2; ++x) {
                    h += host[static_cast<size_t>(y * W + x)];
                    c += core[static_cast<size_t>(y * W + x)].g;
                }
            EXPECT_NEAR(h, c, 0.03 * c) << "quarter " << qx << "," << qy;
        }
}

} // namespace
} // namespace scenetest
