/*
 * Compares the answers of environment lights with values worked out by hand: reflected radiance,
 * power, densities, emission positions. A test fills a setup, builds a light from it and draws
 * samples whose alpha is a density. Without the PortalMix flag that density is final; with it, the
 * sample must first go through pdfRay with the portal density along its direction, which
 * portalPdfAlong derives from the triangle alone. Building a light also writes the weights of its
 * portal triangles, so that helper gives useful numbers only afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "EnviroTestSupport.h"
#include "base/Exception.h"
#include "threads/Scheduler.h"
#include "scene/materials/maps/RaySwitcherMap.h"

using namespace Nuvela;
using namespace Nuvela::EnviroTest;

namespace {

using LightPtr = std::unique_ptr<Abstract::EnviroLight>;

// Picks the sampler by number without consulting ENVIRO_SOLVER; createEnviroLight is tested
// separately. Here -1 means uniform, and any number other than -1, 0 and 1 ends in the compensated
// sampler.
LightPtr makeLight(int solver, const EnviroLightSetup& setup) {
    switch (solver) {
    case -1: return LightPtr(new EnviroLight<UniformSampler>(setup));
    case 0: return LightPtr(new EnviroLight<FastSampler>(setup));
    case 1: return LightPtr(new EnviroLight<PreciseSampler>(setup));
    default: return LightPtr(new EnviroLight<FastCompensatedSampler>(setup));
    }
}

// A large portal above the origin, in the plane z = 1.
PortalTriangle overheadPortal() {
    PortalTriangle t;
    t.corner0 = Pos(-3.0f, -3.0f, 1.0f);
    t.edge1 = Dir(8.0f, 0.0f, 0.0f);
    t.edge2 = Dir(0.0f, 8.0f, 0.0f);
    t.unitNormal = Dir(0.0f, 0.0f, 1.0f);
    // The edges span an 8 x 8 square and the triangle is half of it, area 32, hence 2 / 64.
    t.reciprocalArea = 2.0f / 64.0f;
    t.weight = 0.0f;
    return t;
}

// What a shadow ray from p towards the environment along d measures crossing the portal.
float portalPdfAlong(const PortalTriangle& t, const Pos& p, const Dir& d) {
    // d must have unit length, so that the plane parameter below is a true distance. This test
    // also keeps d.z = 0 out of the division.
    if (d.z <= 0.0f) return 0.0f;
    const float distance = (t.corner0.z - p.z) / d.z;
    const Pos hit = p + d * distance;
    // Dividing by a single component of each edge works only because edge1 runs along x and edge2
    // along y. Straight up from the origin, the overhead portal gives a = b = 3 / 8, and the sum
    // 0.75 is inside.
    const float a = (hit.x - t.corner0.x) / t.edge1.x;
    const float b = (hit.y - t.corner0.y) / t.edge2.y;
    if (a < 0.0f || b < 0.0f || a + b > 1.0f) return 0.0f;
    // Turns a density per area into one per solid angle; the cosine is d.z because the portals
    // face along z. Straight up from the origin through the overhead portal at weight 1 this is 1
    // / 32.
    return distance * distance / std::fabs(d.z) * t.reciprocalArea * t.weight;
}

struct FurnaceCase {
    const char* name;
    int solver;
    bool mapped;
    bool portal;
};

// A convex Lambert surface of albedo rho under a constant environment reflects rho L: the
// estimate of (rho / pi) times the cosine-weighted integral of the light samples.
TEST(EnviroLight, LambertUnderConstantEnvironmentReflectsAlbedoTimesRadiance) {
    const FurnaceCase cases[] = {
        {"uniform", -1, false, false}, {"uniform with portal", -1, false, true}, {"fast", 0, true, false},
        {"precise", 1, true, false},   {"compensated", 2, true, false},        {"fast with portal", 0, true, true},
    };
    const Rgb colour(0.8f, 0.6f, 0.4f);
    const float rho = 0.6f;
    for (const FurnaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnviroSettings settings;
        auto map = CellMap::constant(colour);
        PortalTriangle portal = overheadPortal();
        PortalTriangle* portals[] = {&portal};
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.environment = c.mapped ? ColorOrMap(Rgb::BLACK, map.get()) : ColorOrMap(colour);
        setup.portals = c.portal ? portals : nullptr;
        setup.portalCount = c.portal ? 1 : 0;
        LightPtr light = makeLight(c.solver, setup);
        if (c.portal) {
            EXPECT_FLOAT_EQ(portal.weight, 1.0f);
        }

        const Pos p(0.2f, -0.1f, 0.0f);
        const Dir n(0.0f, 0.0f, 1.0f);
        const int count = 40000;
        Samples s = drawSamples(*light, p, n, count, 77);
        LightSampleBatch batch{};
        batch.position = p;
        batch.time = 0.5f;
        WideRGB sum = WideRGB::BLACK;
        int mixed = 0;
        for (int i = 0; i < count; ++i) {
            const Dir w = travel(s, i, p);
            float pdf = s.radiance[i].a;
            // This direction came from the sampler, not from the portal branch, but the portal
            // could have produced it too. Its density has to include that chance or the sum is
            // biased. w travels towards p, hence -w for the portal.
            if (s.flags[i] & PortalMix) {
                ++mixed;
                pdf = light->pdfRay(batch, w, pdf, portalPdfAlong(portal, p, -w));
            }
            // w arrives at the surface, so the sign flips. Samples from below add 0 but still
            // count in the divisor, as the densities cover the whole sphere.
            const float cosine = std::max(0.0f, -dot(w, n));
            if (cosine > 0.0f) sum += s.radiance[i] * (cosine / pdf);
        }
        const WideRGB reflected = sum * (rho / PI / static_cast<float>(count));
        const WideRGB expected = ColorOrMap::toWide(colour) * rho;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(reflected[k], expected[k], 0.03f * expected[k]) << "channel " << k;
        if (c.portal) {
            // Three quarters of the samples take the portal branch, which leaves about 10000 of
            // 40000 flagged.
            EXPECT_NEAR(mixed, 0.25 * count, 0.02 * count);
        } else {
            EXPECT_EQ(mixed, 0);
        }
    }
}

// Scene bounds and the radius expected from them: half the diagonal times 1.05, or 1 for inverted
// bounds. The box from x = 2 to x = 4 has half-diagonal 1, so 1.05.
struct SphereCase {
    Pos lo, hi;
    float radius;
};

TEST(EnviroLight, PowerAndEstimatesOfAUniformEnvironment) {
    const SphereCase spheres[] = {
        {Pos(1.0f, 1.0f, 1.0f), Pos(-1.0f, -1.0f, -1.0f), 1.0f}, // empty scene
        {Pos(-1.0f, -1.0f, -1.0f), Pos(1.0f, 1.0f, 1.0f), std::sqrt(3.0f) * 1.05f},
        {Pos(2.0f, 0.0f, 0.0f), Pos(4.0f, 0.0f, 0.0f), 1.05f},
    };
    const Rgb colour(0.5f, 1.0f, 1.5f);
    const float L = (ColorOrMap::toWide(colour).r + ColorOrMap::toWide(colour).g + ColorOrMap::toWide(colour).b) / 3;
    for (const SphereCase& c : spheres) {
        EnviroSettings settings;
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.sceneMin = c.lo;
        setup.sceneMax = c.hi;
        setup.environment = ColorOrMap(colour);
        EnviroLight<UniformSampler> light(setup);
        EXPECT_NEAR(light.radius, c.radius, 1e-5f);
        // Power is the radiance over all directions, 4 pi L, times the area pi R^2 of the disc
        // that light paths start on. The choice weight leaves the disc out, and the estimate does
        // not depend on the point.
        EXPECT_NEAR(light.getPower(), 4.0f * PI * PI * c.radius * c.radius * L, 1e-4f * light.getPower());
        EXPECT_NEAR(light.getChoiceWeight(), 4.0f * PI * L, 1e-5f);
        EXPECT_NEAR(light.estimateAt(0.3f, Pos(9.0f, 9.0f, 9.0f), Dir::UNIT_X), PI * L, 1e-5f);
        EXPECT_TRUE(light.isEnviro());
    }
}

// Passes only if the call throws an Exception with code 123 and exactly this text. Exceptions of
// other types are not caught here and reach the test framework.
void expectStop(const std::function<void()>& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 123);
        EXPECT_EQ(e.getMessage().toNarrow(), text);
    }
}

TEST(EnviroLight, CentreAndHitsAreRefused) {
    EnviroLightSetup setup;
    EnviroLight<UniformSampler> light(setup);
    Pos centre;
    WideRGB out;
    const Pos viewer = Pos::ZERO;
    // The whole text is compared, including the number in brackets, so a change to either message
    // must be repeated here.
    expectStop([&] { light.getCenter(centre); }, "STOP@NuvelaCore/scene/lights/EnviroLights(380)");
    expectStop([&] { light.evalHit(out, 0.5f, Pos::ZERO, &viewer); }, "STOP@NuvelaCore/scene/lights/EnviroLights(429)");
}

TEST(EnviroLight, CreationFollowsTheEnvironmentAndTheSolverSetting) {
    auto map = CellMap::varied();
    // The base of a switcher map decides: a plain base with a mapped reflection override still
    // gets the uniform sampler, while a mapped base gets the table sampler named by the setting.
    RaySwitcherMap plainBase{ColorOrMap(Rgb(0.5f, 0.5f, 0.5f))};
    plainBase.addOverride(ColorOrMap(Rgb::BLACK, map.get()), RAY_REFLECT);
    RaySwitcherMap mappedBase{ColorOrMap(Rgb::BLACK, map.get())};
    struct Case {
        ColorOrMap environment;
        int solver;
        bool (*is)(Abstract::EnviroLight*);
    };
    auto uniform = [](Abstract::EnviroLight* l) { return dynamic_cast<EnviroLight<UniformSampler>*>(l) != nullptr; };
    auto fast = [](Abstract::EnviroLight* l) { return dynamic_cast<EnviroLight<FastSampler>*>(l) != nullptr; };
    auto precise = [](Abstract::EnviroLight* l) { return dynamic_cast<EnviroLight<PreciseSampler>*>(l) != nullptr; };
    auto compensated = [](Abstract::EnviroLight* l) {
        return dynamic_cast<EnviroLight<FastCompensatedSampler>*>(l) != nullptr;
    };
    const Case cases[] = {
        {ColorOrMap(Rgb(1.0f, 1.0f, 1.0f)), 1, uniform},
        {ColorOrMap(Rgb::BLACK, &plainBase), 0, uniform},
        {ColorOrMap(Rgb::BLACK, &mappedBase), 1, precise},
        {ColorOrMap(Rgb::BLACK, map.get()), 0, fast},
        {ColorOrMap(Rgb::BLACK, map.get()), 1, precise},
        {ColorOrMap(Rgb::BLACK, map.get()), 2, compensated},
    };
    for (const Case& c : cases) {
        EnviroSettings settings;
        settings.set(SettingId::ENVIRO_SOLVER, c.solver);
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.environment = c.environment;
        LightPtr light(createEnviroLight(setup));
        EXPECT_TRUE(c.is(light.get())) << "solver " << c.solver;
    }
    EnviroSettings settings;
    settings.set(SettingId::ENVIRO_SOLVER, 3);
    EnviroLightSetup setup;
    setup.settings = &settings;
    setup.environment = ColorOrMap(Rgb::BLACK, map.get());
    expectStop([&] { LightPtr light(createEnviroLight(setup)); }, "STOP@NuvelaCore\\core\\ComponentsFactory(192)");
}

// Light paths start on the disc of radius R across the bounding sphere, uniformly, with the
// direction's density as pdfDirect.
TEST(EnviroLight, EmissionStartsOnTheDiscFacingTheDirection) {
    auto map = CellMap::varied();
    for (int solver = -1; solver <= 2; ++solver) {
        SCOPED_TRACE(solver);
        EnviroSettings settings;
        EnviroLightSetup setup;
        setup.settings = &settings;
        setup.sceneMin = Pos(-1.0f, 0.0f, 2.0f);
        setup.sceneMax = Pos(3.0f, 2.0f, 4.0f);
        setup.environment = solver < 0 ? ColorOrMap(Rgb(1.0f, 1.0f, 1.0f)) : ColorOrMap(Rgb::BLACK, map.get());
        LightPtr light = makeLight(solver, setup);
        // Centre and radius are read through EnviroLightBase. The cast is unchecked and holds
        // because makeLight builds nothing but EnviroLight types, which derive from it.
        const auto& base = static_cast<const EnviroLightBase&>(*light);
        const float R = base.radius;
        MultiplyWithCarryRandom rng(5);
        int inner = 0;
        const int count = 20000;
        for (int i = 0; i < count; ++i) {
            const Vector2 a(floatFromBits(rng.next()), floatFromBits(rng.next()));
            const Vector2 b(floatFromBits(rng.next()), floatFromBits(rng.next()));
            EmissionSample e;
            light->emit(0.5f, a, b, e);
            const Dir w = e.direction;
            ASSERT_NEAR(w.length(), 1.0f, 1e-5f);
            // The disc's middle lies one radius upstream of the scene centre, so a path along w
            // runs into the bounding sphere. The offset must be perpendicular to w and at most R
            // long.
            const Dir offset = e.position - (base.center - w * R);
            ASSERT_NEAR(dot(offset, w), 0.0f, 1e-4f * R);
            ASSERT_LE(offset.length(), R * 1.0001f);
            // The inner disc with squared radius R^2 / 2 has half the area, so uniform positions
            // put 10000 of 20000 there. Positions uniform in radius would put about 71 percent
            // there and fail.
            if (offset.lengthSquared() < 0.5f * R * R) ++inner;
            EXPECT_FLOAT_EQ(e.pdfEmit, 1.0f / (PI * R * R));
            EXPECT_EQ(e.pdfDirect, e.radiance.a);
            EXPECT_TRUE(std::isnan(e.normal.x));
            WideRGB out;
            float pdfDirect, pdfEmit;
            light->evalEmission(out, 0.5f, Ray{e.position, w}, pdfDirect, pdfEmit);
            EXPECT_EQ(pdfDirect, out.a);
            EXPECT_FLOAT_EQ(pdfEmit, 1.0f / (PI * R * R));
            // Solver 2 is exempt from this comparison alone; its evaluated density must still
            // equal out.a above.
            if (solver != 2) {
                EXPECT_NEAR(pdfDirect, e.pdfDirect, 1e-5f * e.pdfDirect);
            }
        }
        EXPECT_NEAR(inner, count / 2, 0.02 * count);
    }
}

TEST(EnviroLight, PortalDensitiesMixIntoRaysAndReweighting) {
    auto map = CellMap::varied();
    EnviroSettings settings;
    PortalTriangle portal = overheadPortal();
    PortalTriangle* portals[] = {&portal};
    EnviroLightSetup setup;
    setup.settings = &settings;
    setup.environment = ColorOrMap(Rgb::BLACK, map.get());
    setup.portals = portals;
    setup.portalCount = 1;
    EnviroLight<PreciseSampler> light(setup);
    ASSERT_FLOAT_EQ(light.portalFraction, 0.75f);

    // The last argument of evalRay is the portal density along the ray. plain.a already holds the
    // sampler's density times 0.25, so a portal density of 0.4 adds 0.75 x 0.4 = 0.3, and the
    // colour must stay the same.
    const Dir w = cellCenter(2);
    WideRGB plain;
    light.evalRay(plain, 0.5f, Ray{Pos::ZERO, w}, 0.0f);
    WideRGB mixed;
    light.evalRay(mixed, 0.5f, Ray{Pos::ZERO, w}, 0.4f);
    EXPECT_NEAR(mixed.a, plain.a + 0.75f * 0.4f, 1e-6f);
    EXPECT_EQ(mixed.r, plain.r);

    LightSampleBatch batch{};
    batch.position = Pos::ZERO;
    batch.time = 0.5f;
    // Undoes the factor 0.25 to get the sampler's own density g. pdfRay scales the incoming
    // density 2 by the ratio of mixture to g: for g = 1 that would be (0.25 + 0.3) x 2 = 1.1.
    const float g = plain.a / 0.25f;
    EXPECT_NEAR(light.pdfRay(batch, w, 2.0f, 0.4f), (0.25f * g + 0.75f * 0.4f) * 2.0f / g, 1e-5f);
    // A direction the sampler never draws (a black cell) gives the sample no weight.
    EXPECT_EQ(light.pdfRay(batch, cellCenter(5), 2.0f, 0.4f), 100000.0f);

    // Portal-branch samples head through the portal and are final; the others await pdfRay.
    const Pos p(0.0f, 0.0f, 0.0f);
    Samples s = drawSamples(light, p, Dir::UNIT_Z, 2000, 3);
    for (int i = 0; i < s.size(); ++i) {
        const Dir towards = -travel(s, i, p);
        EXPECT_NEAR(distance(s.position[i], p), 2.0f * light.radius, 1e-3f);
        if (!(s.flags[i] & PortalMix)) {
            const float portalPdf = portalPdfAlong(portal, p, towards);
            ASSERT_GT(portalPdf, 0.0f);
            WideRGB own;
            light.evalRay(own, 0.5f, Ray{p, -towards}, 0.0f);
            // With portal density 0, evalRay gives just the sampler's quarter share. The sample's
            // alpha adds the portal share to it, so it cannot be smaller except by rounding.
            EXPECT_GT(s.radiance[i].a, own.a * 0.999f);
            EXPECT_TRUE(std::isfinite(s.radiance[i].a));
        }
    }
}

// Portals so small and far that the unit vectors to their corners coincide are sampled over
// their own surfaces: every portal-branch sample crosses one of them, carrying the mixture of the
// sampler's density and the density that the shadow ray measures crossing that portal.
TEST(EnviroLight, FarPortalSamplesCarryTheDensityTheShadowRayMeasures) {
    EnviroSettings settings;
    auto farPortal = [](float x, float size) {
        PortalTriangle t;
        t.corner0 = Pos(x, -0.005f, 100.0f);
        t.edge1 = Dir(size, 0.0f, 0.0f);
        t.edge2 = Dir(0.0f, size, 0.0f);
        t.unitNormal = Dir(0.0f, 0.0f, 1.0f);
        t.reciprocalArea = 2.0f / (size * size);
        t.weight = 0.0f;
        return t;
    };
    // Areas 1 : 4, so the second is chosen four times as often.
    PortalTriangle small = farPortal(-1.0f, 0.005f), large = farPortal(1.0f, 0.01f);
    PortalTriangle* portals[] = {&small, &large};
    EnviroLightSetup setup;
    setup.settings = &settings;
    setup.environment = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f), nullptr);
    setup.portals = portals;
    setup.portalCount = 2;
    EnviroLight<UniformSampler> light(setup);
    EXPECT_NEAR(small.weight, 0.2f, 1e-6f);
    EXPECT_NEAR(large.weight, 0.8f, 1e-6f);

    const Pos p = Pos::ZERO;
    const Samples s = drawSamples(light, p, Dir::UNIT_Z, 4000, 5);
    int crossed[2] = {0, 0};
    for (int i = 0; i < s.size(); ++i) {
        if (s.flags[i] & PortalMix) continue;
        const Dir towards = -travel(s, i, p);
        const float viaSmall = portalPdfAlong(small, p, towards), viaLarge = portalPdfAlong(large, p, towards);
        // The portals lie about 2 units apart, so a ray can cross one at most; crossing neither
        // means that the sample missed its portal.
        ASSERT_TRUE((viaSmall > 0.0f) != (viaLarge > 0.0f)) << i;
        ++crossed[viaLarge > 0.0f];
        // The portal terms already contain the weights 0.2 and 0.8. Weight times reciprocal area
        // is 16000 for both, so at distance 100 either gives about 1.6e8 per steradian, against
        // 0.02 from the uniform share.
        const float expected = 0.25f * INV_FOUR_PI + 0.75f * (viaSmall + viaLarge);
        EXPECT_NEAR(s.radiance[i].a, expected, 1e-4f * expected) << i;
    }
    EXPECT_NEAR(crossed[0] + crossed[1], 3000, 150);
    EXPECT_NEAR(crossed[1] / double(crossed[0] + crossed[1]), 0.8, 0.03);
}

// The scheduler's workers fill the same table as the preparing thread alone.
TEST(EnviroLight, TableFilledOnWorkersMatchesSerialFill) {
    auto map = CellMap::varied();
    EnviroSettings settings;
    settings.set(SettingId::LIGHTS_ENV_RESOLUTION, 60);
    Scheduler scheduler(3);
    EnviroLightSetup setup;
    setup.settings = &settings;
    setup.environment = ColorOrMap(Rgb::BLACK, map.get());
    EnviroLight<FastCompensatedSampler> serial(setup);
    setup.scheduler = &scheduler;
    EnviroLight<FastCompensatedSampler> parallel(setup);
    ASSERT_EQ(serial.sampler.table.size(), parallel.sampler.table.size());
    ASSERT_EQ(serial.sampler.table.size(), 84 * 42);
    // Equality, not nearness: no entry, nor the mean below, may depend on the order in which
    // workers finish.
    for (int t = 0; t < serial.sampler.table.size(); ++t) ASSERT_EQ(serial.sampler.table[t].r, parallel.sampler.table[t].r);
    EXPECT_EQ(serial.meanLuminance, parallel.meanLuminance);
    EXPECT_EQ(serial.table.size(), 0);
}

} // namespace
