// The sun object and the sky map inside the host: colours by mode, directions, the operations a
// sun ignores, the rollouts' enable rules, the material-editor preview, the once-per-update
// shader initialisation under concurrent lookups, and saving.
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "FunctionPublishing.h"
#include "GraphicsWindow.h"
#include "UtilFunctions.h"
#include "Interface.h"
#include "SceneFile.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "UtilsTestSupport.h"
#include "base/Exception.h"
#include "scene/IShadeContext.h"

namespace utilstest {
namespace {

using Nuvela::Dir;
using Nuvela::Rgb;
using Nuvela::SkyTex;
using Nuvela::SunObject;
namespace SunPb = Nuvela::SunPb;
namespace SkyPb = Nuvela::SkyPb;

// A shading point of the host with a view direction and map coordinates.
using LookupContext = utilstest::PlainShadeContext;

// The core's shading point behind a render lookup: it reports the scene's sun.
class CorePoint : public Nuvela::IShadeContext {
public:
    std::int32_t getContextFlags() const override { return 93; }
    Nuvela::RayType getRayType() const override { return Nuvela::RAY_OTHER; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override { return Dir::UNIT_Z; }
    Dir getGeometricNormal() const override { return Dir::UNIT_Z; }
    Nuvela::Pos getPosition() const override { return Nuvela::Pos::ZERO; }
    std::int32_t getDepth() const override { return 0; }
    const Nuvela::Sun& getSun() const override { return sun; }
    Nuvela::Sun sun;
};

// A render lookup as the renderer plug-in makes it: a host context carrying the core point.
class RenderLookup : public LookupContext, public Nuvela::CoreContextLink {
public:
    const Nuvela::IShadeContext* coreShadeContext() const override { return &core; }
    CorePoint core;
};

Nuvela::Sun brightSun() {
    Nuvela::Sun sun;
    sun.direction = Dir(0.6f, 0.f, 0.8f);
    sun.color = Rgb(5e4f, 4e4f, 3e4f);
    sun.on = true;
    sun.separateSampling = false;
    sun.sizeMultiplier = 20.f;
    return sun;
}

Rgb rgbOf(const AColor& c) { return Rgb(c.r, c.g, c.b); }

void expectRgbNear(const Rgb& a, const Rgb& b, float relative) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], b[i], relative * std::fabs(b[i]) + 1e-6f) << "channel " << i;
    }
}

class SunSky : public LinkedMtl {
protected:
    void SetUp() override {
        LinkedMtl::SetUp();
        ASSERT_TRUE(host::classDirectory().add(&Nuvela::sunObjectClassDesc()));
        ASSERT_TRUE(host::classDirectory().add(&Nuvela::skyTexClassDesc()));
        Nuvela::registerSunDialogs(Nuvela::moduleHandle());
        Nuvela::registerSkyTexDialogs(Nuvela::moduleHandle());
    }
    void TearDown() override {
        LinkedMtl::TearDown();
        host::classDirectory().remove(&Nuvela::sunObjectClassDesc());
        host::classDirectory().remove(&Nuvela::skyTexClassDesc());
    }
    SunObject* newSun() { return static_cast<SunObject*>(Nuvela::sunObjectClassDesc().Create(FALSE)); }
    SkyTex* newSky() { return static_cast<SkyTex*>(Nuvela::skyTexClassDesc().Create(FALSE)); }
};

// ---- Sun colour and direction -------------------------------------------------------------------

TEST_F(SunSky, SunColourFollowsTheColourMode) {
    SunObject* sun = newSun();
    IParamBlock2* pb = sun->paramBlock();
    const Dir dir = Dir(0.f, 0.6f, 0.8f);
    pb->SetValue(SunPb::sizeMultiplier, 0, 1.5f);

    // From-sky colour, computed as the sun's own probe would be: a disabled disc of the sun's size.
    auto fromSky = [&](const Nuvela::SkyParams* params) {
        Nuvela::Sun probe;
        probe.direction = dir;
        probe.sizeMultiplier = 1.5f;
        Nuvela::SkyShader shader;
        shader.init(params, &probe);
        return shader.avgSunColor();
    };
    const Rgb defaultSky = fromSky(nullptr);
    ASSERT_GT(defaultSky.average(), 0.f);

    struct Case {
        int mode;
        Color direct;
        float kelvin;
        Rgb expected;       // radiance colour before the intensity
        Point3 hostColour;  // GetRGBColor
    };
    const Case cases[] = {
        {0, Color(1.f, 1.f, 1.f), 6500.f, Rgb(1.95e6f, 1.95e6f, 1.95e6f), Point3(1.f, 1.f, 1.f)},
        {0, Color(0.5f, 0.25f, 1.f), 6500.f, Rgb(0.975e6f, 0.4875e6f, 1.95e6f), Point3(0.5f, 0.25f, 1.f)},
        {1, Color(0.5f, 0.25f, 1.f), 6500.f, Rgb(-1.f), Point3(1.f, 1.f, 1.f)},
        {1, Color(0.5f, 0.25f, 1.f), 3000.f, Rgb(-1.f), Point3(1.f, 1.f, 1.f)},
        {2, Color(0.5f, 0.25f, 1.f), 6500.f, defaultSky, Point3(1.f, 1.f, 1.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kelvin " << c.kelvin);
        pb->SetValue(SunPb::colorMode, 0, c.mode);
        pb->SetValue(SunPb::colorDirect, 0, c.direct);
        pb->SetValue(SunPb::blackbodyTemperature, 0, c.kelvin);
        Interval valid = FOREVER;
        const Rgb colour = sun->getSunColor(0, nullptr, dir, valid);
        if (c.mode == 1) {
            // A Kelvin colour changes only the hue: its channel mean is the white one.
            EXPECT_NEAR((colour.r + colour.g + colour.b) / 3.f, 1.95e6f, 1.95e6f * 1e-5f);
            if (c.kelvin < 5000.f) EXPECT_GT(colour.r, colour.b);
        } else {
            expectRgbNear(colour, c.expected, 1e-5f);
        }
        const Point3 host = sun->GetRGBColor(0);
        EXPECT_EQ(host, c.hostColour);
    }

    // With a sky map, mode 2 follows the map's sky (after its update), here the Sorla model.
    SkyTex* sky = newSky();
    sky->paramBlock()->SetValue(SkyPb::skyModel, 0, 1);
    pb->SetValue(SunPb::colorMode, 0, 2);
    Interval valid = FOREVER;
    Nuvela::SkyParams sorla;
    sorla.skyModel = 1;
    const Rgb withSky = sun->getSunColor(0, sky, dir, valid);
    expectRgbNear(withSky, fromSky(&sorla), 1e-4f);
    EXPECT_GT(std::fabs(withSky.g - defaultSky.g), 1e-3f * defaultSky.g);
    EXPECT_TRUE(host::messageBoxes().empty());
    sky->DeleteThis();
    sun->DeleteThis();
}

TEST_F(SunSky, OldColourModesWarnAndBecomeFromSky) {
    for (int old : {3, 4}) {
        host::clearMessageBoxes();
        SunObject* sun = newSun();
        IParamBlock2* pb = sun->paramBlock();
        pb->SetValue(SunPb::colorMode, 0, old);
        Interval valid = FOREVER;
        const Rgb colour = sun->getSunColor(0, nullptr, Dir::UNIT_Z, valid);
        const auto boxes = host::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, L"Obsolete sun parameters detected. Please resave");
        EXPECT_EQ(boxes[0].caption, L"Nuvela warning");
        EXPECT_EQ(pb->GetInt(SunPb::colorMode), 2);
        // Now an ordinary from-sky sun: the same colour again, no second warning.
        expectRgbNear(sun->getSunColor(0, nullptr, Dir::UNIT_Z, valid), colour, 1e-6f);
        EXPECT_EQ(host::messageBoxes().size(), 1u);
        sun->DeleteThis();
    }
    // A mode no scene format ever stored is an internal error.
    SunObject* sun = newSun();
    sun->paramBlock()->SetValue(SunPb::colorMode, 0, 9);
    Interval valid = FOREVER;
    try {
        sun->getSunColor(0, nullptr, Dir::UNIT_Z, valid);
        ADD_FAILURE() << "no exception";
    } catch (const Nuvela::Exception& e) {
        EXPECT_EQ(e.getCode(), 123);
    }
    sun->DeleteThis();
}

TEST_F(SunSky, StandaloneDirectionFromRotationAndHeight) {
    SunObject* sun = newSun();
    IParamBlock2* pb = sun->paramBlock();
    const struct {
        float rotation, height;
        Dir expected;
    } cases[] = {
        {0.f, 45.f, Dir(0.70710678f, 0.f, 0.70710678f)},
        {30.f, 90.f, Dir(0.8660254f, 0.5f, 0.f)},   // on the horizon at azimuth 30
        {120.f, 0.f, Dir(0.f, 0.f, 1.f)},           // zenith whatever the rotation
        {-90.f, 60.f, Dir(0.f, -0.8660254f, 0.5f)},
    };
    for (const auto& c : cases) {
        pb->SetValue(SunPb::sunRotation, 0, c.rotation);
        pb->SetValue(SunPb::height, 0, c.height);
        const Dir d = sun->getStandaloneDirection(0);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5f) << c.rotation << " " << c.height;
        EXPECT_NEAR(d.y, c.expected.y, 1e-5f) << c.rotation << " " << c.height;
        EXPECT_NEAR(d.z, c.expected.z, 1e-5f) << c.rotation << " " << c.height;
    }
    sun->DeleteThis();
}

// ---- Host light interface --------------------------------------------------------------------

TEST_F(SunSky, NewSunIsADaylightPartUntilCreatedFromThePanel) {
    SunObject* sun = newSun();
    IParamBlock2* pb = sun->paramBlock();
    EXPECT_EQ(pb->GetInt(SunPb::isStandalone), 0);
    EXPECT_FLOAT_EQ(pb->GetFloat(SunPb::displaySize), 2.f);
    EXPECT_FLOAT_EQ(sun->GetTDist(0, *std::make_unique<Interval>(FOREVER)), 2.f);
    // The create panel asks for the creation procedure: the sun stands alone from then on.
    sun->GetCreateMouseCallBack();
    EXPECT_EQ(pb->GetInt(SunPb::isStandalone), 1);

    // The daylight system asks the natural-light interface whether this is a sun.
    EXPECT_NE(sun->GetInterface(Nuvela::NATURAL_LIGHT_INTERFACE), nullptr);
    FPParams none;
    for (const auto& [function, expected] : {std::pair{L"IsSun", 1}, std::pair{L"IsSky", 0}}) {
        FPValue result;
        std::wstring error;
        EXPECT_EQ(host::callFunction(L"NaturalLightClass", function, none, result, &error), FPS_OK) << narrow(error);
        EXPECT_EQ(result.i, expected);
    }
    sun->DeleteThis();
}

TEST_F(SunSky, LightQueriesAndIgnoredOperations) {
    SunObject* sun = newSun();
    IParamBlock2* pb = sun->paramBlock();
    EXPECT_EQ(sun->Type(), DIR_LIGHT);
    // The shadow generator is the host's global one, both ways.
    {
        class AnyShadow : public ShadowType {
        public:
            ShadowGenerator* CreateShadowGenerator(LightObject*, ObjLightDesc*, ULONG) override { return nullptr; }
            Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
        };
        auto* mine = new AnyShadow;
        sun->SetShadowGenerator(mine);
        EXPECT_EQ(GetCOREInterface()->GetGlobalShadowGenerator(), mine);
        auto* hosts = new AnyShadow;
        GetCOREInterface()->SetGlobalShadowGenerator(hosts); // the host lets go of the first
        EXPECT_EQ(sun->GetShadowGenerator(), hosts);
        sun->SetShadowGenerator(nullptr);
        EXPECT_EQ(GetCOREInterface()->GetGlobalShadowGenerator(), nullptr);
    }
    // One empty list for every sun: the sun's own list lives in its block.
    SunObject* other = newSun();
    ASSERT_NE(sun->GetExclList(), nullptr);
    EXPECT_EQ(sun->GetExclList(), other->GetExclList());
    EXPECT_EQ(sun->GetExclList()->Count(), 0);
    other->DeleteThis();
    EXPECT_TRUE(sun->IsDir());
    EXPECT_FALSE(sun->IsSpot());
    pb->SetValue(SunPb::intensity, 0, 3.f);
    EXPECT_FLOAT_EQ(sun->GetIntensity(0), 3.f);
    sun->SetUseLight(FALSE);
    EXPECT_FLOAT_EQ(sun->GetIntensity(0), 0.f);
    sun->Enable(TRUE);
    EXPECT_TRUE(sun->GetUseLight());
    Point3 red(1.f, 0.f, 0.f);
    sun->SetRGBColor(0, red);
    EXPECT_EQ(pb->GetColor(SunPb::colorDirect), Color(1.f, 0.f, 0.f));

    // Spot, attenuation, aspect, projector and target operations stop; the hotspot's setter
    // does nothing.
    Interval opValid = FOREVER;
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"SetProjMap", [&] { sun->SetProjMap(nullptr); }},
        {"SetAtten", [&] { sun->SetAtten(0, ATTEN_END, 5.f); }},
        {"GetAtten", [&] { sun->GetAtten(0, ATTEN_END, opValid); }},
        {"SetTDist", [&] { sun->SetTDist(0, 50.f); }},
        {"SetAspect", [&] { sun->SetAspect(0, 2.f); }},
        {"GetAspect", [&] { sun->GetAspect(0, opValid); }},
        {"SetUseAtten", [&] { sun->SetUseAtten(TRUE); }},
        {"GetUseAtten", [&] { sun->GetUseAtten(); }},
        {"SetAttenDisplay", [&] { sun->SetAttenDisplay(TRUE); }},
        {"GetAttenDisplay", [&] { sun->GetAttenDisplay(); }},
        {"UpdateTargDistance", [&] { sun->UpdateTargDistance(0, nullptr); }},
        {"ShallowCopy", [&] { sun->ShallowCopy(nullptr, 0); }},
    };
    for (const auto& [name, op] : ops) {
        try {
            op();
            ADD_FAILURE() << name << " did not stop";
        } catch (const Nuvela::Exception& e) {
            EXPECT_EQ(e.getCode(), 123) << name;
            EXPECT_EQ(e.getMessage().toNarrow().rfind("STOP@SunObject/SunObject(", 0), 0u) << name << ": " << e.getMessage().toNarrow();
        }
    }
    EXPECT_NO_THROW(sun->SetHotspot(0, 10.f));
    Interval hotspotValid = FOREVER;
    EXPECT_FLOAT_EQ(sun->GetHotspot(0, hotspotValid), 0.f);
    EXPECT_FLOAT_EQ(pb->GetFloat(SunPb::displaySize), 2.f);
    EXPECT_EQ(sun->GetProjMap(), nullptr);
    EXPECT_TRUE(host::messageBoxes().empty());

    // The evaluated state: a directional light turned about Z by the rotation, then about Y.
    pb->SetValue(SunPb::sunRotation, 0, 90.f);
    pb->SetValue(SunPb::height, 0, 30.f);
    LightState ls;
    Interval valid = FOREVER;
    EXPECT_EQ(sun->EvalLightState(0, valid, &ls), REF_SUCCEED);
    EXPECT_EQ(ls.type, DIRECT_LGT);
    Matrix3 expected(1);
    expected.RotateZ(3.14159265f / 2.f);
    expected.RotateY(3.14159265f / 6.f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ls.tm.GetRow(r)[c], expected.GetRow(r)[c], 1e-5f);
    EXPECT_FLOAT_EQ(ls.intens, 3.f);
    sun->DeleteThis();
}

// ---- Viewport -------------------------------------------------------------------------------

TEST_F(SunSky, StandaloneGizmoIgnoresTheNodeRotationAndUsesTheXAxisAtTheZenith) {
    SunObject* sun = newSun();
    sun->GetCreateMouseCallBack();
    IParamBlock2* pb = sun->paramBlock();
    pb->SetValue(SunPb::displaySize, 0, 10.f);
    pb->SetValue(SunPb::height, 0, 0.f);
    INode* node = host::createNode(sun, L"Sun");
    Matrix3 tm = RotateZMatrix(1.f) * ScaleMatrix(Point3(3.f, 3.f, 3.f));
    tm.SetTrans(Point3(5.f, 6.f, 7.f));
    node->SetNodeTM(0, tm);
    host::Viewport view;
    host::RecordingGraphicsWindow& gw = view.recorder();
    sun->Display(0, node, &view, 0);
    ASSERT_GE(gw.polylines().size(), 3u);
    // Drawn at the node's position, unrotated and unscaled.
    const Matrix3& drawn = gw.polylines()[0].transform;
    EXPECT_EQ(drawn.GetTrans(), Point3(5.f, 6.f, 7.f));
    EXPECT_EQ(drawn.GetRow(0), Point3(1.f, 0.f, 0.f));
    EXPECT_EQ(drawn.GetRow(1), Point3(0.f, 1.f, 0.f));
    EXPECT_EQ(gw.lineColor(), Point3(1.f, 1.f, 0.f));
    // The arrow's shaft ends at the zenith (s D), and the disc circle is finite although D is
    // the frame's Z axis.
    const auto& arrow = gw.polylines()[1].points;
    ASSERT_EQ(arrow.size(), 12u);
    EXPECT_NEAR(arrow[11].z, 10.f, 1e-4f);
    for (const Point3& p : gw.polylines()[2].points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    Box3 box;
    sun->GetLocalBoundBox(0, node, &view, box);
    EXPECT_NEAR(box.pmax.z, 10.f, 1e-4f);
    EXPECT_NEAR(box.pmin.x, -10.f, 1e-4f);
    // Off: drawn black.
    sun->SetUseLight(FALSE);
    sun->Display(0, node, &view, 0);
    EXPECT_EQ(gw.lineColor(), Point3(0.f, 0.f, 0.f));
}

// A daylight sun is drawn in its node's rotation, scaled by the distance to its target: the
// disc of the sun's angular size, its spokes and the star; its boxes follow the same sizes.
TEST_F(SunSky, DaylightGizmoAndBoxesFollowTheTargetDistance) {
    SunObject* sun = newSun();
    INode* node = host::createNode(sun, L"Sun");
    Matrix3 tm = ScaleMatrix(Point3(2.f, 2.f, 2.f));
    tm.SetTrans(Point3(5.f, 6.f, 7.f));
    node->SetNodeTM(0, tm);
    INode* target = host::createNode(new host::TargetObject(), L"Sun.target");
    target->SetNodeTM(0, TransMatrix(Point3(5.f, 6.f, -93.f)));
    node->SetTarget(target);
    const float c = 100.f, disc = c * std::sin(0.0044505894f * (1.f + 1e-6f));

    host::Viewport view;
    host::RecordingGraphicsWindow& gw = view.recorder();
    sun->Display(0, node, &view, 0);
    ASSERT_EQ(gw.polylines().size(), 1u + 16u + 1u);
    const auto& circle = gw.polylines()[0];
    ASSERT_EQ(circle.points.size(), 32u);
    EXPECT_TRUE(circle.closed);
    for (const Point3& p : circle.points) EXPECT_NEAR(Length(p), disc, 1e-4f);
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(gw.polylines()[i].points[0], Point3(0.f, 0.f, 0.f));
    const auto& star = gw.polylines()[17].points;
    ASSERT_EQ(star.size(), 16u);
    for (size_t i = 0; i < star.size(); ++i) EXPECT_NEAR(Length(star[i]), i % 2 == 0 ? 3.6f : 6.f, 1e-4f);
    // In the node's frame (aimed at its target), without the node's scale.
    const Matrix3& drawn = circle.transform;
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(Length(drawn.GetRow(r)), 1.f, 1e-5f);
    EXPECT_EQ(drawn.GetTrans(), Point3(5.f, 6.f, 7.f));

    // The box reaches the star's outer points: 0.06 c beats the disc for a sun of size 1.
    Box3 local;
    sun->GetLocalBoundBox(0, node, &view, local);
    EXPECT_NEAR(local.pmax.x, 6.f, 1e-4f);
    EXPECT_NEAR(local.pmin.y, -6.f, 1e-4f);
    EXPECT_EQ(local.pmax.z, 0.f);
    Box3 world;
    sun->GetWorldBoundBox(0, node, &view, world);
    const Box3 expected = local * drawn;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(world.pmin[k], expected.pmin[k], 1e-4f);
        EXPECT_NEAR(world.pmax[k], expected.pmax[k], 1e-4f);
    }
    EXPECT_NEAR(world.pmax.x - world.pmin.x, 12.f, 1e-3f);

    // The same sun standing alone: its box is moved to the node, neither turned nor scaled.
    sun->GetCreateMouseCallBack();
    sun->paramBlock()->SetValue(SunPb::displaySize, 0, 10.f);
    sun->GetWorldBoundBox(0, node, &view, world);
    EXPECT_NEAR(world.pmin.x, 5.f - 10.f, 1e-3f);
    EXPECT_NEAR(world.pmax.y, 6.f + 10.f, 1e-3f);
    EXPECT_NEAR(world.pmax.z, 7.f + 10.f, 1e-3f);
}

// The sun's lines take the host's selection and freeze colours before its on and off colours,
// as every other object's do.
TEST_F(SunSky, SunLinesTakeTheHostsSelectionAndFreezeColours) {
    SunObject* sun = newSun();
    INode* node = host::createNode(sun, L"Sun");
    struct Case {
        const char* what;
        bool selected, frozen, on;
        Point3 colour;
    };
    const Case cases[] = {
        {"on", false, false, true, Point3(1.f, 1.f, 0.f)},
        {"off", false, false, false, Point3(0.f, 0.f, 0.f)},
        {"frozen", false, true, true, GetUIColor(COLOR_FREEZE)},
        {"selected", true, false, false, GetUIColor(COLOR_SELECTION)},
        {"selected and frozen", true, true, true, GetUIColor(COLOR_SELECTION)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node->SetSelected(c.selected);
        node->Freeze(c.frozen);
        sun->SetUseLight(c.on);
        host::Viewport view;
        sun->Display(0, node, &view, 0);
        EXPECT_EQ(view.recorder().lineColor(), c.colour);
        EXPECT_EQ(Nuvela::lightLineColour(node, c.on), c.colour);
    }
    // One freeze colour for every object.
    node->SetSelected(false);
    node->Freeze(true);
    EXPECT_EQ(Nuvela::nodeLineColour(node), GetUIColor(COLOR_FREEZE));
}

// ---- Rollouts -------------------------------------------------------------------------------

TEST_F(SunSky, SkyRolloutEnablesTheControlsOfTheChosenModel) {
    SkyTex* sky = newSky();
    Texmap* holder = sky;
    auto* dlg = dynamic_cast<IAutoMParamDlg*>(holder->CreateParamDlg(host::materialEditor(), nullptr));
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(dlg->NumMaps(), 1);
    HWND rollout = dlg->GetMap(0)->GetHWnd();
    ASSERT_NE(rollout, nullptr);
    // overcast, horizon strength, turbidity, a Sorla colour, a Sorla spinner
    const int probes[] = {5502, 5198, 5598, 5172, 5160};
    const struct {
        int model;
        bool enabled[5];
    } cases[] = {
        {2, {false, false, true, false, false}},
        {1, {false, false, false, true, true}},
        {0, {true, true, true, false, false}},
        {2, {false, false, true, false, false}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(host::selectComboItem(rollout, 5592, c.model));
        host::pumpMessages();
        EXPECT_EQ(sky->paramBlock()->GetInt(SkyPb::skyModel), c.model);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(rollout, probes[i])) != 0, c.enabled[i]) << "model " << c.model << " control " << probes[i];
        }
    }
    // The controls every model uses stay enabled.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(rollout, 5594)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(rollout, 5586)));
    dlg->DeleteThis();
    sky->DeleteThis();
}

TEST_F(SunSky, SunRolloutsHideDeveloperControlsAndFollowStandalone) {
    SunObject* sun = newSun();
    INode* node = host::createNode(sun, L"Sun");
    ClassDesc2& cd = Nuvela::sunObjectClassDesc();
    cd.BeginEditParams(nullptr, sun, 0, nullptr);
    ParamBlockDesc2* pbd = cd.GetParamBlockDescByID(SunPb::BLOCK_ID);
    IParamMap2* main = cd.GetParamMap(pbd, SunPb::ROLLOUT_MAIN);
    IParamMap2* position = cd.GetParamMap(pbd, SunPb::ROLLOUT_POSITION);
    ASSERT_TRUE(main && position);
    EXPECT_FALSE(GetDlgItem(main->GetHWnd(), SunPb::SEPARATE_SAMPLING_CHECK)->visible);
    EXPECT_TRUE(GetDlgItem(main->GetHWnd(), 5760)->visible);
    // A daylight part has no rotation or height of its own.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(position->GetHWnd(), 5348)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(position->GetHWnd(), 5344)));
    sun->paramBlock()->SetValue(SunPb::isStandalone, 0, 1);
    InvalidateRect(position->GetHWnd(), nullptr, TRUE);
    host::pumpMessages();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(position->GetHWnd(), 5348)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(position->GetHWnd(), 5346)));
    // The colour mode's radio buttons store their values.
    ASSERT_TRUE(host::clickButton(main->GetHWnd(), 5756));
    EXPECT_EQ(sun->paramBlock()->GetInt(SunPb::colorMode), 0);
    ASSERT_TRUE(host::clickButton(main->GetHWnd(), 5754));
    EXPECT_EQ(sun->paramBlock()->GetInt(SunPb::colorMode), 1);
    cd.EndEditParams(nullptr, sun, 0, nullptr);
    (void)node;
}

// ---- Sky map lookups ------------------------------------------------------------------------

TEST_F(SunSky, MaterialEditorShowsAFisheyeAtAFifthOfTheBrightness) {
    SkyTex* sky = newSky();
    Interval valid = FOREVER;
    sky->Update(0, valid);
    // The first lookup after the update comes from the material editor: default sun.
    Nuvela::SkyParams params;
    params.groundColor = Rgb(0.2f, 0.2f, 0.2f);
    Nuvela::SkyShader reference;
    reference.init(&params, nullptr);
    LookupContext sc;
    sc.inMtlEditor = TRUE;
    const struct {
        float u, v;
        Dir dir;
    } cases[] = {
        {0.5f, 0.5f, Dir(0.f, 0.f, 1.f)},                         // centre: zenith
        {1.f, 0.5f, Dir(1.f, 0.f, 0.f)},                          // disc edge: horizon
        {0.5f, 0.25f, Dir(0.f, -0.5f, 0.8660254f)},               // half way out
        {1.f, 1.f, Dir(0.41421354f, 0.41421354f, -0.81046545f)},  // corner: below the horizon
        {-3.f, 0.5f, Dir(-1.f, 0.f, 0.f)},                        // clamped to the disc edge
    };
    for (const auto& c : cases) {
        sc.uvw = Point3(c.u, c.v, 0.f);
        const Dir d = SkyTex::fisheyeDirection(c.u, c.v);
        EXPECT_NEAR(d.x, c.dir.x, 1e-5f);
        EXPECT_NEAR(d.y, c.dir.y, 1e-5f);
        EXPECT_NEAR(d.z, c.dir.z, 1e-5f);
        expectRgbNear(rgbOf(sky->EvalColor(sc)), reference.evalSky(c.dir) * 0.2f, 1e-5f);
        EXPECT_EQ(sky->EvalColor(sc).a, 1.f);
    }
    // Outside the editor: the sky along the view direction, full brightness.
    sc.inMtlEditor = FALSE;
    sc.view = Point3(0.f, 3.f, 4.f);
    expectRgbNear(rgbOf(sky->EvalColor(sc)), reference.evalSky(Dir(0.f, 0.6f, 0.8f)), 1e-5f);
    sky->DeleteThis();
}

TEST_F(SunSky, RenderLookupsTakeTheScenesSunOncePerUpdate) {
    SkyTex* sky = newSky();
    RenderLookup render;
    render.core.sun = brightSun();
    render.view = Point3(0.6f, 0.f, 0.8f);  // into the (not separately sampled) sun disc
    Interval valid = FOREVER;
    sky->Update(0, valid);
    const Rgb inDisc = rgbOf(sky->EvalColor(render));
    Nuvela::SkyShader reference;
    Nuvela::SkyParams params;
    params.groundColor = Rgb(0.2f, 0.2f, 0.2f);
    reference.init(&params, &render.core.sun);
    expectRgbNear(inDisc, reference.evalSky(Dir(0.6f, 0.f, 0.8f)), 1e-5f);
    EXPECT_GT(inDisc.r, 1e4f);
    // The sun learnt at the first lookup stays until the next update.
    render.core.sun.on = false;
    expectRgbNear(rgbOf(sky->EvalColor(render)), inDisc, 1e-6f);
    // A parameter change (an update) re-initialises with the then current sun.
    sky->paramBlock()->SetValue(SkyPb::turbidity, 0, 6.f);
    sky->Update(0, valid);
    EXPECT_LT(sky->EvalColor(render).r, 1e3f);
    EXPECT_NEAR(sky->params.turbidity, 6.f, 1e-6f);
    sky->DeleteThis();
}

TEST_F(SunSky, ConcurrentLookupsInitialiseTheShaderOncePerUpdate) {
    SkyTex* sky = newSky();
    constexpr int THREADS = 8;
    constexpr int UPDATES = 20;
    constexpr int LOOKUPS = 200;
    int expected = sky->initCount();
    for (int update = 0; update < UPDATES; ++update) {
        sky->paramBlock()->SetValue(SkyPb::turbidity, 0, 2.f + 0.2f * static_cast<float>(update));
        Interval valid = FOREVER;
        sky->Update(0, valid);
        Nuvela::SkyShader reference;
        reference.init(&sky->params, nullptr);
        const Rgb want = reference.evalSky(Dir(0.f, 0.6f, 0.8f));
        std::atomic<int> ready {0};
        std::atomic<int> wrong {0};
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.emplace_back([&] {
                LookupContext sc;
                sc.view = Point3(0.f, 0.6f, 0.8f);
                ready.fetch_add(1);
                while (ready.load() < THREADS) {
                }
                for (int k = 0; k < LOOKUPS; ++k) {
                    const AColor c = sky->EvalColor(sc);
                    if (std::fabs(c.g - want.g) > 1e-5f * want.g) wrong.fetch_add(1);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        ++expected;
        EXPECT_EQ(sky->initCount(), expected) << "update " << update;
        EXPECT_EQ(wrong.load(), 0) << "update " << update;
    }
    sky->DeleteThis();
}

// ---- Scene files ----------------------------------------------------------------------------

TEST_F(SunSky, SunAndSkySurviveSavingAndLoading) {
    SunObject* sun = newSun();
    sun->paramBlock()->SetValue(SunPb::sizeMultiplier, 0, 3.f);
    sun->paramBlock()->SetValue(SunPb::colorMode, 0, 1);
    sun->paramBlock()->SetValue(SunPb::isStandalone, 0, 1);
    INode* node = host::createNode(sun, L"Sun");
    INode* target = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), L"Excluded");
    sun->paramBlock()->SetCount(SunPb::excludeList, 1);
    sun->paramBlock()->SetValue(SunPb::excludeList, 0, target, 0);
    SkyTex* sky = newSky();
    sky->paramBlock()->SetValue(SkyPb::skyModel, 0, 0);
    sky->paramBlock()->SetValue(SkyPb::sorlafakeZenithColor, 0, Color(0.1f, 0.2f, 0.3f));
    GetCOREInterface()->SetEnvironmentMap(sky);
    (void)node;

    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
    host::clearScene();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << narrow(error);

    auto* loadedSky = dynamic_cast<SkyTex*>(GetCOREInterface()->GetEnvironmentMap());
    ASSERT_NE(loadedSky, nullptr);
    EXPECT_EQ(loadedSky->paramBlock()->GetInt(SkyPb::skyModel), 0);
    EXPECT_EQ(loadedSky->paramBlock()->GetColor(SkyPb::sorlafakeZenithColor), Color(0.1f, 0.2f, 0.3f));
    INode* root = GetCOREInterface()->GetRootNode();
    INode* loadedNode = nullptr;
    for (int i = 0; i < root->NumberOfChildren(); ++i)
        if (std::wstring(root->GetChildNode(i)->GetName()) == L"Sun") loadedNode = root->GetChildNode(i);
    ASSERT_NE(loadedNode, nullptr);
    auto* loadedSun = dynamic_cast<SunObject*>(loadedNode->GetObjectRef());
    ASSERT_NE(loadedSun, nullptr);
    IParamBlock2* pb = loadedSun->paramBlock();
    EXPECT_FLOAT_EQ(pb->GetFloat(SunPb::sizeMultiplier), 3.f);
    EXPECT_EQ(pb->GetInt(SunPb::colorMode), 1);
    // The loaded block wins over the constructor's assembly-part values.
    EXPECT_EQ(pb->GetInt(SunPb::isStandalone), 1);
    EXPECT_FLOAT_EQ(pb->GetFloat(SunPb::displaySize), 2.f);
    ASSERT_EQ(pb->Count(SunPb::excludeList), 1);
    EXPECT_EQ(std::wstring(pb->GetINode(SunPb::excludeList, 0, 0)->GetName()), L"Excluded");
}

} // namespace
} // namespace utilstest
