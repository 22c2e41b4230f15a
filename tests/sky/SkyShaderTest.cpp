#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PrecompiledLibs/HosekSky/ArHosekSkyModel.h"
#include "base/Exception.h"
#include "colors/ColorSpaces.h"
#include "colors/ColorTransform.h"
#include "shaders/SkyShader.h"

namespace Nuvela {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

Dir fromAngles(float elevationDeg, float azimuthDeg) {
    double e = elevationDeg * M_PI / 180.0, a = azimuthDeg * M_PI / 180.0;
    return Dir(float(std::cos(e) * std::cos(a)), float(std::cos(e) * std::sin(a)), float(std::sin(e)));
}

// Flags of the sun record: on, visibleDirectly, visibleRefl, visibleRefr, separateSampling, textured.
Sun makeSun(const Dir& direction, bool on, bool separate, const Rgb& color = Rgb::BLACK, float size = 1.0f, bool textured = false) {
    Sun sun;
    sun.direction = direction;
    sun.color = color;
    sun.sizeMultiplier = size;
    sun.on = on;
    sun.separateSampling = separate;
    sun.textured = textured;
    return sun;
}

bool finite(const Rgb& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

void expectRgbNear(const Rgb& a, const Rgb& b, float relative, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], relative * std::fmax(std::fabs(b[k]), 1e-3f)) << what << " channel " << k;
}

TEST(SkyShader, ParameterDefaults) {
    SkyParams p;
    EXPECT_EQ(p.skyModel, 2);
    EXPECT_EQ(p.intensityMultiplier, 1.0f);
    EXPECT_EQ(p.horizonBlur, 0.1f);
    EXPECT_EQ(p.groundColor, Rgb(0.25f, 0.25f, 0.25f));
    EXPECT_TRUE(p.affectGround);
    EXPECT_EQ(p.turbidity, 2.5f);
    EXPECT_EQ(p.overcastAmount, 0.0f);
    EXPECT_EQ(p.horizonAmount, 1.0f);
    EXPECT_EQ(p.sorlafakeZenithColor, Rgb(16.0f / 255.0f, 59.0f / 255.0f, 132.0f / 255.0f));
    EXPECT_EQ(p.sorlafakeHorizonColor, Rgb(73.0f / 255.0f, 115.0f / 255.0f, 139.0f / 255.0f));
    EXPECT_EQ(p.sorlafakeSundiskAmount, 1.0f);
    EXPECT_EQ(p.sorlafakeSunsideAmount, 0.2f);
    EXPECT_EQ(p.sorlafakeSunbleedAmount, 1.0f);
    EXPECT_EQ(p.sorlafakeSunFalloff, 3.0f);
}

// A null sun is the default sun (off: no disc, no sun term in the ground); null parameters are
// the defaults.
TEST(SkyShader, NullInputsSelectDefaults) {
    SkyParams params;
    Sun defaultSun;
    SkyShader fromNulls, fromDefaults;
    fromNulls.init(nullptr, nullptr);
    fromDefaults.init(&params, &defaultSun);
    for (Dir d : {Dir::UNIT_Z, fromAngles(30.0f, 10.0f), fromAngles(0.0f, 100.0f), fromAngles(-60.0f, 0.0f)}) {
        Rgb a = fromNulls.evalSky(d), b = fromDefaults.evalSky(d);
        EXPECT_TRUE(finite(a));
        EXPECT_EQ(a, b);
    }
}

// Published Preetham zenith (1999) for turbidity T and solar zenith angle theta.
void preethamZenith(double T, double theta, double& x, double& y, double& Y) {
    double chi = (4.0 / 9.0 - T / 120.0) * (M_PI - 2.0 * theta);
    Y = (4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192;
    double t1 = theta, t2 = theta * theta, t3 = t2 * theta;
    x = T * T * (0.00166 * t3 - 0.00375 * t2 + 0.00209 * t1) + T * (-0.02903 * t3 + 0.06377 * t2 - 0.03202 * t1 + 0.00394) +
        (0.11693 * t3 - 0.21196 * t2 + 0.06052 * t1 + 0.25886);
    y = T * T * (0.00275 * t3 - 0.00610 * t2 + 0.00317 * t1) + T * (-0.04214 * t3 + 0.08970 * t2 - 0.04153 * t1 + 0.00516) +
        (0.15346 * t3 - 0.26756 * t2 + 0.06670 * t1 + 0.26688);
}

// Looking straight up, the Preetham sky is its zenith value whatever the horizon weight.
TEST(SkyShader, PreethamZenithValues) {
    for (float sunZenithDeg : {0.0f, 30.0f, 60.0f}) {
        double x, y, Y;
        preethamZenith(2.5, sunZenithDeg * M_PI / 180.0, x, y, Y);
        for (float horizonAmount : {0.0f, 0.3f, 1.0f}) {
            for (float blur : {0.1f, 1.0f}) {
                SkyParams params;
                params.skyModel = 0;
                params.turbidity = 2.5f;
                params.horizonAmount = horizonAmount;
                params.horizonBlur = blur;
                params.intensityMultiplier = 2.0f;
                Sun sun = makeSun(fromAngles(90.0f - sunZenithDeg, 40.0f), false, true);
                SkyShader shader;
                shader.init(&params, &sun);
                XYZ c = toXYZ(shader.evalSky(Dir::UNIT_Z)) / 2.0f;
                float sum = c.X + c.Y + c.Z;
                EXPECT_NEAR(c.Y, Y, 1e-4 * Y) << "sun zenith " << sunZenithDeg << " h " << horizonAmount;
                EXPECT_NEAR(c.X / sum, x, 1e-4) << "sun zenith " << sunZenithDeg << " h " << horizonAmount;
                EXPECT_NEAR(c.Y / sum, y, 1e-4) << "sun zenith " << sunZenithDeg << " h " << horizonAmount;
            }
        }
    }
}

SkyParams flatGroundParams(int model, const Rgb& ground, float blur) {
    SkyParams params;
    params.skyModel = model;
    params.affectGround = false;
    params.groundColor = ground;
    params.horizonBlur = blur;
    params.intensityMultiplier = 1.5f;
    return params;
}

// Without affectGround the ground is groundColor x intensity x 20 for every model and sun, and
// it is returned exactly from z = -horizonBlur down.
TEST(SkyShader, GroundBelowTheHorizonBand) {
    const Rgb ground(0.2f, 0.3f, 0.4f);
    const Rgb expected = ground * (1.5f * 20.0f);
    for (int model = 0; model < 3; ++model) {
        for (float blur : {0.1f, 0.25f}) {
            for (const Sun& sun : {makeSun(fromAngles(35.0f, 0.0f), true, false, Rgb(5e4f, 4e4f, 3e4f)), makeSun(Dir::UNIT_Z, false, true)}) {
                SkyParams params = flatGroundParams(model, ground, blur);
                SkyShader shader;
                shader.init(&params, &sun);
                for (float z : {-blur, -0.5f, -1.0f}) {
                    Rgb r = shader.evalSky(Dir(std::sqrt(1.0f - z * z), 0.0f, z));
                    EXPECT_EQ(r, expected) << "model " << model << " z " << z;
                }
                Rgb inside = shader.evalSky(Dir(std::sqrt(1.0f - 0.81f * blur * blur), 0.0f, -0.9f * blur));
                EXPECT_NE(inside, expected) << "model " << model;
            }
        }
    }
}

// Inside the band the result blends ground and sky by v = (z / horizonBlur + 1) / 2.
TEST(SkyShader, HorizonBandBlendsGroundAndSky) {
    const float blur = 0.1f;
    // Models 0 and 1 do not depend on the ground colour: the difference of two grounds shows v.
    for (int model : {0, 1}) {
        SkyParams a = flatGroundParams(model, Rgb(0.5f, 0.5f, 0.5f), blur);
        SkyParams b = flatGroundParams(model, Rgb(0.1f, 0.2f, 0.3f), blur);
        Sun sun = makeSun(fromAngles(40.0f, 60.0f), false, true);
        SkyShader sa, sb;
        sa.init(&a, &sun);
        sb.init(&b, &sun);
        Rgb groundDelta = (a.groundColor - b.groundColor) * (1.5f * 20.0f);
        for (float z : {0.0f, -0.05f, 0.05f}) {
            Dir d(std::sqrt(1.0f - z * z), 0.0f, z);
            float v = (z / blur + 1.0f) / 2.0f;
            expectRgbNear(sa.evalSky(d) - sb.evalSky(d), groundDelta * (1.0f - v), 1e-4f, "ground share");
        }
    }
    // Below z = 0.001 models 0 and 2 see the z of (x, y, 0.001) normalised: with a sun
    // perpendicular to the view (same gamma) the sky part equals the sky higher up at that z.
    for (int model : {0, 2}) {
        SkyParams params = flatGroundParams(model, Rgb(0.01f, 0.02f, 0.03f), blur);
        Sun sun = makeSun(Dir(0.0f, 1.0f, 0.0f), false, true);
        SkyShader shader;
        shader.init(&params, &sun);
        Rgb ground = params.groundColor * (1.5f * 20.0f);
        auto skyPart = [&](double z) {
            float v = float((z / blur + 1.0) / 2.0);
            return (shader.evalSky(Dir(float(std::sqrt(1.0 - z * z)), 0.0f, float(z))) - ground * (1.0f - v)) / v;
        };
        for (double z : {-0.05, 0.0, 0.0005, 0.0009}) {
            double seen = 0.001 / std::sqrt(1.0 - z * z + 1e-6);
            Rgb below = skyPart(z);
            EXPECT_GT(std::fabs(below.g), 0.0f);
            expectRgbNear(below, skyPart(std::fmax(seen, 0.001)), 2e-3f, "renormalised");
        }
        // Higher up the model sees z itself.
        EXPECT_GT(std::fabs(skyPart(0.2).g - skyPart(0.0).g), 0.01f * std::fabs(skyPart(0.0).g)) << "model " << model;
    }
}

// Cosine-weighted mean of the sky radiance over the upper hemisphere, by a fine midpoint rule
// in (theta, phi).
Rgb hemisphereMean(const SkyShader& shader) {
    const int n = 300;
    Rgb sum = Rgb::BLACK;
    double weight = 0.0;
    for (int i = 0; i < n; ++i) {
        float theta = (i + 0.5f) * HALF_PI / n;
        float w = std::sin(theta) * std::cos(theta);
        for (int j = 0; j < 2 * n; ++j) {
            float phi = (j + 0.5f) * PI / n;
            sum += w * shader.evalSky(Dir(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)));
            weight += w;
        }
    }
    return sum / float(weight);
}

// With affectGround the ground is groundColor x (sky irradiance + sun disc irradiance) / pi.
TEST(SkyShader, GroundFollowsSkyIrradiance) {
    const Rgb ground(0.3f, 0.25f, 0.2f);
    const Dir sunDirection = fromAngles(40.0f, 20.0f);
    for (int model = 0; model < 3; ++model) {
        SkyParams params;
        params.skyModel = model;
        params.groundColor = ground;
        params.horizonBlur = 1e-6f;
        Sun sun = makeSun(sunDirection, false, true);
        SkyShader shader;
        shader.init(&params, &sun);
        Rgb below = shader.evalSky(Dir(0.0f, 0.0f, -1.0f));
        expectRgbNear(below, ground * hemisphereMean(shader), 0.01f, "ground");
    }
    // A separately sampled sun adds its disc's irradiance, 2 (1 - cos r) colour z / pi x pi.
    SkyParams params;
    params.groundColor = ground;
    const Rgb color(1e5f, 8e4f, 6e4f);
    const float size = 3.0f;
    Sun off = makeSun(sunDirection, false, true, color, size);
    Sun on = makeSun(sunDirection, true, true, color, size);
    SkyShader withoutSun, withSun;
    withoutSun.init(&params, &off);
    withSun.init(&params, &on);
    Dir down(0.0f, 0.0f, -1.0f);
    double discFactor = 2.0 * (1.0 - std::cos(0.0044505894 * size)) * sunDirection.z;
    expectRgbNear(withSun.evalSky(down) - withoutSun.evalSky(down), ground * color * float(discFactor), 1e-3f, "sun term");
}

// The disc is inside cos(angle) > cos(r0 x size), strictly; it adds the sun colour.
TEST(SkyShader, SunDiscTestIsStrict) {
    const Rgb color(1000.0f, 2000.0f, 3000.0f);
    for (int model = 0; model < 3; ++model) {
        for (float size : {1.0f, 2.0f}) {
            SkyParams params;
            params.skyModel = model;
            Sun disc = makeSun(Dir::UNIT_Z, true, false, color, size);
            Sun noDisc = makeSun(Dir::UNIT_Z, true, true, color, size);
            SkyShader a, b;
            a.init(&params, &disc);
            b.init(&params, &noDisc);
            float rim = std::cos(0.0044505894f * size);
            Dir onRim(std::sqrt(1.0f - rim * rim), 0.0f, rim);
            EXPECT_EQ(a.evalSky(onRim), b.evalSky(onRim)) << "model " << model;
            float in = std::nextafter(rim, 2.0f);
            Dir inside(std::sqrt(1.0f - in * in), 0.0f, in);
            expectRgbNear(a.evalSky(inside) - b.evalSky(inside), color, 1e-4f, "disc");
            expectRgbNear(a.evalSky(Dir::UNIT_Z) - b.evalSky(Dir::UNIT_Z), color, 1e-4f, "centre");
        }
    }
}

// A black sun leaves the model 1 glows white instead of dividing by its zero mean.
TEST(SkyShader, SorlaGlowWithBlackSunIsWhite) {
    SkyParams glow;
    glow.skyModel = 1;
    SkyParams plain = glow;
    plain.sorlafakeSundiskAmount = 0.0f;
    plain.sorlafakeSunsideAmount = 0.0f;
    Sun sun = makeSun(fromAngles(30.0f, 0.0f), false, true, Rgb::BLACK);
    SkyShader a, b;
    a.init(&glow, &sun);
    b.init(&plain, &sun);
    Rgb towardsSun = a.evalSky(sun.direction);
    EXPECT_TRUE(finite(towardsSun));
    EXPECT_EQ(towardsSun, b.evalSky(sun.direction));
}

// Texel (i, j) of a W x H sun texture stands for the polar angle |theta0 + (2j/H - 1) rho| and
// the azimuth phi0 + (2i/W - 1) rho / s0; here at the texel's centre.
Dir texelCentre(const Sun& sun, int i, int j, int w, int h) {
    double theta0 = std::acos(double(sun.direction.z));
    double phi0 = std::atan2(double(sun.direction.y), double(sun.direction.x));
    if (phi0 < 0.0) phi0 += 2.0 * M_PI;
    double rho = 0.0044505894 * sun.sizeMultiplier;
    double s0 = sunTextureSine(sun.direction.z, float(rho));
    double theta = std::fabs(theta0 + (2.0 * (j + 0.5) / h - 1.0) * rho);
    double phi = phi0 + (2.0 * (i + 0.5) / w - 1.0) * rho / s0;
    return Dir(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
}

// A textured disc reads the texel under the direction, also for a sun at the zenith.
TEST(SkyShader, TexturedDiscLooksUpTheTexelUnderTheDirection) {
    const int w = 16, h = 12;
    for (const Dir& direction : {fromAngles(50.0f, 120.0f), fromAngles(10.0f, 300.0f), Dir::UNIT_Z}) {
        for (float size : {1.0f, 3.0f}) {
            Sun sun = makeSun(direction, true, false, Rgb::BLACK, size, true);
            sun.texture.setSize(w, h);
            for (int i = 0; i < w; ++i)
                for (int j = 0; j < h; ++j) sun.texture(i, j) = Rgb(float(i), float(j), 7.0f);
            Sun plain = sun;
            plain.separateSampling = 1;
            SkyParams params;
            SkyShader a, b;
            a.init(&params, &sun);
            b.init(&params, &plain);
            bool zenith = direction.z == 1.0f;
            int checked = 0;
            for (int i = 0; i < w; ++i) {
                // At the zenith the polar angle folds: the upper half of the rows is the one read.
                for (int j = zenith ? h / 2 : 0; j < h; ++j) {
                    Dir d = texelCentre(sun, i, j, w, h);
                    if (dot(d, direction) <= std::cos(0.0044505894f * size) * (1.0f + 1e-7f)) continue;
                    Rgb texel = a.evalSky(d) - b.evalSky(d);
                    EXPECT_NEAR(texel.r, float(i), 1e-3f) << "texel " << i << ", " << j << " sun z " << direction.z;
                    EXPECT_NEAR(texel.g, float(j), 1e-3f) << "texel " << i << ", " << j << " sun z " << direction.z;
                    ++checked;
                }
            }
            EXPECT_GT(checked, 20);
        }
    }
}

// The painted disc: limb-darkened solar radiance inside 1/1.02 of the lookup square's
// half-width, black outside; its mean over the disc agrees with avgSunColor.
TEST(SkyShader, SunTexturePaintsTheLimbDarkenedDisc) {
    const int n = 64;
    Sun sun = makeSun(fromAngles(50.0f, 120.0f), true, true, Rgb::BLACK, 1.0f, true);
    sun.texture.setSize(n, n);
    SkyParams params;
    params.turbidity = 3.0f;
    SkyShader shader;
    shader.init(&params, &sun);
    shader.evalSunTexture(sun.texture);

    Rgb inside = Rgb::BLACK;
    int count = 0;
    float centre = 0.0f, maxLuminance = 0.0f;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            Rgb t = sun.texture(i, j);
            ASSERT_TRUE(finite(t));
            double r = std::hypot((i + 0.5) / n * 2.0 - 1.0, (j + 0.5) / n * 2.0 - 1.0);
            if (r > 1.0 / 1.02 + 0.05) {
                EXPECT_EQ(t, Rgb::BLACK) << i << ", " << j;
            } else if (r < 1.0 / 1.02 - 0.05) {
                EXPECT_GT(t.minComponent(), 0.0f) << i << ", " << j;
            }
            if (t != Rgb::BLACK) {
                inside += t;
                ++count;
            }
            maxLuminance = std::fmax(maxLuminance, t.average());
            if (i == n / 2 && j == n / 2) centre = t.average();
        }
    }
    EXPECT_GT(centre, 0.95f * maxLuminance);
    Rgb mean = inside / float(count);
    expectRgbNear(mean, shader.avgSunColor(), 0.04f, "disc mean");
}

// Without a texture of the sun's own the painting takes the bitmap's size; a sun at the zenith
// paints a radially symmetric disc. Neither gives NaN.
TEST(SkyShader, SunTextureWithoutTextureAndAtTheZenith) {
    SkyShader shader;
    shader.init(nullptr, nullptr);
    Bitmap<Rgb, 1> picture(32, 32);
    shader.evalSunTexture(picture);
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) ASSERT_TRUE(finite(picture(i, j))) << i << ", " << j;
    EXPECT_GT(picture(16, 16).average(), 0.0f);
    EXPECT_EQ(picture(0, 0), Rgb::BLACK);

    // Painted with its own 48 x 48 texture at the zenith, then looked up around the zenith.
    Sun sun = makeSun(Dir::UNIT_Z, true, false, Rgb::BLACK, 2.0f, true);
    sun.texture.setSize(48, 48);
    SkyShader painter;
    painter.init(nullptr, &sun);
    painter.evalSunTexture(sun.texture);
    for (int i = 0; i < 48; ++i)
        for (int j = 0; j < 48; ++j) ASSERT_TRUE(finite(sun.texture(i, j))) << i << ", " << j;
    Sun plain = sun;
    plain.separateSampling = 1;
    SkyShader a, b;
    a.init(nullptr, &sun);
    b.init(nullptr, &plain);
    float rho = 0.0044505894f * 2.0f;
    float atCentre = (a.evalSky(Dir::UNIT_Z) - b.evalSky(Dir::UNIT_Z)).average();
    EXPECT_GT(atCentre, 0.0f);
    std::vector<float> ring;
    for (float azimuth : {0.0f, 70.0f, 150.0f, 220.0f, 330.0f}) {
        Dir d = fromAngles(90.0f - 0.5f * rho * 180.0f / PI, azimuth);
        ring.push_back((a.evalSky(d) - b.evalSky(d)).average());
    }
    for (float v : ring) {
        EXPECT_NEAR(v, ring[0], 0.03f * ring[0]);
        EXPECT_LT(v, atCentre);
        EXPECT_GT(v, 0.5f * atCentre);
    }
}

TEST(SkyShader, AverageSunColor) {
    SkyParams params;
    Sun high = makeSun(fromAngles(60.0f, 0.0f), true, true);
    Sun low = makeSun(fromAngles(5.0f, 0.0f), true, true);
    SkyShader a, b, c;
    a.init(&params, &high);
    b.init(&params, &high);
    c.init(&params, &low);
    Rgb first = a.avgSunColor();
    EXPECT_EQ(first, a.avgSunColor());
    EXPECT_EQ(first, b.avgSunColor());
    EXPECT_GT(first.minComponent(), 0.0f);
    Rgb setting = c.avgSunColor();
    EXPECT_GT(setting.r / setting.b, 1.5f * first.r / first.b) << "a low sun is redder";
    EXPECT_LT(setting.average(), first.average());

    // Model 1: black body from 5777 K overhead to 2800 K on the horizon, mean 1.95e6.
    params.skyModel = 1;
    for (auto [sunDirection, kelvin] : {std::pair{Dir::UNIT_Z, 5777.0f}, std::pair{Dir(1.0f, 0.0f, 0.0f), 2800.0f}}) {
        Sun sun = makeSun(sunDirection, true, true);
        SkyShader shader;
        shader.init(&params, &sun);
        Rgb color = shader.avgSunColor();
        Rgb body = XYZ2linRGBMatrix * Rgb(blackbodyColor(kelvin).m);
        EXPECT_NEAR(color.average(), 1.95e6f, 1.0f);
        expectRgbNear(color, body / body.average() * 1.95e6f, 1e-4f, "black body");
    }
}

void expectStop(const std::function<void()>& call, const char* message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), message);
        EXPECT_EQ(e.getCode(), 123);
    }
}

TEST(SkyShader, UnknownModelsStop) {
    for (int model : {-1, 3, 7}) {
        SkyParams params;
        params.skyModel = model;
        params.affectGround = false;
        SkyShader shader;
        shader.init(&params, nullptr);
        expectStop([&] { shader.evalSky(Dir::UNIT_Z); }, "STOP@NuvelaCore\\misc\\shaders\\SkyShader(254)");
        expectStop([&] { shader.evalSky(Dir(0.0f, 0.0f, -1.0f)); }, "STOP@NuvelaCore\\misc\\shaders\\SkyShader(254)");
        expectStop([&] { shader.avgSunColor(); }, "STOP@NuvelaCore\\misc\\shaders\\SkyShader(313)");
        params.affectGround = true;
        expectStop([&] { shader.init(&params, nullptr); }, "STOP@NuvelaCore\\misc\\shaders\\SkyShader(254)");
    }
}

// Turbidity outside [1, 10] is clamped, so it is the sky at the nearest end.
TEST(SkyShader, TurbidityIsClampedIntoTheData) {
    Sun sun = makeSun(fromAngles(30.0f, 0.0f), true, false, Rgb(1e4f, 1e4f, 1e4f));
    for (int model : {0, 2}) {
        for (auto [outside, end] : {std::pair{12.0f, 10.0f}, std::pair{0.2f, 1.0f}, std::pair{NaN, 1.0f}}) {
            SkyParams p, q;
            p.skyModel = q.skyModel = model;
            p.turbidity = outside;
            q.turbidity = end;
            SkyShader a, b;
            a.init(&p, &sun);
            b.init(&q, &sun);
            for (Dir d : {Dir::UNIT_Z, fromAngles(5.0f, 90.0f), sun.direction, fromAngles(-30.0f, 0.0f)})
                EXPECT_EQ(a.evalSky(d), b.evalSky(d)) << "model " << model << " turbidity " << outside;
        }
    }
}

// No NaN or infinity anywhere over turbidity, sun elevation and ground albedo, in range and
// out; model 2's sky and ground never go negative.
TEST(SkyShader, FiniteOverParameterSweep) {
    const float turbidities[] = {-5.0f, 0.0f, 0.5f, 1.0f, 2.5f, 7.3f, 10.0f, 11.0f, 50.0f, NaN};
    const float elevations[] = {-90.0f, -30.0f, -1.0f, 0.0f, 0.5f, 10.0f, 45.0f, 89.9f, 90.0f};
    const Rgb albedos[] = {Rgb(-1.0f, -1.0f, -1.0f), Rgb(0.0f, 0.0f, 0.0f), Rgb(0.3f, 0.2f, 0.1f), Rgb(1.0f, 1.0f, 1.0f), Rgb(2.0f, 1.5f, 3.0f)};
    std::vector<Dir> directions;
    for (float e : {-90.0f, -20.0f, -0.1f, 0.0f, 0.03f, 0.1f, 2.0f, 20.0f, 60.0f, 90.0f})
        for (float a : {0.0f, 100.0f, 250.0f}) directions.push_back(fromAngles(e, a));
    for (int model = 0; model < 3; ++model) {
        for (float t : turbidities) {
            for (float e : elevations) {
                Dir sunDirection = fromAngles(e, 30.0f);
                for (const Rgb& albedo : albedos) {
                    SkyParams params;
                    params.skyModel = model;
                    params.turbidity = t;
                    params.groundColor = albedo;
                    Sun sun = makeSun(sunDirection, true, true, Rgb(1e5f, 9e4f, 8e4f));
                    SkyShader shader;
                    shader.init(&params, &sun);
                    for (const Dir& d : directions) {
                        Rgb r = shader.evalSky(d);
                        ASSERT_TRUE(finite(r)) << "model " << model << " T " << t << " elevation " << e << " albedo " << albedo.r;
                        if (model == 2 && albedo.minComponent() >= 0.0f) {
                            ASSERT_GE(r.minComponent(), 0.0f);
                        }
                    }
                    ASSERT_TRUE(finite(shader.evalSky(sunDirection)));
                }
            }
        }
    }
    // The sun colour and its texture over the same range (fewer points: these integrate spectra).
    for (int model = 0; model < 3; ++model) {
        for (float t : {-5.0f, 1.0f, 10.0f, 11.0f, NaN}) {
            for (float e : {-30.0f, 0.0f, 45.0f, 90.0f}) {
                SkyParams params;
                params.skyModel = model;
                params.turbidity = t;
                Sun sun = makeSun(fromAngles(e, 200.0f), true, false, Rgb::BLACK, 1.0f, true);
                sun.texture.setSize(8, 8);
                SkyShader shader;
                shader.init(&params, &sun);
                ASSERT_TRUE(finite(shader.avgSunColor())) << "model " << model << " T " << t << " elevation " << e;
                shader.evalSunTexture(sun.texture);
                for (int k = 0; k < 64; ++k) ASSERT_TRUE(finite(sun.texture.data()[k])) << "T " << t << " elevation " << e;
            }
        }
    }
}

} // namespace
} // namespace Nuvela
