// The shadow type's generator: which points it aims its shadow rays at, how many, and that
// only the renderer's light context gets shadows.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "MaxHost.h"
#include "Shadows/ShadowBridge.h"
#include "Shadows/Shadows.h"
#include "UtilsTestSupport.h"
#include "common/ChiSquare.h"
#include "scene/IShadeContext.h"

namespace {

using namespace Nuvela;

// A core shading point that records the shadow rays asked of it; the light is unblocked for
// targets with x >= blockBelowX.
class RecordingPoint : public IShadeContext {
public:
    std::int32_t getContextFlags() const override { return SURFACE_CONTEXT; }
    RayType getRayType() const override { return RAY_DIRECT; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override { return Dir::UNIT_Z; }
    Dir getGeometricNormal() const override { return Dir::UNIT_Z; }
    Pos getPosition() const override { return position; }
    std::int32_t getDepth() const override { return 0; }
    // Scales the configured sample count, so the tests vary the number of rays through this one
    // field.
    float getSampleMultiplier() const override { return multiplier; }
    Vector2 getRandom2D() const override { return Vector2(uniform(rng), uniform(rng)); }
    // The answer is fully white or fully black, so the mean over many rays equals the fraction of
    // targets at or beyond blockBelowX.
    WideRGB shadowTransmission(const Pos& target, RayType kind) const override {
        targets.push_back(target);
        kinds.push_back(kind);
        return target.x >= blockBelowX ? WideRGB::WHITE : WideRGB::BLACK;
    }
    // The sides measure 30, 40 and 20; the directional test derives its expected ray length from
    // them.
    Box getSceneBox() const override { return {Pos(-10.f, -20.f, -5.f), Pos(20.f, 20.f, 15.f)}; }

    Pos position = Pos::ZERO;
    float multiplier = 1.f;
    // Low enough that no target in these tests is blocked until a test raises it.
    float blockBelowX = -1e30f;
    // The fixed seed makes the targets repeat from run to run. It is mutable, like the recorders
    // below, because the interface's query methods are const.
    mutable std::mt19937 rng {7};
    mutable std::uniform_real_distribution<float> uniform {0.f, 1.f};
    mutable std::vector<Pos> targets;
    mutable std::vector<RayType> kinds;
};

// A host shade context; it answers the shadow query only when it stands for the renderer's
// light context (core set).
class HostPoint : public utilstest::PlainShadeContext {
public:
    HostPoint() { view = Point3(0.f, 0.f, -1.f); }
    // Returning 0 tells the caller the query went unanswered and leaves its struct untouched.
    // Otherwise the query receives a pointer to this object's own transmission, so what the
    // generator writes there can be read back after Sample; the object must outlive that call.
    INT_PTR Execute(int cmd, ULONG_PTR arg1, ULONG_PTR, ULONG_PTR) override {
        if (cmd != EXECUTE_LIGHT_SHADOW_QUERY || !core) return 0;
        auto* q = reinterpret_cast<LightShadowQuery*>(arg1);
        q->core = core;
        q->transmission = &transmission;
        return 1;
    }

    const IShadeContext* core = nullptr;
    WideRGB transmission = WideRGB::WHITE;
};

class WhiteLevel : public RendContext {
public:
    Color GlobalLightLevel() const override { return Color(1.f, 1.f, 1.f); }
};

class ShadowGen : public ::testing::Test {
protected:
    // The native classes and the class description are registered before the shadow object is
    // created from that description.
    void SetUp() override {
        host::registerNativeClasses();
        ASSERT_TRUE(host::classDirectory().add(&shadowsClassDesc()));
        shadows.reset(static_cast<Shadows*>(shadowsClassDesc().Create(FALSE)));
        ASSERT_NE(shadows, nullptr);
    }
    // The shadow object goes first, while its class description is still registered.
    void TearDown() override {
        shadows.reset();
        host::classDirectory().remove(&shadowsClassDesc());
    }
    // A generator for a light at `position` (local +Z along `axis` rotation about y).
    std::unique_ptr<NuvelaShadowsGen> generator(LightType type, const Point3& position, bool area, float radius, int samples,
                                                float tilt = 0.f) {
        // The parameters and the light type are set before the generator is created and updated,
        // so each call gets a generator for exactly these settings. They stay in the shared shadow
        // object until the next call overwrites them.
        IParamBlock2* pb = shadows->GetParamBlock(0);
        pb->SetValue(shadowsAreaShadows, 0, area ? 1 : 0);
        pb->SetValue(shadowsSourceWidth, 0, radius);
        pb->SetValue(shadowsSamples, 0, samples);
        desc.ls.type = type;
        auto* gen = dynamic_cast<NuvelaShadowsGen*>(shadows->CreateShadowGenerator(nullptr, &desc, 0));
        Matrix3 tm = RotateYMatrix(tilt);
        // Setting the translation after the rotation keeps the light exactly at `position`; the
        // tilt turns only its axis.
        tm.SetTrans(position);
        WhiteLevel level;
        EXPECT_EQ(gen->Update(0, level, nullptr, tm, 1.f, 45.f, 1e30f), 1);
        return std::unique_ptr<NuvelaShadowsGen>(gen);
    }
    // Evaluates the generator at the point as the renderer's light context does.
    float sample(NuvelaShadowsGen& gen, HostPoint& host) {
        Point3 n(0.f, 0.f, 1.f);
        // Three different channel values, so the check below notices a change to any of them: the
        // shadow travels through the host's transmission, not through this colour.
        Color c(0.3f, 0.4f, 0.5f);
        const float answer = gen.Sample(host, n, c);
        EXPECT_EQ(c, Color(0.3f, 0.4f, 0.5f));
        return answer;
    }

    // The shadow object is released through its own DeleteThis, not by a plain delete.
    struct ShadowsDeleter {
        void operator()(Shadows* s) const { s->DeleteThis(); }
    };
    std::unique_ptr<Shadows, ShadowsDeleter> shadows;
    ObjLightDesc desc {nullptr};
};

TEST(DiskMapping, ConcentricMapIsUniformOverTheDisk) {
    // Equal-area bins: 4 rings of equal rho^2 and 8 sectors.
    constexpr int RINGS = 4, SECTORS = 8, N = 64000;
    std::vector<int> bins(RINGS * SECTORS, 0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int i = 0; i < N; ++i) {
        float rho = 0.f, phi = 0.f;
        squareToDisk(u(rng), u(rng), rho, phi);
        ASSERT_GE(rho, 0.f);
        ASSERT_LE(rho, 1.f);
        // Angles run from -pi/4 to 7 pi/4.
        ASSERT_GE(phi, -0.7853982f);
        ASSERT_LT(phi, 5.4977875f);
        // Moves the negative eighth turn to the end of the circle so sectors count from 0: phi =
        // -0.5 becomes 5.783, which is 7.36 sectors, hence sector 7.
        const float turn = phi < 0.f ? phi + 6.2831853f : phi;
        // Disk area grows with rho squared, so equal steps of it give equal areas: rho = 0.6 gives
        // 0.36 * 4 = 1.44, ring 1. The min keeps rho = 1, which would give 4, in ring 3.
        const int ring = std::min(RINGS - 1, static_cast<int>(rho * rho * RINGS));
        const int sector = std::min(SECTORS - 1, static_cast<int>(turn / 6.2831853f * SECTORS));
        ++bins[static_cast<size_t>(ring * SECTORS + sector)];
    }
    // With 64000 points in 32 bins, a uniform map puts about 2000 in each.
    const Testing::ChiSquare chi = Testing::chiSquareUniform(bins);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
    // The corners of the square land on the circle, the centre at the centre.
    float rho = 0.f, phi = 0.f;
    squareToDisk(0.5f, 0.5f, rho, phi);
    EXPECT_EQ(rho, 0.f);
    EXPECT_EQ(phi, 0.f);
    squareToDisk(1.f, 0.5f, rho, phi);
    EXPECT_FLOAT_EQ(rho, 1.f);
    EXPECT_FLOAT_EQ(phi, 0.f);
}

TEST_F(ShadowGen, SampleCountIsSamplesTimesTheMultiplierAtLeastOne) {
    struct Case {
        LightType type;
        bool area;
        int samples;
        float multiplier;
        // The product is truncated, not rounded, and then raised to at least one: 3 * 2.5 = 7.5
        // gives 7, 4 * 0.49 = 1.96 gives 1, and 10 * 0.05 = 0.5 gives 1. Without area shadows, or
        // for a directional light, it is one ray whatever the product.
        size_t rays;
    };
    const Case cases[] = {
        {OMNI_LGT, true, 10, 0.05f, 1}, {OMNI_LGT, true, 3, 2.5f, 7},  {OMNI_LGT, true, 10, 1.f, 10},
        {SPOT_LGT, true, 999, 1.f, 999}, {SPOT_LGT, true, 4, 0.49f, 1}, {OMNI_LGT, false, 10, 2.5f, 1},
        {DIRECT_LGT, true, 10, 2.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.area << " " << c.samples << " x " << c.multiplier);
        auto gen = generator(c.type, Point3(0.f, 0.f, 10.f), c.area, 2.f, c.samples);
        RecordingPoint point;
        point.multiplier = c.multiplier;
        HostPoint host;
        host.core = &point;
        // Sample answers 1 here too; the shadow itself is reported through the transmission.
        EXPECT_EQ(sample(*gen, host), 1.f);
        EXPECT_EQ(point.targets.size(), c.rays);
        for (RayType k : point.kinds) EXPECT_EQ(k, static_cast<RayType>(0));
    }
}

TEST_F(ShadowGen, HardShadowsAimAtTheLightAndPassItsTransmission) {
    // A radius of 5 and 10 samples are passed on purpose: with area shadows off neither may have
    // an effect.
    auto gen = generator(SPOT_LGT, Point3(3.f, -2.f, 10.f), false, 5.f, 10);
    EXPECT_EQ(gen->areaRadius, 0.f);
    RecordingPoint point;
    point.position = Pos(1.f, 1.f, 0.f);
    point.blockBelowX = 5.f; // the light itself (x = 3) is blocked
    HostPoint host;
    host.core = &point;
    sample(*gen, host);
    ASSERT_EQ(point.targets.size(), 1u);
    EXPECT_EQ(point.targets[0].x, 3.f);
    EXPECT_EQ(point.targets[0].y, -2.f);
    EXPECT_EQ(point.targets[0].z, 10.f);
    EXPECT_EQ(host.transmission.r, 0.f);
    EXPECT_EQ(host.transmission.g, 0.f);
}

TEST_F(ShadowGen, DirectionalLightAimsOneSceneDiagonalAlongItsAxis) {
    const float tilt = 0.6f;
    // Area shadows are requested but must be ignored, and the light's position must not show up in
    // the target, which is measured from the shading point.
    auto gen = generator(DIRECT_LGT, Point3(-4.f, 0.f, 3.f), true, 5.f, 10, tilt);
    EXPECT_TRUE(gen->directional);
    EXPECT_EQ(gen->areaSamples, 0);
    RecordingPoint point;
    point.position = Pos(2.f, 1.f, 0.f);
    HostPoint host;
    host.core = &point;
    sample(*gen, host);
    ASSERT_EQ(point.targets.size(), 1u);
    const Point3 axis = Normalize(RotateYMatrix(tilt).VectorTransform(Point3(0.f, 0.f, 1.f)));
    // The square root of 2900, about 53.85: far enough to leave the scene box from any point
    // inside it.
    const float diagonal = std::sqrt(30.f * 30.f + 40.f * 40.f + 20.f * 20.f);
    EXPECT_NEAR(point.targets[0].x, 2.f + diagonal * axis.x, 1e-3f);
    EXPECT_NEAR(point.targets[0].y, 1.f + diagonal * axis.y, 1e-3f);
    EXPECT_NEAR(point.targets[0].z, diagonal * axis.z, 1e-3f);
}

// Area shadows: targets on the disk of the radius around the light facing the point; the
// transmission is their mean.
TEST_F(ShadowGen, AreaShadowTargetsFillTheDiskFacingThePoint) {
    struct Case {
        const char* name;
        Point3 light;
        Pos point;
    };
    const Case cases[] = {
        {"point straight below the light (disk from the X axis)", {0.f, 0.f, 10.f}, Pos(0.f, 0.f, 0.f)},
        {"point to the side", {0.f, 0.f, 10.f}, Pos(7.f, -3.f, 1.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float radius = 2.f;
        // With the multiplier left at 1, the 400 samples become 400 rays.
        auto gen = generator(OMNI_LGT, c.light, true, radius, 400);
        RecordingPoint point;
        point.position = c.point;
        point.blockBelowX = c.light.x; // half of the disk is blocked
        HostPoint host;
        host.core = &point;
        sample(*gen, host);
        ASSERT_EQ(point.targets.size(), 400u);
        Point3 e(c.light.x - c.point.x, c.light.y - c.point.y, c.light.z - c.point.z);
        e = Normalize(e);
        float farthest = 0.f;
        for (const Pos& t : point.targets) {
            const Point3 offset(t.x - c.light.x, t.y - c.light.y, t.z - c.light.z);
            // The offset from the light is perpendicular to the direction from point to light, so
            // the disk faces the point.
            EXPECT_NEAR(DotProd(offset, e), 0.f, 1e-4f);
            EXPECT_LE(offset.Length(), radius * 1.0001f);
            farthest = std::max(farthest, offset.Length());
        }
        // Guards against a disk that is too small, which the upper bound alone would accept.
        // Uniform targets all staying within 0.9 of the radius has probability 0.81 to the power
        // 400, practically nil.
        EXPECT_GT(farthest, 0.9f * radius);
        // The mean of 400 black or white rays has a standard error of about 0.025, so the
        // tolerance is four of those.
        EXPECT_NEAR(host.transmission.r, 0.5f, 0.1f);
    }
}

// The material editor and other renderers evaluate the light with contexts of their own: no
// shadow, nothing written.
TEST_F(ShadowGen, OtherContextsGetNoShadow) {
    auto gen = generator(OMNI_LGT, Point3(0.f, 0.f, 10.f), true, 2.f, 10);
    for (BOOL mtlEditor : {FALSE, TRUE}) {
        // The core pointer stays null, so Execute answers 0 in both passes, with and without the
        // editor flag.
        HostPoint host;
        host.inMtlEditor = mtlEditor;
        // A value that is neither white nor black, so writing either a lit or a shadowed result
        // would be noticed.
        host.transmission = WideRGB(0.25f, 0.25f, 0.25f, 0.25f);
        EXPECT_EQ(sample(*gen, host), 1.f);
        EXPECT_EQ(host.transmission.r, 0.25f);
    }
}

TEST_F(ShadowGen, ShadowTypeAnswersItsRollupAndDefaults) {
    // Reads the block of the object SetUp has just created; calling generator() first would
    // overwrite the three defaults checked here.
    IParamBlock2* pb = shadows->GetParamBlock(0);
    EXPECT_FLOAT_EQ(pb->GetFloat(shadowsSourceWidth), 10.f);
    EXPECT_EQ(pb->GetInt(shadowsAreaShadows), 0);
    EXPECT_EQ(pb->GetInt(shadowsSamples), 10);
    EXPECT_TRUE(shadows->CanDoOmni());
    EXPECT_EQ(shadows->SuperClassID(), SHADOW_TYPE_CLASS_ID);
    ShadowParamDlg* dlg = shadows->CreateShadowParamDlg(GetCOREInterface());
    ASSERT_NE(dlg, nullptr);
    dlg->DeleteThis();
}

} // namespace
