/*
 * Drives ShadingCore with rays whose answers are known: what shadeHits() returns at the depth
 * limit, on a miss and across stacks of layers, which GI solver it asks, who creates and deletes
 * the solvers, and how host lights enter. A hit's weight is its opacity times what the layers in
 * front let through. A sampleMultiplier of 1 has every weighted hit shaded, while 0.1 has one
 * drawn at random. SolverFactory hands RecordingSolver objects to the core, and their shared log
 * shows calls and deletions. Materials count their own shading, so the work done is checked as
 * well as the colour.
 */
#include <gtest/gtest.h>

#include "gi/GiFixture.h"
#include "colors/ColorSpaces.h"

namespace Nuvela::Testing {
namespace {

// Pure red leaves green at zero, so light from another source shows up there.
const WideRGB RED(1.0f, 0.0f, 0.0f, 0.0f);

// Colour lanes only; the fourth lane carries transparency or a density and is checked apart. A
// tolerance of 0 asks for exact equality.
void expectColour(const WideRGB& got, const WideRGB& want, float tolerance, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.m[k], want.m[k], tolerance) << what << " channel " << k;
}

TEST(ShadeHits, DepthLimitGivesExitColourWithoutCasting) {
    GiScene s;
    auto& wall = *new ShadedMaterial(1.0f, RED);
    s.addSquare(4.0f, 0.0f, &wall);
    s.settings.set(SettingId::COLOR_EXIT, Rgb(0.2f, 0.4f, 0.6f));
    s.settings.set(SettingId::RAYCASTER_MAX_DEPTH, 3);
    s.prepare();

    ShadeContext c = s.cameraRay(Pos(0, 0, 5, 1), Dir(0, 0, -1));
    // One past the limit of 3. Depth 3 itself still casts further down, so the cut is at depth
    // greater than the limit.
    c.depth = 4;
    ShadeResult r;
    r.clear();
    // Leftovers that shadeHits() must wipe. This is why it is called directly here: trace() would
    // hand it a cleared result.
    r.direct.diffuse = WideRGB(7, 7, 7, 7);
    r.shadow = WideRGB(3, 3, 3, 0.5f);
    s.shading.shadeHits(c, r);
    const WideRGB exit = toWideRGB(Rgb(0.2f, 0.4f, 0.6f));
    expectColour(r.emission, exit, 1e-6f, "exit");
    EXPECT_EQ(r.emission.a, 1.0f);
    expectColour(radianceOf(r) - r.emission, WideRGB::BLACK, 0.0f, "components");
    EXPECT_EQ(r.shadow.a, 0.0f);
    EXPECT_EQ(wall.shaded, 0);
    EXPECT_EQ(s.rays(), 0u);

    // At the limit itself the ray is still cast and shaded.
    c.depth = 3;
    r = s.trace(c);
    EXPECT_EQ(wall.shaded, 1);
    EXPECT_EQ(s.rays(), 1u);
}

TEST(ShadeHits, MissReturnsEnvironmentAndFullTransparency) {
    GiScene s;
    auto& wall = *new ShadedMaterial(1.0f, RED);
    s.addSquare(1.0f, 0.0f, &wall);
    s.environment = 0.75f;
    s.prepare();
    ShadeContext c = s.cameraRay(Pos(0, 0, 5, 1), Dir(0, 0, 1));
    ShadeResult r = s.trace(c);
    expectColour(r.emission, WideRGB(0.75f, 0.75f, 0.75f, 0), 1e-6f, "environment");
    EXPECT_EQ(r.shadow.a, 1.0f);
    EXPECT_EQ(wall.shaded, 0);
    EXPECT_EQ(s.rays(), 1u);
    // The ray's interval is restored.
    EXPECT_EQ(c.tmin, 0.0f);
}

TEST(ShadeHits, OpaqueFirstHitIsShadedOnceWithWhiteWeight) {
    GiScene s;
    auto& front = *new ShadedMaterial(1.0f, RED);
    auto& back = *new ShadedMaterial(1.0f, WideRGB(0, 1, 0, 0));
    s.addSquare(4.0f, 0.0f, &front);
    s.addSquare(4.0f, -1.0f, &back);
    s.environment = 1.0f;
    s.prepare();
    // Opacity 1 gives the front square weight 1 and lets nothing pass, so neither the square
    // behind nor the environment may add light.
    ShadeContext c = s.cameraRay(Pos(0.3f, 0.2f, 5, 1), Dir(0, 0, -1));
    ShadeResult r = s.trace(c);
    EXPECT_EQ(r.shadow.a, 0.0f);
    expectColour(r.emission, WideRGB::BLACK, 0.0f, "no environment");
    expectColour(r.direct.diffuse, RED, 1e-6f, "shaded colour");
    EXPECT_EQ(front.shaded, 1);
    EXPECT_EQ(back.shaded, 0);
    EXPECT_NEAR(c.hit.distance, 5.0f, 1e-4f);
}

// Semi-transparent layers in front of the environment: a camera ray's throughput falls with
// each layer, however many there are (more than one hit list's worth come in pieces), and the
// environment is seen through all of them.
TEST(ShadeHits, TransparentLayersAndFullHitList) {
    for (const int layers : {1, 3, 34, 35, 36, 40, 100}) {
        GiScene s;
        auto& layer = *new ShadedMaterial(0.1f, RED);
        for (int i = 0; i < layers; ++i) s.addSquare(4.0f, -0.1f * static_cast<float>(i), &layer);
        s.environment = 1.0f;
        s.prepare();
        ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
        // Many-hit shading: every layer is shaded with its weight 0.1 x 0.9^i.
        c.sampleMultiplier = 1.0f;
        ShadeResult r = s.trace(c);
        // For 3 layers the weights are 0.1 + 0.09 + 0.081 = 0.271 and 0.9^3 = 0.729 gets through.
        // At 100 layers that rest is about 0.00003, below the tolerance, so there the shade count
        // is what reveals a missing layer.
        const float through = std::pow(0.9f, static_cast<float>(layers));
        expectColour(r.emission, WideRGB(through, through, through, 0), 1e-4f, "environment");
        EXPECT_NEAR(r.shadow.a, through, 1e-4f) << layers;
        EXPECT_NEAR(r.direct.diffuse.r, 1.0f - through, 1e-4f) << layers;
        EXPECT_EQ(layer.shaded, layers) << layers;
    }
}

// One hit drawn among layers that come in two pieces: each draw counts the whole weight (w / p),
// and the hits of the second piece are drawn as often as their share of the weights says.
TEST(ShadeHits, ADrawnHitAmongPiecesKeepsTheWeights) {
    GiScene s;
    auto& nearer = *new ShadedMaterial(0.1f, RED);
    auto& farther = *new ShadedMaterial(0.1f, RED);
    constexpr int NEAR = 30, FAR = 30;
    for (int i = 0; i < NEAR + FAR; ++i) s.addSquare(4.0f, -0.1f * static_cast<float>(i), i < NEAR ? &nearer : &farther);
    s.prepare();
    const float total = 1.0f - std::pow(0.9f, static_cast<float>(NEAR + FAR));
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
        ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
        c.sampleMultiplier = 0.1f;
        const ShadeResult r = s.trace(c);
        // A hit of weight w is drawn with p = w / total, so w / p is total whichever hit comes up,
        // here 1 - 0.9^60 or about 0.998. Each single trace therefore has to match, not just the
        // average.
        ASSERT_NEAR(r.direct.diffuse.r, total, 1e-4f) << i;
    }
    EXPECT_EQ(nearer.shaded + farther.shaded, n);
    // The farther layers' share: 0.9^30 (1 - 0.9^30) / total, about 0.041 (81 of 2000, sd 9).
    const double share = std::pow(0.9, NEAR) * (1.0 - std::pow(0.9, FAR)) / total;
    // Four standard deviations, about 35 either way. The seed is fixed, so repeated runs draw the
    // same numbers.
    EXPECT_NEAR(farther.shaded, n * share, 4.0 * std::sqrt(n * share * (1.0 - share)));
}

// Each hit is shaded with the media record of the hits in front of it: a camera ray entering
// two medium-bearing layers sees the first layer's medium on the near side of the second.
TEST(ShadeHits, EachHitCarriesTheMediaOfTheHitsInFront) {
    // Notes the near-side medium and the medium count at the moment it is shaded, because the path
    // record changes as the ray goes on through the stack.
    struct MediumLayer : ShadedMaterial {
        mutable std::vector<std::pair<const Abstract::Material*, int>> seen;
        MediumLayer() : ShadedMaterial(0.5f, RED) { hasMedium = true; }
        void shade(ShadeContext& ctx, ShadeResult& result) const override {
            seen.emplace_back(ctx.pathRecord.surfaceMedia[PathRecord::NEAR_SIDE].material, ctx.pathRecord.mediumCount);
            ShadedMaterial::shade(ctx, result);
        }
    };
    GiScene s;
    auto& front = *new MediumLayer;
    auto& back = *new MediumLayer;
    s.addSquare(4.0f, 0.0f, &front);
    s.addSquare(4.0f, -1.0f, &back);
    s.prepare();
    ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
    c.sampleMultiplier = 1.0f;
    s.trace(c);
    ASSERT_EQ(front.seen.size(), 1u);
    ASSERT_EQ(back.seen.size(), 1u);
    EXPECT_EQ(front.seen[0], std::make_pair(static_cast<const Abstract::Material*>(nullptr), 0));
    EXPECT_EQ(back.seen[0], std::make_pair(static_cast<const Abstract::Material*>(&front), 1));
}

TEST(ShadeHits, RandomChoiceWeighsTheChosenHitByItsProbability) {
    GiScene s;
    auto& front = *new ShadedMaterial(0.5f, RED);
    auto& back = *new ShadedMaterial(1.0f, WideRGB(0, 1, 0, 0));
    s.addSquare(4.0f, 0.0f, &front);
    s.addSquare(4.0f, -1.0f, &back);
    s.prepare();
    // Weights 0.5 and 0.5: each hit is chosen with p = 0.5 and counts 1 when chosen.
    WideRGB sum = WideRGB::BLACK;
    const int n = 64;
    for (int i = 0; i < n; ++i) {
        ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
        c.sampleMultiplier = 0.1f;
        ShadeResult r = s.trace(c);
        // Comparing two booleans with != is an exclusive or: one channel has to be exactly 1 and
        // the other not, so shading both hits or neither fails.
        const bool one = (r.direct.diffuse.r == 1.0f) != (r.direct.diffuse.g == 1.0f);
        EXPECT_TRUE(one) << r.direct.diffuse.r << " " << r.direct.diffuse.g;
        sum += r.direct.diffuse;
    }
    EXPECT_EQ(front.shaded + back.shaded, n);
    // With 64 even draws the mean is 32 and the standard deviation 4, so 16 lies four deviations
    // below.
    EXPECT_GT(front.shaded, 16);
    EXPECT_GT(back.shaded, 16);
    EXPECT_EQ(s.sampler.dimensions.front(), 45);
}

TEST(ShadeHits, NoShadingBitCollectsEnvironmentOnly) {
    GiScene s;
    auto& layer = *new ShadedMaterial(0.5f, RED);
    s.addSquare(4.0f, 0.0f, &layer);
    s.environment = 2.0f;
    s.prepare();
    ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
    // Opacity still counts with this bit set: the layer lets half of radiance 2 through, which
    // gives the 1 expected below, but shade() isn't called.
    c.pathFlags |= 1 << ShadingCore::NO_SHADING_BIT;
    ShadeResult r = s.trace(c);
    expectColour(r.emission, WideRGB(1, 1, 1, 0), 1e-5f, "environment through the layer");
    expectColour(r.direct.diffuse, WideRGB::BLACK, 0.0f, "not shaded");
    EXPECT_EQ(layer.shaded, 0);
    EXPECT_NEAR(r.shadow.a, 0.5f, 1e-6f);
}

TEST(ShadeHits, SecondaryThresholdFollowsSampleCount) {
    struct Case {
        int samples;
        float threshold;
    };
    // The values follow 2 / samples capped at 0.5: 16 gives 0.125, 64 gives 0.03125, and 1 would
    // give 2 but stays at 0.5. Zero samples also ends at the cap.
    for (const Case& k : {Case{2, 0.5f}, Case{1, 0.5f}, Case{0, 0.5f}, Case{16, 0.125f}, Case{64, 2.0f / 64.0f}}) {
        EXPECT_FLOAT_EQ(ShadingCore::thresholdFor(k.samples), k.threshold) << k.samples;
        if (k.samples < 1) continue;  // outside the setting's range
        GiScene s;
        s.settings.set(SettingId::PATHTRACING_SAMPLES, k.samples);
        s.prepare();
        EXPECT_FLOAT_EQ(s.shading.secondaryThreshold, k.threshold) << k.samples;
    }
}

// ---- solver selection and creation

struct SolverFactory {
    // Solver destructors write to this log. The tests declare their GiScene before the factory, so
    // the factory is destroyed first at scope end, and releaseSolvers() has to be called before
    // that.
    SolverLog log;
    RecordingSolver* primary = nullptr;
    RecordingSolver* secondary = nullptr;
    int secondaryAsked = 0;
    static std::unique_ptr<Abstract::PrimaryGiSolver> makePrimary(void* o) {
        // Ownership passes to the core while the member keeps the bare address, so one object may
        // be handed out only once. A null primary stands for path tracing.
        return std::unique_ptr<Abstract::PrimaryGiSolver>(static_cast<SolverFactory*>(o)->primary);
    }
    static std::unique_ptr<Abstract::SecondaryGiSolver> makeSecondary(void* o) {
        auto* f = static_cast<SolverFactory*>(o);
        ++f->secondaryAsked;
        return std::unique_ptr<Abstract::SecondaryGiSolver>(f->secondary);
    }
    ShadingSetup setup() {
        ShadingSetup s;
        s.createPrimary = makePrimary;
        s.createSecondary = makeSecondary;
        // The callbacks are static and get the factory back through this pointer, so it has to
        // stay in place while the setup is in use.
        s.owner = this;
        return s;
    }
};

TEST(ShadeSolvers, SelectionByImportanceAndFallback) {
    struct Case {
        float multiplier;
        bool answer;
        int flags;
        const char* expectedCall;
        bool pathTraced;
    };
    const Case cases[] = {
        {1.0f, true, 0, "primary.evaluate", false},
        {0.125f, true, 0, "primary.evaluate", false},  // threshold 0.125 is not greater
        {0.1f, true, 0, "secondary.evaluate", false},
        {1.0f, false, 0, "primary.evaluate", true},
        {1.0f, true, 1 << ShadeContext::PATH_TRACE_ONLY_BIT, nullptr, true},
    };
    for (const Case& k : cases) {
        GiScene s;
        auto& wall = *new ShadedMaterial(1.0f, RED, 0.5f);
        s.addSquare(4.0f, 0.0f, &wall);
        s.environment = 1.0f;
        SolverFactory f;
        f.primary = new RecordingSolver("primary", &f.log);
        // Without this the primary would serve both roles, and no call could be logged under the
        // secondary's name.
        f.primary->needsSecondary = true;
        f.primary->answer = k.answer;
        f.secondary = new RecordingSolver("secondary", &f.log);
        const ShadingSetup setup = f.setup();
        s.prepare(&setup);

        ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
        c.sampleMultiplier = k.multiplier;
        c.pathFlags = k.flags;
        ShadeResult r = s.trace(c);
        if (k.expectedCall) {
            // Just one call even when the primary refuses: the hit then goes to path tracing, not
            // on to the secondary.
            ASSERT_EQ(f.log.calls.size(), 1u) << k.multiplier;
            EXPECT_EQ(f.log.calls[0], k.expectedCall);
        } else {
            EXPECT_TRUE(f.log.calls.empty());
        }
        // The estimator lights the wall from the environment: albedo 0.5 x radiance 1.
        const float direct = r.direct.diffuse.r - 1.0f;  // minus the material's own red
        // The estimate averages 0.5; the bound of 0.2 leaves room for noise. When a solver
        // answers, green has to stay 0, as the material adds only red.
        if (k.pathTraced) EXPECT_GT(direct, 0.2f) << k.multiplier;
        else EXPECT_EQ(r.direct.diffuse.g, 0.0f) << k.multiplier;
        s.shading.releaseSolvers();
        EXPECT_EQ(f.log.deleted, 2);
    }
}

TEST(ShadeSolvers, CreationRule) {
    struct Case {
        bool primary;
        bool needsSecondary;
        bool secondary;
        int secondaryAsked;
        bool shared;
        int deleted;
    };
    // The factory is asked for a secondary when there is no primary or the primary needs one. A
    // primary that doesn't need one fills both roles, yet is deleted once.
    const Case cases[] = {
        // path tracing primary: separate secondary
        {.primary = false, .needsSecondary = false, .secondary = true, .secondaryAsked = 1, .shared = false, .deleted = 1},
        // irradiance-cache-like primary
        {.primary = true, .needsSecondary = true, .secondary = true, .secondaryAsked = 1, .shared = false, .deleted = 2},
        // both roles: the primary serves later bounces
        {.primary = true, .needsSecondary = false, .secondary = true, .secondaryAsked = 0, .shared = true, .deleted = 1},
        // path tracing throughout
        {.primary = false, .needsSecondary = false, .secondary = false, .secondaryAsked = 1, .shared = false, .deleted = 0},
    };
    for (const Case& k : cases) {
        GiScene s;
        SolverFactory f;
        if (k.primary) {
            f.primary = new RecordingSolver("primary", &f.log);
            f.primary->needsSecondary = k.needsSecondary;
        }
        // Not handed out when the primary serves both roles.
        RecordingSolver spare("spare", &f.log);
        // Created only if the factory will be asked, since otherwise no owner would take it and
        // delete it.
        if (k.secondary && k.secondaryAsked) f.secondary = new RecordingSolver("secondary", &f.log);
        const ShadingSetup setup = f.setup();
        s.prepare(&setup);
        EXPECT_EQ(f.secondaryAsked, k.secondaryAsked);
        // The two roles have different pointer types, hence the helper. In the last row both are
        // null, and that must not count as shared.
        EXPECT_EQ(Abstract::sameSolver(s.shading.primarySolver, s.shading.secondarySolver), k.shared);
        s.shading.releaseSolvers();
        EXPECT_EQ(f.log.deleted, k.deleted);
        EXPECT_EQ(s.shading.primarySolver, nullptr);
        EXPECT_EQ(s.shading.secondarySolver, nullptr);
    }
}

TEST(ShadeSolvers, ReinitDeletesPreviousSolversOnce) {
    GiScene s;
    SolverFactory f;
    f.primary = new RecordingSolver("both", &f.log);
    ShadingSetup setup = f.setup();
    s.prepare(&setup);
    // The first object now belongs to the core, so the factory needs a new one before prepare()
    // asks again. The setup still works, as it refers to the factory.
    f.primary = new RecordingSolver("both2", &f.log);
    s.prepare(&setup);
    EXPECT_EQ(f.log.deleted, 1);
    s.shading.releaseSolvers();
    EXPECT_EQ(f.log.deleted, 2);
}

} // namespace
} // namespace Nuvela::Testing

namespace Nuvela::Testing {
namespace {

// A host light with a fixed contribution, partly occluded.
class FixedHostLight : public Abstract::LightShader {
public:
    void illuminate(const IShadeContext&, BsdfComponents& c, WideRGB& visibility) const override {
        // Multiplied by the visibility below, each diffuse channel comes to 0.125: 0.5 x 0.25,
        // 0.25 x 0.5 and 0.125 x 1.
        c.diffuse = WideRGB(0.5f, 0.25f, 0.125f, 0.0f);
        c.translucency = WideRGB::BLACK;
        c.reflect = WideRGB(0.1f, 0.1f, 0.1f, 0.0f);
        c.refract = WideRGB::BLACK;
        visibility = WideRGB(0.25f, 0.5f, 1.0f, 0.0f);
    }
};

} // namespace

// A host light shader reaches a hit only through its include or exclude list; its light times
// the visibility goes to the direct components and the occluded rest to the shadow radiance.
TEST(ShadeHits, HostLightShadersFollowTheirNodeLists) {
    // Node 1 is the square, the first shape added to its scene. An empty list means opposite
    // things by mode: excluding nothing reaches the square, including nothing doesn't.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> nodes;
        bool include;
        bool applies;
    } cases[] = {
        {"exclude nothing", {}, false, true},
        {"include the node", {1}, true, true},
        {"include another node", {7}, true, false},
        {"exclude the node", {1, 7}, false, false},
        {"empty include list", {}, true, false},
    };
    for (const Case& k : cases) {
        GiScene s;
        s.addSquare(4.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK));
        s.prepare();
        FixedHostLight light;
        ExcludedNodes list;
        for (std::uint64_t n : k.nodes) list.nodes.push(n);
        list.include = k.include;
        // Put straight into the prepared lighting core. The entry is given the light's address, so
        // the light has to live through the trace.
        s.lighting.hostLights.push(HostLightEntry{&light, ExcludeSet(list)});
        ShadeContext c = s.cameraRay(Pos(0.3f, 0.2f, 5, 1), Dir(0, 0, -1));
        ShadeResult r = s.trace(c);
        const float on = k.applies ? 1.0f : 0.0f;
        expectColour(r.direct.diffuse, WideRGB(0.125f, 0.125f, 0.125f, 0.0f) * on, 1e-6f, k.name);
        expectColour(r.direct.reflect, WideRGB(0.025f, 0.05f, 0.1f, 0.0f) * on, 1e-6f, k.name);
        // Occluded: (0.6, 0.35, 0.225) x (0.75, 0.5, 0).
        EXPECT_NEAR(r.shadow.r, 0.45f * on, 1e-6f) << k.name;
        EXPECT_NEAR(r.shadow.g, 0.175f * on, 1e-6f) << k.name;
        EXPECT_NEAR(r.shadow.b, 0.0f, 1e-6f) << k.name;
        EXPECT_EQ(r.shadow.a, 0.0f) << k.name;
    }
}

// Paths that force the path-tracing estimator (the HD cache's records, the smooth lobes of the
// photon-map and VPL solvers) still take the host lights at every hit.
TEST(ShadeHits, HostLightShadersReachPathTracingOnlyHits) {
    for (const bool onlyPathTracing : {false, true}) {
        GiScene s;
        s.addSquare(4.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK));
        s.prepare();
        FixedHostLight light;
        // An empty list in its default mode excludes nothing, so the light reaches the wall.
        s.lighting.hostLights.push(HostLightEntry{&light, ExcludeSet(ExcludedNodes{})});
        ShadeContext c = s.cameraRay(Pos(0.3f, 0.2f, 5, 1), Dir(0, 0, -1));
        // The flag bypasses the GI solvers. Both passes expect the same numbers, so the host light
        // may be neither lost nor counted twice.
        if (onlyPathTracing) c.pathFlags |= 1 << ShadeContext::PATH_TRACE_ONLY_BIT;
        const ShadeResult r = s.trace(c);
        const char* name = onlyPathTracing ? "path tracing only" : "GI solvers";
        expectColour(r.direct.diffuse, WideRGB(0.125f, 0.125f, 0.125f, 0.0f), 1e-6f, name);
        EXPECT_NEAR(r.shadow.r, 0.45f, 1e-6f) << name;
    }
}

} // namespace Nuvela::Testing
