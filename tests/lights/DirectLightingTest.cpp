/*
 * Checks the light arriving directly at a point, and the light list it is drawn from, against
 * values worked out by hand. Some tests put light doubles straight into a DirectLightingCore
 * through CoreFixture, build a solver over them and call sampleDirect on a PointFixture, where
 * direct collects what arrives and shadow what is blocked. Others fill a Scene, run core.prepare
 * through PrepareFixture and read back lights, portals, emission table and counters, in some cases
 * after a change and a second run. The last test joins both, sampling lights that prepare made
 * from emitting triangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DirectLightingTestSupport.h"
#include "api/SettingsStore.h"
#include "components/ShadeResult.h"
#include "components/directLighting/ChoiceSolver.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "scene/PortalTriangle.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/materials/NativeMtl.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// A core filled directly with light doubles and a solver over them; nothing occludes.
struct CoreFixture {
    // The member order matters: context points to settings and core to context, so core, declared
    // last, is destroyed first. A copy of the fixture would still point to the original's members.
    TestSettings settings;
    LightingContext context;
    DirectLightingCore core;

    CoreFixture() {
        settings.values[SettingId::LIGHT_SOLVER_LOCAL_FRAC] = PropertyValue(0.33f);
        settings.values[SettingId::LIGHT_SOLVER_GLOBAL_FRAC] = PropertyValue(0.33f);
        context.settings = &settings;
        core.session = &context;
        core.samplesPerPoint = 64;
    }
    // Takes ownership of the lights.
    void use(std::initializer_list<Abstract::Light*> lights, bool grouped = true) {
        // The list has to be complete before build, because the solver is built over core.lights.
        // totalPower is summed here since prepare does not run, and sampleCount returns 0 when it
        // is too small.
        for (Abstract::Light* l : lights) {
            core.lights.push({l, nullptr});
            core.totalPower += l->getPower();
        }
        if (grouped) core.solver = std::make_unique<GroupDirectSolver>(&context);
        else core.solver = std::make_unique<CombinedDirectSolver>(&context);
        core.solver->build(core.lights);
    }
};

// The tolerance is a share of the value, so an expected 0 would leave none; checks for black use
// isBlack or an absolute bound instead. Alpha is not compared.
void expectGrey(const WideRGB& c, float value, float relative) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], value, value * relative) << "channel " << k;
}

TEST(DirectLightingPhysics, DiskIrradianceMatchesAnalyticValue) {
    for (bool grouped : {true, false}) {
        CoreFixture f;
        f.use({new DiskLightDouble(Pos(0, 0, 2), 1.0f, 3.0f), new DiskLightDouble(Pos(0, 0, 4), 0.5f, 5.0f)}, grouped);
        PointFixture p;
        p.point.sampleMultiplier = 100.0f; // 6400 samples
        BsdfComponents direct = BsdfComponents::BLACK;
        WideRGB shadow = WideRGB::BLACK;
        f.core.sampleDirect(p.point, 25, direct, shadow);
        // The irradiances of the two disks add up: 3 * pi / 5 + 5 * pi / 65. Divided by pi for the
        // white Lambert surface that is 0.6 + 0.077 = 0.677, and the 2% left for noise is about
        // 0.014.
        const float irradiance = 3.0f * diskIrradiance(1.0f, 2.0f) + 5.0f * diskIrradiance(0.5f, 4.0f);
        expectGrey(direct.diffuse, irradiance / PI, 0.02f);
        EXPECT_TRUE(direct.reflect.isBlack() && direct.refract.isBlack() && direct.translucency.isBlack());
        EXPECT_TRUE(shadow.isBlack());
        // DiskLightDouble carries the sample density in the alpha of its radiance; it must not
        // leak into the result.
        EXPECT_EQ(direct.diffuse.a, 0.0f);
    }
}

TEST(DirectLightingBatches, OneHundredFiftySamplesSplitIntoThreeBatchesOfOneAverage) {
    CoreFixture f;
    // The light is at distance 1 (0.36 + 0.64), so the radiance is 2, the cosine 0.8 and the
    // result 1.6 / pi = 0.509. Adding up three batch averages would give three times that.
    f.use({new PointLightDouble(Pos(0.6f, 0, 0.8f), 2.0f)});
    PointFixture p;
    p.point.sampleMultiplier = 150.0f / 64.0f;
    BsdfComponents direct = BsdfComponents::BLACK;
    WideRGB shadow = WideRGB::BLACK;
    f.core.sampleDirect(p.point, 37, direct, shadow);
    // No batch exceeds 64 samples and the last takes the rest, 150 - 2 * 64 = 22. Each batch asks
    // for the dimension passed to sampleDirect.
    EXPECT_EQ(p.sampler.counts, (std::vector<int>{64, 64, 22}));
    EXPECT_EQ(p.sampler.dimensions, (std::vector<int>{37, 37, 37}));
    // One light: every sample has the same value, so the average is exact.
    expectGrey(direct.diffuse, 2.0f * 0.8f / PI, 1e-5f);
}

TEST(DirectLightingImportance, SampleCountFollowsAlbedoAndRoughness) {
    CoreFixture f;
    f.core.totalPower = 1.0f;
    // The expected counts are 64 * multiplier * d without the fraction: 64 * 0.6 = 38.4 gives 38
    // and 64 * 0.1 = 6.4 gives 6. A product below one is raised to 1, as with 64 * 0.001 = 0.064,
    // unless d itself is below 1e-6: 20000 * 4e-11 = 8e-7 gives 0.
    struct Case {
        float diffuse, reflect, reflectRoughness, multiplier;
        int samples;
    } cases[] = {
        {.diffuse = 0.0f, .reflect = 0.0f, .reflectRoughness = 0.0f, .multiplier = 1.0f, .samples = 0}, // black
        // perfect mirror: no light samples
        {.diffuse = 0.0f, .reflect = 1.0f, .reflectRoughness = 0.0f, .multiplier = 1.0f, .samples = 0},
        {.diffuse = 0.0f, .reflect = 1.0f, .reflectRoughness = 0.5f, .multiplier = 1.0f, .samples = 38}, // c = 0.5: d = 0.6
        {.diffuse = 1.0f, .reflect = 0.0f, .reflectRoughness = 0.0f, .multiplier = 1.0f, .samples = 64},
        {.diffuse = 5e-6f, .reflect = 0.0f, .reflectRoughness = 0.0f, .multiplier = 1.0f, .samples = 6}, // d = 20000 c = 0.1
        // d just above 1e-6: at least one sample
        {.diffuse = 6e-11f, .reflect = 0.0f, .reflectRoughness = 0.0f, .multiplier = 1.0f, .samples = 1},
        {.diffuse = 4e-11f, .reflect = 0.0f, .reflectRoughness = 0.0f, .multiplier = 1.0f, .samples = 0}, // d below 1e-6
        {.diffuse = 1.0f, .reflect = 0.0f, .reflectRoughness = 0.0f, .multiplier = 0.001f, .samples = 1},
    };
    for (const Case& c : cases) {
        BsdfHitRecord r{};
        r.diffuse = WideRGB(c.diffuse, c.diffuse, c.diffuse, 0.0f);
        r.translucency = r.refract = WideRGB::BLACK;
        r.reflect = WideRGB(c.reflect, c.reflect, c.reflect, 0.0f);
        r.reflectRoughness = c.reflectRoughness;
        EXPECT_EQ(f.core.sampleCount(r, c.multiplier), c.samples) << c.diffuse << " " << c.reflect;
    }
    BsdfHitRecord white{};
    white.diffuse = WideRGB(1, 1, 1, 0);
    white.translucency = white.reflect = white.refract = WideRGB::BLACK;
    // The same surface gets 64 samples at power 1, so the 0 comes from the power alone.
    f.core.totalPower = 1e-6f;
    EXPECT_EQ(f.core.sampleCount(white, 1.0f), 0);
}

TEST(DirectLightingFlags, NoReflectKeepsTheReflectComponentBlack) {
    for (bool noReflect : {false, true}) {
        CoreFixture f;
        // At distance 1 and straight above, radiance and cosine are both 1. The diffuse part is
        // then 1 / pi, while reflectPart, which LambertDouble does not divide by pi, comes through
        // as 0.25.
        auto* light = new PointLightDouble(Pos(0, 0, 1), 1.0f);
        // PointLightDouble writes rayFlags into the flags of each sample. The ray type is the same
        // in both rounds, so this flag alone decides whether the reflect part survives.
        if (noReflect) light->rayFlags = NoReflect;
        f.use({light});
        PointFixture p;
        p.bsdf.reflectPart = 0.25f;
        p.point.rayType = RAY_REFLECT;
        BsdfComponents direct = BsdfComponents::BLACK;
        WideRGB shadow = WideRGB::BLACK;
        f.core.sampleDirect(p.point, 25, direct, shadow);
        expectGrey(direct.diffuse, 1.0f / PI, 1e-5f);
        if (noReflect) {
            EXPECT_TRUE(direct.reflect.isBlack());
        } else {
            expectGrey(direct.reflect, 0.25f, 1e-5f);
        }
    }
}

// An environment double whose samples ask for portal re-weighting; pdfRay doubles the density.
class PortalEnviroDouble : public Abstract::EnviroLight {
public:
    float getPower() const override { return 1.0f; }
    void getCenter(Pos& out) const override { out = Pos::ZERO; }
    float estimateAt(float, const Pos&, const Dir&) const override { return 1.0f; }
    void evalHit(WideRGB& out, float, const Pos&, const Pos*) const override { out = WideRGB::BLACK; }
    // Each sample has radiance 1 and density 1 and lies straight above the origin, so without
    // re-weighting the result would be 1 / pi.
    void sampleBatch(LightSampleBatch& b, int count) const override {
        for (int i = 0; i < count; ++i) {
            b.samplePos[i] = Pos(0, 0, 100);
            b.radiance[i] = WideRGB(1, 1, 1, 1);
            b.flags[i] = PortalMix;
        }
    }
    void emit(float, Vector2, Vector2, EmissionSample&) const override {}
    void evalEmission(WideRGB& out, float, const Ray&, float&, float&) const override { out = WideRGB::BLACK; }
    void evalRay(WideRGB& out, float, const Ray&, float) const override { out = WideRGB::BLACK; }
    float pdfRay(const LightSampleBatch&, const Dir& dir, float samplePdf, float) const override {
        // The samples lie at +z and the point at the origin, so z = -1 means that the direction
        // runs from the light to the point.
        EXPECT_NEAR(dir.z, -1.0f, 1e-6f);
        return 2.0f * samplePdf;
    }
};

TEST(DirectLightingFlags, PortalSamplesAreReweightedByTheEnvironment) {
    CoreFixture f;
    auto* env = new PortalEnviroDouble;
    f.use({env});
    f.core.environment = env;
    PointFixture p;
    BsdfComponents direct = BsdfComponents::BLACK;
    WideRGB shadow = WideRGB::BLACK;
    f.core.sampleDirect(p.point, 25, direct, shadow);
    // pdfRay raises the density from 1 to 2, and the contribution is divided by it, which halves
    // the 1 / pi.
    expectGrey(direct.diffuse, 0.5f / PI, 1e-5f);
}

// A square between the point and a point light (crossed away from its diagonal): what it
// blocks goes to the shadow radiance.
TEST(DirectLightingShadows, OccludersSplitLightBetweenDirectAndShadow) {
    struct Case {
        float opacity;
        float transmitted;
    } cases[] = {{1.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}};
    for (const Case& c : cases) {
        Scene scene;
        auto* group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        // The square sits at height 1, halfway to the light, and the ray up the z axis meets it at
        // (-0.1, -0.25) in its own coordinates, off the diagonal. On that shared edge both
        // triangles could count as hit, and an opacity of 0.5 could then let 0.25 through.
        addSquare(*group, 0.5f, 0);
        group->createInstance(staticTransform(AffineTm::translation(Dir(0.1f, 0.25f, 1))), 1, nullptr)
            ->addMaterial(materialRecord(new TestMaterial(Rgb(c.opacity, c.opacity, c.opacity), true)));
        GeometryHarness harness(scene);
        harness.build();

        // Declared after harness and so destroyed before it, because its context will point to
        // harness.core. The other sampling tests leave that pointer unset, and nothing occludes
        // there.
        CoreFixture f;
        f.context.geometry = &harness.core;
        f.use({new PointLightDouble(Pos(0, 0, 2), 4.0f)}); // radiance 1 at the point
        PointFixture p;
        ShadeContext ctx;
        ctx.startPath(nullptr, &p.sampler, 0.5f, 0, RAY_OTHER);
        ctx.hit.primitive = nullptr;
        ctx.hit.material = nullptr;
        ctx.hit.setPosition(Pos::ZERO);
        p.point.context = &ctx;
        BsdfComponents direct = BsdfComponents::BLACK;
        WideRGB shadow = WideRGB::BLACK;
        f.core.sampleDirect(p.point, 25, direct, shadow);
        // An expected 0 rules out expectGrey, so the bound is absolute. Nothing is lost in the
        // split: direct and shadow add up to 1 / pi, for instance 0.159 + 0.159 at opacity 0.5.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(direct.diffuse[k], c.transmitted / PI, 1e-4f) << c.opacity;
            EXPECT_NEAR(shadow[k], (1.0f - c.transmitted) / PI, 1e-4f) << c.opacity;
        }
        EXPECT_EQ(shadow.a, 0.0f);
    }
}

// ---- preparation over a scene

struct PrepareFixture {
    SettingsStore settings;
    // A single block of 32 counters, which lets the tests read a statistic as counters[id]. stats
    // keeps the raw pointer from data(), so the vector must not be resized.
    std::vector<std::uint64_t> counters = std::vector<std::uint64_t>(32, 0);
    StatsCounters stats;
    Scene scene;
    LightingContext context;
    DirectLightingCore core;

    static SettingsStore& registered() {
        PropertyDescriptor::registerBuiltins(false);
        static SettingsStore s;
        return s;
    }
    PrepareFixture() : settings(registered()) {
        stats.blocks = counters.data();
        stats.blockSize = 32;
        stats.blockCount = 1;
        context.scene = &scene;
        context.settings = &settings;
        context.stats = &stats;
        context.sceneBoxMin = Pos(-5, -5, -5);
        context.sceneBoxMax = Pos(5, 5, 5);
    }
    // Deleted groups have to leave the scene before core.prepare walks it. The dirty flags are
    // cleared last: cleared earlier they would hide changes from prepare, and left set they would
    // have unchanged groups rebuilt in the next run.
    void prepare() {
        scene.flushDeletedGroups();
        core.prepare(context);
        clearDirtyFlags(scene);
    }
};

NativeMtl* emitter(float value) {
    NativeMtlData d;
    d.diffuse = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    d.emission.emission = ColorOrMap(Rgb(value, value, value));
    return static_cast<NativeMtl*>(d.createMaterial());
}

TEST(DirectLightingPrepare, SamplesPerPointAndEnvironment) {
    // The product of samples and multiplier loses its fraction and stops at 64: 64 * 2 = 128
    // becomes 64, 16 * 0.05 = 0.8 becomes 0 and 10 * 1.55 = 15.5 becomes 15. The last case shows
    // that the sample setting itself is no upper limit.
    struct Case {
        int samples;
        float multiplier;
        int expected;
    } cases[] = {{64, 2.0f, 64}, {16, 0.05f, 0}, {16, 1.0f, 16}, {10, 1.55f, 15}};
    for (const Case& c : cases) {
        PrepareFixture f;
        f.settings.set(SettingId::PATHTRACING_SAMPLES, c.samples);
        f.settings.set(SettingId::LIGHTS_AREA_SAMPLES_MULT, c.multiplier);
        f.prepare();
        EXPECT_EQ(f.core.samplesPerPoint, c.expected);
        ASSERT_EQ(f.core.lights.size(), 1);
        EXPECT_EQ(f.core.lights[0].light, f.core.environment);
        EXPECT_EQ(f.core.lights[0].group, nullptr);
        EXPECT_EQ(f.core.sun, nullptr);
        EXPECT_EQ(f.core.totalPower, f.core.environment->getPower());
        EXPECT_EQ(f.counters[STATS_LIGHTS], 1u);
    }
    PrepareFixture f;
    f.settings.set(SettingId::PATHTRACING_SAMPLES, 16);
    f.settings.set(SettingId::LIGHTS_AREA_SAMPLES_MULT, 0.05f);
    f.prepare();
    BsdfHitRecord white{};
    white.diffuse = WideRGB(1, 1, 1, 0);
    white.translucency = white.reflect = white.refract = WideRGB::BLACK;
    // samplesPerPoint is 0 here, yet a white surface still gets one sample. The power is set by
    // hand to keep its own cutoff out of the check.
    f.core.totalPower = 1.0f;
    EXPECT_EQ(f.core.sampleCount(white, 1.0f), 1);
}

TEST(DirectLightingPrepare, SunJoinsOnlyWhenSampledSeparately) {
    for (bool separate : {true, false}) {
        PrepareFixture f;
        f.scene.sun.on = true;
        f.scene.sun.color = Rgb(1, 1, 1);
        f.scene.sun.separateSampling = separate;
        f.scene.sun.excluded.nodes.push(9);
        f.prepare();
        // The environment holds the first place in the list and a separately sampled sun the
        // second.
        EXPECT_EQ(f.core.lights.size(), separate ? 2 : 1);
        EXPECT_EQ(f.core.sun != nullptr, separate);
        if (separate) {
            EXPECT_EQ(f.core.lights[1].light, f.core.sun);
            EXPECT_TRUE(f.core.sun->rejects(9));
            EXPECT_EQ(f.core.sun->emissionIndex, 1);
            EXPECT_FLOAT_EQ(f.core.emission.last().cumulative, 1.0f);
        }
    }
}

// Group of three triangles; instance X: slot 0 emits, slot 1 plain; instance Y: slot 0 plain,
// slot 1 portal.
struct TwoInstances {
    GeometryGroup* group;
    SceneInstance* x;
    SceneInstance* y;
    Abstract::Primitive* t[3];

    explicit TwoInstances(Scene& scene) {
        group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        t[0] = addTriangle(*group, Pos(0, 0, 1), Pos(1, 0, 1), Pos(0, 1, 1), 0);
        t[1] = addTriangle(*group, Pos(0, 0, 2), Pos(2, 0, 2), Pos(0, 2, 2), 1);
        t[2] = addTriangle(*group, Pos(0, 0, 3), Pos(1, 0, 3), Pos(0, 1, 3), 0);
        x = static_cast<SceneInstance*>(group->createInstance(staticTransform(), 100, nullptr));
        x->addMaterial(materialRecord(emitter(2.0f)));
        x->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
        y = static_cast<SceneInstance*>(
            group->createInstance(staticTransform(AffineTm::translation(Dir(5, 0, 0))), 200, nullptr));
        y->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
        auto* portal = new TestMaterial(Rgb::WHITE, true);
        portal->isPortal = true;
        y->addMaterial(materialRecord(portal));
    }
};

TEST(DirectLightingPrepare, LightsAndPortalsKeepInstanceSlotsAligned) {
    PrepareFixture f;
    TwoInstances s(f.scene);
    f.prepare();
    // The indices sit on triangles that both instances share, so they are counted over the group:
    // t[0] and t[2] emit in X and get 0 and 1. Y must then hold two entries as well, though null,
    // or a triangle's index would not fit its list. The same goes for X and the portal of Y.
    EXPECT_EQ(s.t[0]->lightIndex, 0);
    EXPECT_EQ(s.t[1]->lightIndex, -1);
    EXPECT_EQ(s.t[2]->lightIndex, 1);
    EXPECT_EQ(s.t[1]->portalIndex, 0);
    ASSERT_EQ(s.x->primitiveLightCount(), 2);
    ASSERT_EQ(s.y->primitiveLightCount(), 2);
    EXPECT_EQ(s.y->primitiveLight(0), nullptr);
    EXPECT_EQ(s.y->primitiveLight(1), nullptr);
    ASSERT_EQ(s.x->portalCount(), 1);
    EXPECT_EQ(s.x->portal(0), nullptr);
    ASSERT_EQ(s.y->portalCount(), 1);
    // The portal is stored in world space: instance Y moves the corner (0, 0, 2) to x = 5. Its
    // legs are 2 long, so the area is 2 * 2 / 2 = 2 and the reciprocal 0.5.
    const PortalTriangle& portal = *s.y->portal(0);
    EXPECT_FLOAT_EQ(portal.corner0.x, 5.0f);
    EXPECT_FLOAT_EQ(portal.edge1.x, 2.0f);
    EXPECT_FLOAT_EQ(portal.unitNormal.z, 1.0f);
    EXPECT_FLOAT_EQ(portal.reciprocalArea, 0.5f);

    ASSERT_EQ(f.core.lights.size(), 3);
    EXPECT_EQ(f.core.portals.size(), 1);
    EXPECT_EQ(f.counters[STATS_LIGHTS], 3u);
    EXPECT_EQ(f.counters[STATS_PORTALS], 1u);
    auto* l0 = static_cast<Abstract::Light*>(s.x->primitiveLight(0));
    EXPECT_EQ(l0->instance, s.x);
    EXPECT_EQ(f.core.lights[0].group, s.group);
    float power = 0.0f;
    for (int i = 0; i < f.core.lights.size(); ++i) {
        // lights and emission run in parallel, and emissionIndex leads from a light back to its
        // entry. An entry's probability is the light's share of the total power.
        EXPECT_EQ(f.core.lights[i].light->emissionIndex, i);
        EXPECT_EQ(f.core.emission[i].light, f.core.lights[i].light);
        power += f.core.lights[i].light->getPower();
    }
    EXPECT_FLOAT_EQ(f.core.totalPower, power);
    EXPECT_NEAR(f.core.emission[0].probability, l0->getPower() / power, 1e-6f);
    EXPECT_FLOAT_EQ(f.core.emission.last().cumulative, 1.0f);
}

// The light list follows the nodes' scene order, whatever the handles (addresses in the plug-in)
// say, also when a rebuilt group's lights are built after the kept ones.
TEST(DirectLightingPrepare, LightsFollowNodeOrderNotHandles) {
    PrepareFixture f;
    GeometryGroup* groups[3];
    for (int i = 0; i < 3; ++i) {
        groups[i] = static_cast<GeometryGroup*>(f.scene.createGeometryGroup());
        const float z = static_cast<float>(i + 1);
        addTriangle(*groups[i], Pos(0, 0, z), Pos(1, 0, z), Pos(0, 1, z), 0);
        // Handles falling while the scene order rises, as addresses may.
        IInstance* inst = groups[i]->createInstance(staticTransform(), static_cast<std::uint64_t>(300 - 100 * i), nullptr);
        // Sorted by handle (300, 200, 100) the groups would come out as 2, 1, 0; the node orders
        // 1, 2, 3 ask for 0, 1, 2.
        inst->setNodeOrder(static_cast<std::uint64_t>(i + 1));
        inst->addMaterial(materialRecord(emitter(1.0f + static_cast<float>(i))));
    }
    auto expectSceneOrder = [&] {
        ASSERT_EQ(f.core.lights.size(), 4); // three triangles and the environment
        for (int i = 0; i < 3; ++i) EXPECT_EQ(f.core.lights[i].group, groups[i]) << "light " << i;
    };
    f.prepare();
    expectSceneOrder();
    groups[0]->invalidate(); // rebuilt after the kept groups' lights
    f.prepare();
    expectSceneOrder();
}

TEST(DirectLightingPrepare, RePrepareKeepsUnchangedGroupsAndDropsRemovedOnes) {
    PrepareFixture f;
    TwoInstances s(f.scene);
    f.prepare();
    // Its address shows after the second run that the light object was kept. It is not used once
    // the group is invalidated, since the rebuild may delete the object.
    Polymorphic* first = s.x->primitiveLight(0);

    f.prepare(); // nothing changed: same lights, new environment
    ASSERT_EQ(f.core.lights.size(), 3);
    EXPECT_EQ(s.x->primitiveLight(0), first);
    EXPECT_EQ(f.core.lights.last().light, f.core.environment);

    s.group->invalidate(); // changed: rebuilt, lists not doubled
    f.prepare();
    ASSERT_EQ(f.core.lights.size(), 3);
    EXPECT_EQ(s.x->primitiveLightCount(), 2);
    EXPECT_EQ(s.y->portalCount(), 1);
    EXPECT_EQ(f.core.portals.size(), 1);

    // A group that left the scene takes its lights and portals with it.
    f.scene.deleteGeometryGroup(s.group);
    // After this call s.group, s.x and s.y must not be touched, because prepare flushes deleted
    // groups. Only the core is examined from here on.
    f.prepare();
    ASSERT_EQ(f.core.lights.size(), 1);
    EXPECT_EQ(f.core.lights[0].light, f.core.environment);
    EXPECT_EQ(f.core.portals.size(), 0);
}

TEST(DirectLightingPrepare, LightOfAGroupThatEmitsNoMoreIsRemoved) {
    PrepareFixture f;
    TwoInstances s(f.scene);
    f.prepare();
    // The slot is written directly, so the group has to be marked by hand; an unmarked group keeps
    // its old lights.
    s.x->materialSlots[0].materials[0] = s.x->materialSlots[1].materials[0];
    s.group->invalidate();
    f.prepare();
    EXPECT_EQ(f.core.lights.size(), 1);
    EXPECT_EQ(s.t[0]->lightIndex, -1);
    EXPECT_EQ(s.x->primitiveLightCount(), 0);
}

// The whole road through real lights: an emitting square above a white Lambert point.
TEST(DirectLightingPhysics, EmittingSquareMatchesAnalyticIrradiance) {
    for (int areaMethod : {1, 0}) {
        PrepareFixture f;
        f.settings.set(SettingId::LIGHTS_AREA_METHOD, areaMethod);
        auto* group = static_cast<GeometryGroup*>(f.scene.createGeometryGroup());
        const float a = 1.0f, h = 1.5f;
        // Both triangles are wound so that their normals point to -z, down at the shaded point:
        // for the first, (2, 2, 0) x (2, 0, 0) has z = -4. The opposite winding would leave the
        // point dark.
        addTriangle(*group, Pos(-a, -a, h), Pos(a, a, h), Pos(a, -a, h), 0);
        addTriangle(*group, Pos(-a, -a, h), Pos(-a, a, h), Pos(a, a, h), 0);
        auto* inst = static_cast<SceneInstance*>(group->createInstance(staticTransform(), 1, nullptr));
        inst->addMaterial(materialRecord(emitter(2.0f)));
        f.prepare();
        ASSERT_EQ(f.core.lights.size(), 3);

        PointFixture p;
        p.point.sampleMultiplier = 100.0f;
        BsdfComponents direct = BsdfComponents::BLACK;
        WideRGB shadow = WideRGB::BLACK;
        f.core.sampleDirect(p.point, 25, direct, shadow);
        // The emission colour goes through toWideRGB, so each channel is compared with its own
        // value, where expectGrey would take them as equal. With a = 1 and h = 1.5 the factor e is
        // about 0.358.
        const WideRGB radiance = toWideRGB(Rgb(2.0f, 2.0f, 2.0f));
        const float e = squareIrradiance(a, h) / PI;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(direct.diffuse[k], radiance[k] * e, radiance[k] * e * 0.03f) << areaMethod;

        // Behind the emitting side nothing arrives.
        PointFixture above;
        // The point lies above the square with its normal turned down at it. Its own cosine is
        // therefore positive, and only the emitter's side can make the result black.
        above.point.position = Pos(0, 0, 3);
        above.point.sampleMultiplier = 10.0f;
        above.bsdf.normal = Dir(0, 0, -1);
        above.point.normal = Dir(0, 0, -1);
        BsdfComponents back = BsdfComponents::BLACK;
        f.core.sampleDirect(above.point, 25, back, shadow);
        EXPECT_TRUE(back.diffuse.isBlack());
    }
}

} // namespace
