// The host's standard and photometric lights rendered through both plug-ins, against the
// irradiance the light gives a diffuse plane (no other light: black background, one plane).
#include <cmath>
#include <string>
#include <vector>

#include "ClassIdTable.h"
#include "Shadows/ShadowsPb.h"
#include "Interface.h"
#include "Light.h"
#include "PluginFixture.h"
#include "api/ICore.h"

namespace plugtest {
namespace {

constexpr int W = 16, H = 16;
constexpr float ALBEDO = 200.f / 255.f;
constexpr float PI_F = 3.14159265f;

float degrees(float d) { return d * PI_F / 180.f; }

class StandardLights : public PluginHost {
protected:
    static void SetUpTestSuite() { Nuvela::ICore::initLib(false); }
    void SetUp() override {
        PluginHost::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem))
            << std::string(problem.reason.begin(), problem.reason.end());
        GetCOREInterface()->SetBackGround(0, Point3(0.f, 0.f, 0.f));
        plane = quad(100.f, Point3(0.f, 0.f, 0.f), L"Floor");
        // Looks straight down at the origin; the image centre is the plane's origin.
        auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, Class_ID(0x1001, 0));
        // A narrow view (2 units across the plane): the centre pixels see the origin only.
        cam->SetFOV(0, 0.02f);
        camera = host::createNode(cam, L"Camera");
        camera->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 100.f)));
    }
    void TearDown() override {
        host::clearScene();
        PluginHost::TearDown();
    }

    // A square of half size `half` in a plane z = const, facing +z, in the wire colour 200.
    INode* quad(float half, const Point3& position, const wchar_t* name) {
        TriObject* tri = CreateNewTriObject();
        Mesh& m = tri->GetMesh();
        m.setNumVerts(4);
        m.setNumFaces(2);
        m.setVert(0, -half, -half, 0.f);
        m.setVert(1, half, -half, 0.f);
        m.setVert(2, half, half, 0.f);
        m.setVert(3, -half, half, 0.f);
        m.faces[0].setVerts(0, 1, 2);
        m.faces[1].setVerts(0, 2, 3);
        for (int f = 0; f < 2; ++f) {
            m.faces[f].setSmGroup(1);
            m.faces[f].setEdgeVisFlags(1, 1, 1);
        }
        INode* n = host::createNode(tri, name);
        n->SetNodeTM(0, TransMatrix(position));
        n->SetWireColor(RGB(200, 200, 200));
        return n;
    }

    GenLight* light(const Class_ID& cid, const Matrix3& tm, float intensity, const wchar_t* name = L"Light") {
        auto* l = host::create<GenLight>(LIGHT_CLASS_ID, cid);
        EXPECT_NE(l, nullptr);
        l->SetIntensity(0, intensity);
        INode* n = host::createNode(l, name);
        n->SetNodeTM(0, tm);
        lightNodes.push_back(n);
        return l;
    }

    // Mean red of the pixels [x0, x1) x [y0, y1) of a render of the given width (everything
    // here is grey); -1 for a failed render.
    static double meanRed(const host::RenderResult& result, int width, int x0, int y0, int x1, int y1) {
        if (!result.ok()) return -1.0;
        double sum = 0.0;
        std::vector<BMM_Color_fl> row(static_cast<size_t>(width));
        for (int y = y0; y < y1; ++y) {
            result.bitmap->GetPixels(0, y, width, row.data());
            for (int x = x0; x < x1; ++x) sum += row[static_cast<size_t>(x)].r;
        }
        return sum / ((x1 - x0) * (y1 - y0));
    }

    // Mean of the image's centre 4 x 4 pixels (half a unit across).
    double renderCentre() {
        const host::RenderResult result = renderFrame(camera, W, H, "int progressive.maxPasses = 2\n");
        return meanRed(result, W, W / 2 - 2, H / 2 - 2, W / 2 + 2, H / 2 + 2);
    }

    INode* plane = nullptr;
    INode* camera = nullptr;
    std::vector<INode*> lightNodes;
};

// A light straight above or beside the origin; the plane's radiance there is the albedo times
// the light's illuminance at normal incidence times the cosine.
TEST_F(StandardLights, StandardLightsGiveTheAnalyticIrradiance) {
    struct Case {
        const char* name;
        Class_ID cid;
        Point3 position;
        float tiltDegrees; // rotation about y of the light
        int decay;
        float intensity;
        float expected; // without the albedo
    };
    // Spot half angles 20 (hotspot 40) and 30 (falloff 60); 25 degrees lies in the smooth edge.
    const float cosHot = std::cos(degrees(20.f)), cosFall = std::cos(degrees(30.f)), cosEdge = std::cos(degrees(25.f));
    const float x = (cosEdge - cosFall) / (cosHot - cosFall);
    const float edge = x * x * (3.f - 2.f * x);
    const float edgeOffset = 10.f * std::tan(degrees(25.f));
    const float edgeDistance2 = 100.f + edgeOffset * edgeOffset;
    const Case cases[] = {
        {"omni above, inverse square", OMNI_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, 0.f, host::DECAY_INVERSE_SQUARE, 100.f, 1.f},
        {"omni at 45 degrees, inverse square", OMNI_LIGHT_CLASS_ID, {10.f, 0.f, 10.f}, 0.f, host::DECAY_INVERSE_SQUARE, 100.f,
         100.f / 200.f * std::sqrt(0.5f)},
        {"omni above, inverse", OMNI_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, 0.f, host::DECAY_INVERSE, 5.f, 0.5f},
        {"omni above, no decay", OMNI_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, 0.f, host::DECAY_NONE, 0.6f, 0.6f},
        {"spot on its axis", FSPOT_LIGHT_CLASS_ID, {0.f, 0.f, 10.f}, 0.f, host::DECAY_INVERSE_SQUARE, 100.f, 1.f},
        {"spot, point in the smooth edge", FSPOT_LIGHT_CLASS_ID, {edgeOffset, 0.f, 10.f}, 0.f, host::DECAY_INVERSE_SQUARE, 100.f,
         100.f / edgeDistance2 * cosEdge * edge},
        {"spot, point outside the cone", FSPOT_LIGHT_CLASS_ID, {10.f, 0.f, 10.f}, 0.f, host::DECAY_INVERSE_SQUARE, 100.f, 0.f},
        {"directional from above", DIR_LIGHT_CLASS_ID, {3.f, 3.f, 10.f}, 0.f, host::DECAY_INVERSE_SQUARE, 0.7f, 0.7f},
        {"directional at 60 degrees", DIR_LIGHT_CLASS_ID, {3.f, 3.f, 10.f}, 60.f, host::DECAY_NONE, 0.7f, 0.35f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix3 tm = RotateYMatrix(degrees(c.tiltDegrees));
        tm.SetTrans(c.position);
        GenLight* l = light(c.cid, tm, c.intensity);
        l->SetHotspot(0, 40.f);
        l->SetFallsize(0, 60.f);
        l->GetParamBlock(0)->SetValue(host::kDecayType, 0, c.decay);
        l->GetParamBlock(0)->SetValue(host::kDecayStart, 0, 1.f);
        const double value = renderCentre();
        const double expected = ALBEDO * c.expected;
        EXPECT_NEAR(value, expected, 0.02 * expected + 1e-4);
        lightNodes.back()->DeleteMe();
        lightNodes.clear();
    }
}

// The photometric light's candela over square metres reaches the core at 1/33 of what the
// same host illumination gives through a standard light.
TEST_F(StandardLights, PhotometricLightDeliversAThirtyThirdOfAStandardLight) {
    int units = 0;
    double scale = 1.0;
    GetMasterUnitInfo(&units, &scale);
    SetMasterScale(UNITS_METERS, 1.0);
    Matrix3 tm;
    tm.SetTrans(Point3(0.f, 0.f, 10.f));
    GenLight* omni = light(OMNI_LIGHT_CLASS_ID, tm, 100.f, L"Omni");
    omni->GetParamBlock(0)->SetValue(host::kDecayType, 0, host::DECAY_INVERSE_SQUARE);
    omni->GetParamBlock(0)->SetValue(host::kDecayStart, 0, 1.f);
    const double standard = renderCentre();
    lightNodes.back()->DeleteMe();
    light(PHOTOMETRIC_FREE_LIGHT_CLASS_ID, tm, 100.f, L"Photometric");
    const double photometric = renderCentre();
    EXPECT_NEAR(standard, ALBEDO, 0.02 * ALBEDO);
    EXPECT_NEAR(photometric / standard, 1.0 / 33.0, 0.02 / 33.0);
    SetMasterScale(units, scale);
}

// The floor sits in a group: a light that excludes the group head leaves it dark, one that
// includes it lights it, and other nodes' lists act the other way round.
TEST_F(StandardLights, ExcludeAndIncludeListsWithAGroupHead) {
    INode* head = host::createNode(nullptr, L"Group01");
    head->AttachChild(plane);
    INode* other = quad(1.f, Point3(500.f, 0.f, 0.f), L"Other");
    struct Case {
        const char* name;
        INode* listed;
        bool include;
        bool lit;
    };
    const Case cases[] = {
        {"group head excluded", head, false, false},
        {"group head included", head, true, true},
        {"another node included", other, true, false},
        {"another node excluded", other, false, true},
    };
    Matrix3 tm;
    tm.SetTrans(Point3(0.f, 0.f, 10.f));
    GenLight* l = light(OMNI_LIGHT_CLASS_ID, tm, 0.5f);
    IParamBlock2* pb = l->GetParamBlock(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pb->SetCount(host::kExclusionList, 1);
        pb->SetValue(host::kExclusionList, 0, c.listed, 0);
        pb->SetValue(host::kExclusionInclude, 0, c.include ? 1 : 0);
        EXPECT_NEAR(renderCentre(), c.lit ? 0.5 * ALBEDO : 0.0, 0.01);
    }
}

// A light that is off adds nothing; a spot with shadow maps lights nothing, says so once by
// name, and the other light still renders.
TEST_F(StandardLights, SkippedLightsLeaveTheRestOfTheSceneLit) {
    Matrix3 tm;
    tm.SetTrans(Point3(0.f, 0.f, 10.f));
    light(OMNI_LIGHT_CLASS_ID, tm, 0.25f, L"Omni");
    GenLight* off = light(OMNI_LIGHT_CLASS_ID, tm, 5.f, L"Off");
    off->SetUseLight(FALSE);
    GenLight* spot = light(FSPOT_LIGHT_CLASS_ID, tm, 5.f, L"MappedSpot");
    spot->SetShadow(TRUE);
    spot->SetShadowGenerator(host::create<ShadowType>(SHADOW_TYPE_CLASS_ID, SHADOW_MAP_CLASS_ID));
    host::clearMessageBoxes();
    testing::internal::CaptureStdout();
    const double value = renderCentre();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(value, 0.25 * ALBEDO, 0.01);
    int warnings = 0;
    for (const auto& box : host::messageBoxes()) warnings += box.caption == L"Nuvela Warning";
    EXPECT_EQ(warnings, 1);
    const std::string line = "Light \"MappedSpot\" lights nothing: its shadow type is not NuvelaShadows";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
    EXPECT_EQ(out.find("\"Off\""), std::string::npos) << out;
    const std::string log = readFile(dataDir() / "NuvelaMax_log.txt");
    EXPECT_NE(log.find(line), std::string::npos);
}

// The renderer's shadow type: an occluder halfway to a light beside the point blocks it fully
// (hard shadows) or partly (area shadows larger than the occluder); the directional light
// tests visibility towards a point far along its axis, beyond an occluder above its node.
TEST_F(StandardLights, ShadowTypeCastsHardAreaAndDirectionalShadows) {
    // Occluder 2 x 2 at (10, 0, 10), halfway between the origin and the light at (20, 0, 20);
    // outside the camera's view.
    quad(1.f, Point3(10.f, 0.f, 10.f), L"Occluder");
    ShadowType* type = host::create<ShadowType>(SHADOW_TYPE_CLASS_ID, Nuvela::ClassIdTable::Shadows);
    ASSERT_NE(type, nullptr);
    Matrix3 tm;
    tm.SetTrans(Point3(20.f, 0.f, 20.f));
    GenLight* omni = light(OMNI_LIGHT_CLASS_ID, tm, 1.f);
    omni->SetShadowGenerator(type);
    const double expected = ALBEDO * std::sqrt(0.5);

    omni->SetShadow(FALSE);
    EXPECT_NEAR(renderCentre(), expected, 0.02 * expected);
    omni->SetShadow(TRUE);
    EXPECT_LT(renderCentre(), 0.01 * expected); // what the plane gets back from the occluder
    // A disk of radius 6 around the light: the occluder's shadow covers part of it.
    type->GetParamBlock(0)->SetValue(Nuvela::shadowsAreaShadows, 0, 1);
    type->GetParamBlock(0)->SetValue(Nuvela::shadowsSourceWidth, 0, 6.f);
    type->GetParamBlock(0)->SetValue(Nuvela::shadowsSamples, 0, 64);
    const double soft = renderCentre();
    EXPECT_GT(soft, 0.2 * expected);
    EXPECT_LT(soft, 0.95 * expected);
    lightNodes.back()->DeleteMe();
    lightNodes.clear();

    // Directional light tilted 45 degrees, its node below the occluder: still shadowed.
    Matrix3 dirTm = RotateYMatrix(degrees(45.f));
    const Point3 axis = Normalize(dirTm.VectorTransform(Point3(0.f, 0.f, 1.f)));
    quad(2.f, axis * 40.f, L"HighOccluder");
    dirTm.SetTrans(axis * 5.f);
    GenLight* sun = light(DIR_LIGHT_CLASS_ID, dirTm, 1.f, L"Directional");
    // The first type went with the omni light that held it.
    sun->SetShadowGenerator(host::create<ShadowType>(SHADOW_TYPE_CLASS_ID, Nuvela::ClassIdTable::Shadows));
    sun->SetShadow(TRUE);
    EXPECT_LT(renderCentre(), 0.01 * expected); // what the plane gets back from the occluder
    sun->SetShadow(FALSE);
    EXPECT_NEAR(renderCentre(), expected, 0.02 * expected);
}

// A closed room of six walls in the wire colour 200 lit by one omni light: most of its light
// arrives after several bounces, so every GI setting must carry the host light through them.
// Path tracing throughout is the reference; each row's image mean agrees with it.
TEST_F(StandardLights, HostLightIndirectLightAgreesAcrossGiSolvers) {
    plane->DeleteMe();
    constexpr float HALF = 5.f;
    const Matrix3 walls[] = {RotateXMatrix(0.f), RotateXMatrix(PI_F), RotateXMatrix(PI_F / 2), RotateXMatrix(-PI_F / 2),
                             RotateYMatrix(PI_F / 2), RotateYMatrix(-PI_F / 2)};
    for (const Matrix3& r : walls) {
        INode* wall = quad(HALF, Point3(0.f, 0.f, 0.f), L"Wall");
        // Each wall faces the room's centre from HALF away.
        Matrix3 tm = TransMatrix(Point3(0.f, 0.f, -HALF)) * r;
        wall->SetNodeTM(0, tm);
    }
    static_cast<GenCamera*>(camera->GetObjectRef())->SetFOV(0, 1.4f);
    camera->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 0.f)));
    Matrix3 tm;
    tm.SetTrans(Point3(2.f, 1.f, 3.f));
    GenLight* omni = light(OMNI_LIGHT_CLASS_ID, tm, 0.3f, L"Omni");
    omni->GetParamBlock(0)->SetValue(host::kDecayType, 0, host::DECAY_NONE);

    auto mean = [&](const std::string& gi) {
        if (renderer) renderer->DeleteThis();
        renderer = nullptr;
        constexpr int RW = 32, RH = 24;
        const host::RenderResult result =
            renderFrame(camera, RW, RH, "int progressive.maxPasses = 8\nint pathtracingSamples = 16\n" + gi);
        return meanRed(result, RW, 0, 0, RW, RH);
    };
    const double reference = mean("int renderer = 2\nint gi.primarySolver = 1\nint gi.secondarySolver = 1\n");
    // Direct light alone is well under half of it: a row that drops the bounced light fails.
    const double direct = mean("int renderer = 2\nint gi.primarySolver = 0\n");
    ASSERT_GT(reference, 2.0 * direct);
    const struct {
        const char* name;
        const char* gi;
    } rows[] = {
        {"HD cache secondary", "int renderer = 2\nint gi.primarySolver = 1\nint gi.secondarySolver = 3\n"},
        {"HD cache primary", "int renderer = 2\nint gi.primarySolver = 3\nint gi.secondarySolver = 3\n"},
        {"irradiance cache over the HD cache", "int renderer = 0\nint gi.primarySolver = 5\nint gi.secondarySolver = 3\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(mean(row.gi), reference, 0.05 * reference);
    }
}

} // namespace
} // namespace plugtest
