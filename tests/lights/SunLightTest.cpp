/*
 * Verifies the sun as a distant disc light, either of one colour or painted by a texture: its
 * solid angle, choice weight, sampling density, irradiance, visibility flags and behaviour at the
 * zenith. Each test fills a Sun, turns it into a light directly from a sampler type or through
 * makeSun, and then compares drawSamples with evalRay or a formula. Directions passed to evalRay
 * are those in which light travels, so they point from the sun to the receiver, opposite to
 * sun.direction. The alpha of a radiance holds the density per solid angle. A texture has to be
 * painted before the light is built from the sun.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "EnviroTestSupport.h"
#include "shaders/SkyShader.h"
#include "scene/Sun.h"
#include "scene/lights/SunLights.h"

using namespace Nuvela;
using namespace Nuvela::EnviroTest;

namespace {

using LightPtr = std::unique_ptr<EnviroLightBase>;

// Unit vector towards the sun, z up: elevation 30 and azimuth 0 give (0.866, 0, 0.5). Light
// travels along its negative.
Dir sunAt(float elevationDegrees, float azimuthDegrees) {
    const float e = elevationDegrees * DEG_TO_RAD, a = azimuthDegrees * DEG_TO_RAD;
    return Dir(std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e));
}

// A W x H sun picture: the inscribed disc with luminance varying by texel, black outside.
void paintDisc(Sun& sun, int w, int h, bool varied) {
    sun.texture.setSize(w, h);
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j) {
            // Texel centres mapped to -1..1. In an 8 x 8 picture texel (0, 0) sits at (-0.875,
            // -0.875), outside the unit circle, and stays black.
            const float x = (i + 0.5f) / w * 2.0f - 1.0f, y = (j + 0.5f) / h * 2.0f - 1.0f;
            // The varied pattern steps through 1, 1.8, 2.6 and 3.4, so neighbouring texels differ
            // clearly in how often they should be drawn.
            const float v = varied ? 1.0f + 0.8f * static_cast<float>((i * 3 + j * 5) % 4) : 1.0f;
            sun.texture(i, j) = x * x + y * y <= 1.0f ? Rgb(v, 0.9f * v, 0.8f * v) : Rgb::BLACK;
        }
}

// The setup stores a pointer, so the sun has to outlive it.
EnviroLightSetup sunSetup(const Sun& sun) {
    EnviroLightSetup setup;
    setup.sun = &sun;
    return setup;
}

// Copies the caller's setup, puts in the sun and takes over ownership of the created light. The
// downcast is unchecked: it relies on createSunLight returning an EnviroLightBase.
LightPtr makeSun(const Sun& sun, const EnviroLightSetup& base) {
    EnviroLightSetup setup = base;
    setup.sun = &sun;
    return LightPtr(static_cast<EnviroLightBase*>(createSunLight(setup).release()));
}

TEST(SunLight, SolidAngleOfTheDisc) {
    struct Case {
        float multiplier;
        double solidAngle;
    };
    // The solid angle grows with the square of the size for such a small disc: doubling the
    // multiplier gives four times 6.2228e-5, halving it a quarter.
    const Case cases[] = {{1.0f, 6.2228e-5}, {2.0f, 2.48910e-4}, {0.5f, 1.55569e-5}};
    for (const Case& c : cases) {
        Sun sun;
        sun.on = true;
        sun.color = Rgb(2.0f, 2.0f, 2.0f);
        sun.sizeMultiplier = c.multiplier;
        EnviroLight<SunSampler> light(sunSetup(sun));
        EXPECT_NEAR(light.sampler.disc.solidAngle, c.solidAngle, 2e-4 * c.solidAngle) << c.multiplier;
        const float L = light.sampler.colour.average();
        // The weight for choosing this light is radiance times solid angle, so a larger sun of the
        // same colour is picked more often.
        EXPECT_NEAR(light.getChoiceWeight(), L * light.sampler.disc.solidAngle, 1e-6f * L);
        EXPECT_EQ(light.sampler.colour.a, 1.0f);
    }
}

// Irradiance on a horizontal plane: L x solid angle x sin(elevation), for the plain disc and a
// uniformly white picture of it.
TEST(SunLight, IrradianceOnAPlaneFollowsTheElevation) {
    // Low elevations test the cosine term hardest, while 89 degrees comes close to the pole of the
    // texture's layout.
    for (bool textured : {false, true}) {
        for (float elevation : {5.0f, 30.0f, 60.0f, 89.0f}) {
            SCOPED_TRACE(testing::Message() << "textured " << textured << " elevation " << elevation);
            Sun sun;
            sun.on = true;
            sun.textured = textured;
            sun.direction = sunAt(elevation, 130.0f);
            sun.color = Rgb(3.0f, 2.0f, 1.0f);
            if (textured) paintDisc(sun, 64, 64, false);
            EnviroLightSetup setup;
            LightPtr light = makeSun(sun, setup);
            const float omega = 2.0f * PI * (1.0f - std::cos(SUN_ANGULAR_RADIUS));
            const Pos p(1.0f, 2.0f, 0.0f);
            const Dir n = Dir::UNIT_Z;
            const int count = 4000;
            Samples s = drawSamples(*light, p, n, count, 21);
            WideRGB sum = WideRGB::BLACK;
            for (int i = 0; i < count; ++i) {
                const Dir w = travel(s, i, p);
                // The minus sign turns the travel direction into the one towards the sun. Dividing
                // by the density makes the mean an estimate of the irradiance.
                sum += s.radiance[i] * (std::max(0.0f, -dot(w, n)) / s.radiance[i].a);
            }
            const WideRGB e = sum / static_cast<float>(count);
            // The picture replaces sun.color instead of being multiplied by it: the textured case
            // expects the painted (1, 0.9, 0.8) although the colour is (3, 2, 1).
            const WideRGB L = ColorOrMap::toWide(textured ? Rgb(1.0f, 0.9f, 0.8f) : sun.color);
            const float sine = std::sin(elevation * DEG_TO_RAD);
            // At 30 degrees the sine is 0.5, so the red channel of the plain sun should give 1.5 *
            // omega. The textured sun gets a wider margin because its disc is approximated by
            // texels.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], L[k] * omega * sine, (textured ? 0.02f : 0.003f) * L[k] * omega * sine);
        }
    }
}

// The cone is drawn uniformly: equal counts over cells of equal solid angle, density 1 / solid angle.
// Every drawn direction also evaluates as inside the disc: with the default size the float
// cosine near 1 used to put one sample in two hundred on the rim, outside.
TEST(SunLight, ConeSamplesFollowTheirDensity) {
    for (float multiplier : {1.0f, 3.0f}) {
        SCOPED_TRACE(multiplier);
        Sun sun;
        sun.on = true;
        sun.color = Rgb(1.0f, 1.0f, 1.0f);
        sun.direction = sunAt(35.0f, 250.0f);
        sun.sizeMultiplier = multiplier;
        EnviroLight<SunSampler> light(sunSetup(sun));
        const SunDisc& disc = light.sampler.disc;
        const int rings = 8, sectors = 8, count = 64000;
        Samples s = drawSamples(light, Pos::ZERO, Dir::UNIT_Z, count, 99);
        std::vector<double> observed(rings * sectors, 0.0), expected(rings * sectors, 0.0);
        for (int i = 0; i < count; ++i) {
            const Dir w = travel(s, i, Pos::ZERO);
            WideRGB at;
            light.evalRay(at, 0.5f, Ray{Pos::ZERO, w}, 0.0f);
            // Fails both when the densities differ and when a drawn direction evaluates as
            // outside, since the density there is zero.
            ASSERT_NEAR(at.a, s.radiance[i].a, 1e-3f * at.a);
            // 1 - cos from the sine, which float keeps precise near the axis.
            const Dir c = cross(disc.axis, w);
            const double sin2 = double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z;
            // sin^2 / (1 + cos) equals 1 - cos. Subtracting directly would be too coarse: floats
            // just below 1 are 6e-8 apart, and at multiplier 1 the whole disc spans about 1e-5,
            // some 166 steps. The result t is uniform over 0..1 for a uniform cone.
            const double t = sin2 / (1.0 + dot(disc.axis, w)) / disc.oneMinusCos;
            double phi = std::atan2(dot(w, light.sampler.t2), dot(w, light.sampler.t1));
            // atan2 returns -pi..pi; the shift makes the sector index non-negative.
            if (phi < 0.0) phi += 2.0 * PI;
            // A sample on the rim has t = 1, which would give ring 8, one past the end.
            const int ring = std::min(static_cast<int>(t * rings), rings - 1);
            const int sector = std::min(static_cast<int>(phi / (2.0 * PI) * sectors), sectors - 1);
            observed[static_cast<std::size_t>(ring * sectors + sector)] += 1.0;
        }
        // Density times cell size reduces to an equal share: 64000 / 64 = 1000 samples for each
        // cell.
        for (double& e : expected) e = count * (1.0 / disc.solidAngle) * (disc.solidAngle / (rings * sectors));
        const ChiSquare chi = chiSquareTest(observed, expected);
        EXPECT_LT(chi.statistic, chi.limit) << chi;
    }
}

// The textured sun draws texels in proportion to luminance, and its density integrates to one
// over the disc.
TEST(SunLight, TexturedSamplesFollowTheirDensity) {
    const int W = 16, H = 16;
    Sun sun;
    sun.on = true;
    sun.textured = true;
    sun.direction = sunAt(40.0f, 20.0f);
    // The enlarged disc spreads the 16 x 16 texels over larger angles, which float directions
    // resolve better.
    sun.sizeMultiplier = 4.0f;
    paintDisc(sun, W, H, true);
    EnviroLight<TexturedSunSampler> light(sunSetup(sun));
    const TexturedSunSampler& t = light.sampler;
    const float r = t.disc.angularRadius;

    // Texel (i, j) stands for the region around its corner direction.
    auto texelOf = [&](const Dir& w, int& i, int& j) {
        const float theta = std::acos(-w.z);
        float phi = std::atan2(-w.y, -w.x);
        if (phi < 0.0f) phi += TWO_PI;
        // The layout is linear in azimuth and polar angle around the sun, with the azimuth step
        // widened by 1 / sunSine. Adding 0.5 before the floor rounds to the nearest corner: the
        // sun's own axis gives 1 * 0.5 * 16 + 0.5 = 8.5, hence texel 8.
        i = static_cast<int>(std::floor(((phi - t.sunPhi) * t.sunSine / r + 1.0f) * 0.5f * W + 0.5f));
        j = static_cast<int>(std::floor(((theta - t.sunTheta) / r + 1.0f) * 0.5f * H + 0.5f));
    };
    // Travel direction through the middle of a layout cell; for i = 0 the azimuth offset is
    // -0.9375 r / sunSine.
    auto centre = [&](int i, int j) {
        const float phi = t.sunPhi + r * (2.0f * (i + 0.5f) / W - 1.0f) / t.sunSine;
        const float theta = t.sunTheta + r * (2.0f * (j + 0.5f) / H - 1.0f);
        return -Dir(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    };

    double lumTotal = 0.0;
    std::vector<double> lum(W * H);
    // Fills lum and sums it in one pass. Its flat index matches i * H + j, the order used for all
    // the tables below.
    for (int k = 0; k < W * H; ++k) lumTotal += lum[static_cast<std::size_t>(k)] = t.texels[k].average();
    const int count = 100000;
    Samples s = drawSamples(light, Pos::ZERO, Dir::UNIT_Z, count, 31);
    std::vector<double> observed(W * H, 0.0), expected(W * H, 0.0);
    for (int n = 0; n < count; ++n) {
        int i, j;
        texelOf(travel(s, n, Pos::ZERO), i, j);
        // Protects the table accesses below from an index outside the picture.
        ASSERT_TRUE(i >= 0 && i < W && j >= 0 && j < H) << i << " " << j;
        observed[static_cast<std::size_t>(i * H + j)] += 1.0;
        // A texel's density is its luminance relative to discLuminance, over the solid angle: one
        // twice as bright as discLuminance has density 2 / solidAngle.
        ASSERT_NEAR(s.radiance[n].a, lum[static_cast<std::size_t>(i * H + j)] / (t.discLuminance * t.disc.solidAngle),
                    1e-3f * s.radiance[n].a);
    }
    double integral = 0.0;
    for (int i = 0; i < W; ++i)
        for (int j = 0; j < H; ++j) {
            // Black texels have an expected count of zero, so they should receive no samples.
            expected[static_cast<std::size_t>(i * H + j)] = count * lum[static_cast<std::size_t>(i * H + j)] / lumTotal;
            WideRGB at;
            const Dir c = centre(i, j);
            light.evalRay(at, 0.5f, Ray{Pos::ZERO, c}, 0.0f);
            // Cells whose middle lies outside the disc return zero density and are left out of the
            // comparison.
            if (at.a > 0.0f) {
                EXPECT_NEAR(at.a, lum[static_cast<std::size_t>(i * H + j)] / (t.discLuminance * t.disc.solidAngle),
                            1e-3f * at.a);
            }
            const float theta = std::acos(-c.z);
            // Solid angle of a cell is sin(theta) dtheta dphi, with dtheta = 2r / H and dphi = 2r
            // / (W * sunSine). Near the sun the two sines cancel, so each cell is nearly a square
            // of side 2r / 16.
            integral += at.a * std::sin(theta) * (2.0f * r / H) * (2.0f * r / (W * t.sunSine));
        }
    // Texels straddling the rim are cut by the disc test, the rest integrates to one.
    EXPECT_NEAR(integral, 1.0, 0.06);
    const ChiSquare chi = chiSquareTest(observed, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
}

TEST(SunLight, VisibilityFlagsAndNoPortals) {
    struct Case {
        bool refl, refr;
        std::uint8_t flags;
    };
    const Case cases[] = {{true, true, 0}, {false, true, NoReflect}, {true, false, NoRefract},
                          {false, false, NoReflect | NoRefract}};
    // A portal is offered on purpose, to show that a sun light takes no share of its samples
    // through it.
    PortalTriangle portal{Pos(-1.0f, -1.0f, 2.0f), Dir(2.0f, 0.0f, 0.0f), Dir(0.0f, 2.0f, 0.0f), Dir::UNIT_Z, 1.0f, 0.0f};
    PortalTriangle* portals[] = {&portal};
    for (const Case& c : cases) {
        for (bool textured : {false, true}) {
            Sun sun;
            sun.on = true;
            sun.textured = textured;
            sun.color = Rgb(1.0f, 1.0f, 1.0f);
            sun.visibleRefl = c.refl;
            sun.visibleRefr = c.refr;
            if (textured) paintDisc(sun, 8, 8, false);
            // Node 42 is excluded from this light; 7 stands for a node that is not on the list.
            sun.excluded.nodes.push(42);
            EnviroSettings settings;
            EnviroLightSetup setup;
            setup.settings = &settings;
            setup.portals = portals;
            setup.portalCount = 1;
            LightPtr light = makeSun(sun, setup);
            EXPECT_EQ(light->portalFraction, 0.0f);
            EXPECT_EQ(light->rayFlags, c.flags);
            EXPECT_TRUE(light->rejects(42));
            EXPECT_FALSE(light->rejects(7));
            Samples s = drawSamples(*light, Pos::ZERO, Dir::UNIT_Z, 64, 1);
            // The flags must reach each sample, not just the light, because shading reads them
            // from the batch.
            for (int i = 0; i < s.size(); ++i) ASSERT_EQ(s.flags[i], c.flags);
        }
    }
}

TEST(SunLight, OutsideTheDiscIsBlackWithNoDensity) {
    for (bool textured : {false, true}) {
        Sun sun;
        sun.on = true;
        sun.textured = textured;
        sun.color = Rgb(1.0f, 1.0f, 1.0f);
        sun.direction = sunAt(50.0f, 10.0f);
        if (textured) paintDisc(sun, 8, 8, false);
        EnviroLightSetup setup;
        LightPtr light = makeSun(sun, setup);
        // Two degrees of azimuth at elevation 50 are about 1.29 degrees on the sky, well past the
        // 0.255 degree radius that multiplier 1 gives.
        const Dir away = -sunAt(50.0f, 12.0f);
        WideRGB out;
        light->evalRay(out, 0.5f, Ray{Pos::ZERO, away}, 0.0f);
        EXPECT_TRUE(out.isBlack());
        EXPECT_EQ(out.a, 0.0f);
        LightSampleBatch batch{};
        // A miss returns the large constant 100000, whereas a hit below hands back the third
        // argument, 3, unchanged.
        EXPECT_EQ(light->pdfRay(batch, away, 3.0f, 0.0f), 100000.0f);
        light->evalRay(out, 0.5f, Ray{Pos::ZERO, -sun.direction}, 0.0f);
        EXPECT_GT(out.a, 0.0f);
        EXPECT_EQ(light->pdfRay(batch, -sun.direction, 3.0f, 0.0f), 3.0f);
    }
}

// An all-black picture gives the light a choice weight of zero, and evaluating it must still
// return a finite density although the luminance it normalises by is zero.
TEST(SunLight, BlackPictureIsNeverChosen) {
    Sun sun;
    sun.on = true;
    sun.textured = true;
    sun.texture.setSize(4, 4);
    sun.texture.fill(Rgb::BLACK);
    EnviroLight<TexturedSunSampler> light(sunSetup(sun));
    EXPECT_EQ(light.sampler.rects.rects.size(), 1);
    EXPECT_EQ(light.sampler.discLuminance, 0.0f);
    EXPECT_EQ(light.getChoiceWeight(), 0.0f);
    WideRGB out;
    light.evalRay(out, 0.5f, Ray{Pos::ZERO, -sun.direction}, 0.0f);
    EXPECT_TRUE(std::isfinite(out.a));
}

// A sun straight overhead: the plain disc builds its frame from +X; the textured one, whose
// layout has no azimuth there, stays finite (it used to divide by a zero sine).
TEST(SunLight, SunAtTheZenithStaysFinite) {
    for (bool textured : {false, true}) {
        Sun sun;
        sun.on = true;
        sun.textured = textured;
        sun.color = Rgb(1.0f, 1.0f, 1.0f);
        sun.direction = Dir(0.0f, 0.0f, 1.0f);
        if (textured) {
            SkyShader sky;
            sky.init(nullptr, &sun);
            sun.texture.setSize(32, 32);
            // The sky needs the sun from init and a texture already sized before it can paint; the
            // light is created afterwards from the finished picture.
            sky.evalSunTexture(sun.texture);
        }
        EnviroLightSetup setup;
        LightPtr light = makeSun(sun, setup);
        Samples s = drawSamples(*light, Pos::ZERO, Dir::UNIT_Z, 1024, 17);
        for (int i = 0; i < s.size(); ++i) {
            const Dir w = travel(s, i, Pos::ZERO);
            ASSERT_TRUE(w.isFinite());
            ASSERT_TRUE(s.radiance[i].isFinite());
            ASSERT_TRUE(std::isfinite(s.radiance[i].a));
            // Keeps samples within about 0.8 degrees of straight down, so a direction that is
            // finite but wrong is caught too.
            ASSERT_LT(w.z, -0.9999f);
            WideRGB out;
            light->evalRay(out, 0.5f, Ray{Pos::ZERO, w}, 0.0f);
            ASSERT_TRUE(out.isFinite());
            ASSERT_TRUE(std::isfinite(out.a));
        }
        WideRGB out;
        // The exact axis is the hardest direction, since its azimuth is undefined.
        light->evalRay(out, 0.5f, Ray{Pos::ZERO, Dir(0.0f, 0.0f, -1.0f)}, 0.0f);
        EXPECT_TRUE(out.isFinite());
        EXPECT_TRUE(std::isfinite(out.a));
        EmissionSample e;
        light->emit(0.5f, Vector2(0.3f, 0.7f), Vector2(0.1f, 0.9f), e);
        EXPECT_TRUE(e.position.isFinite());
        EXPECT_TRUE(e.direction.isFinite());
        if (!textured) {
            // The cast is valid for the untextured sun alone, whose light is built on SunSampler;
            // the textured one has no such frame to check.
            const auto& plain = static_cast<const EnviroLight<SunSampler>&>(*light);
            EXPECT_NEAR(dot(plain.sampler.t1, plain.sampler.t2), 0.0f, 1e-6f);
            EXPECT_NEAR(plain.sampler.t1.length(), 1.0f, 1e-6f);
        }
    }
}

} // namespace

namespace {

// A sun painted by the sky near the zenith, where the texture's layout folds its polar bands
// and spreads its azimuth steps over up to a whole turn: the light it gives a horizontal plane,
// drawn from the texture and seen by directions that hit the disc, is the plain sun's of the
// sky's mean sun colour (less the painted disc's 2 % narrower radius), as far from the zenith.
TEST(SunLight, ATexturedSunNearTheZenithKeepsThePlainSunsPower) {
    // 0.05 and 0.1 degrees are less than the disc's radius at multiplier 1, so the zenith lies
    // inside the disc without being its centre. 30 degrees is the ordinary case for comparison.
    for (double degrees : {0.0, 0.05, 0.1, 30.0}) {
        SCOPED_TRACE(testing::Message() << degrees << " degrees from the zenith");
        const float theta = static_cast<float>(degrees) * DEG_TO_RAD;
        Sun sun;
        sun.on = true;
        sun.textured = true;
        sun.direction = Dir(std::sin(theta) * std::cos(0.7f), std::sin(theta) * std::sin(0.7f), std::cos(theta));
        SkyShader sky;
        sky.init(nullptr, &sun);
        sun.texture.setSize(128, 128);
        sky.evalSunTexture(sun.texture);
        // A copy keeps direction and size equal, so the two lights differ just in how the radiance
        // is spread over the disc.
        Sun plain = sun;
        plain.textured = false;
        plain.color = sky.avgSunColor();
        EnviroLightSetup setup;
        const LightPtr textured = makeSun(sun, setup), reference = makeSun(plain, setup);
        const Pos p = Pos::ZERO;
        const Dir n = Dir::UNIT_Z;
        const int count = 100000;
        // Irradiance from the textured sun's own samples, and from uniform cone samples (the
        // plain sun's) weighed with the textured sun's radiance where they hit it.
        const Samples drawn = drawSamples(*textured, p, n, count, 5), cone = drawSamples(*reference, p, n, count, 7);
        double fromDrawn = 0.0, fromCone = 0.0, plainSun = 0.0;
        for (int i = 0; i < count; ++i) {
            const Dir w = travel(drawn, i, p);
            fromDrawn += drawn.radiance[i].average() * std::max(0.0f, -dot(w, n)) / drawn.radiance[i].a;
            const Dir c = travel(cone, i, p);
            WideRGB seen;
            textured->evalRay(seen, 0.5f, Ray{p, c}, 0.0f);
            // Cosine over the cone's density, shared by both sums below, so noise in the
            // directions largely cancels in their ratio.
            const float cosine = std::max(0.0f, -dot(c, n)) / cone.radiance[i].a;
            fromCone += seen.average() * cosine;
            plainSun += cone.radiance[i].average() * cosine;
        }
        // Agreement here means that the texture's sampling density matches the radiance seen by
        // independent directions; a fold counted twice would separate the two.
        EXPECT_NEAR(fromDrawn / fromCone, 1.0, 0.015);
        // A radius 2 % smaller leaves 0.98^2 = 0.96 of the area. The band of 0.935 to 1.005 holds
        // that with room for noise and texel edges.
        EXPECT_NEAR(fromDrawn / plainSun, 0.97, 0.035);
        EXPECT_NEAR(fromCone / plainSun, 0.97, 0.035);
    }
}

} // namespace
