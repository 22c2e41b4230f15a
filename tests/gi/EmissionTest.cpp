#include <gtest/gtest.h>

#include "gi/GiFixture.h"
#include "colors/ColorSpaces.h"
#include "scene/materials/maps/RaySwitcherMap.h"

namespace Nuvela::Testing {
namespace {

// What a ray that leaves the scene receives, by ray kind, with an environment that overrides
// reflection rays.
TEST(EscapeEmission, RayKindsAndEnvironmentOverride) {
    GiScene s;
    auto* switcher = new RaySwitcherMap(ColorOrMap(Rgb(0.5f, 0.5f, 0.5f)));
    switcher->addOverride(ColorOrMap(Rgb(0.0f, 1.0f, 0.0f)), RAY_REFLECT);
    s.scene.setEnvironment(ColorOrMap(Rgb(0.5f, 0.5f, 0.5f), switcher));
    s.environment = 3.0f;
    s.prepare();
    ASSERT_TRUE(s.lighting.envOverride[RAY_REFLECT]);
    ASSERT_FALSE(s.lighting.envOverride[RAY_REFRACT]);

    struct Case {
        RayType type;
        WideRGB colour;
        float density;
    };
    const WideRGB green = toWideRGB(Rgb(0.0f, 1.0f, 0.0f));
    const Case cases[] = {
        {RAY_OTHER, WideRGB(3, 3, 3, 0), ConstantEnvironment::DENSITY},
        {RAY_DIRECT, WideRGB(3, 3, 3, 0), ConstantEnvironment::DENSITY},
        {RAY_REFRACT, WideRGB(3, 3, 3, 0), ConstantEnvironment::DENSITY},
        {RAY_REFLECT, green, 0.07957747f},
    };
    for (const Case& k : cases) {
        ShadeContext c = s.cameraRay(Pos(0, 0, 0, 1), Dir(0, 0, 1), k.type);
        const WideRGB e = s.lighting.escapeEmission(c, 0.0f);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(e.m[ch], k.colour.m[ch], 1e-5f) << k.type << " " << ch;
        EXPECT_NEAR(e.a, k.density, 1e-6f) << k.type;
        // The integrator hands it on for a miss, weighted by nothing else in vacuum.
        ShadeResult r = s.trace(c);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(r.emission.m[ch], k.colour.m[ch], 1e-5f) << k.type;
    }
}

// A medium filling the scene (global material): a ray that leaves the scene is attenuated
// over enviro.distance, and the medium's own emission is added as direct diffuse light.
TEST(EscapeEmission, GlobalMediumAttenuatesOverEnviroDistance) {
    GiScene s;
    auto* fog = new TestMaterial(Rgb(0.0f, 0.0f, 0.0f), true);
    fog->hasMedium = true;
    fog->mediumAttenuation = WideRGB(-0.1f, -0.1f, -0.1f, 0.0f);
    fog->mediumEmission = WideRGB(0.2f, 0.2f, 0.2f, 0.0f);
    s.scene.setGlobalMaterial(fog);
    s.environment = 1.0f;
    s.settings.set(SettingId::ENVIRO_DISTANCE, 10.0f);
    s.prepare();
    ShadeContext c = s.cameraRay(Pos(0, 0, 0, 1), Dir(0, 0, 1));
    ShadeResult r = s.trace(c);
    const float T = std::exp(-1.0f);
    EXPECT_NEAR(r.emission.r, T, 1e-3f);
    // (m / a)(T - 1) = (0.2 / -0.1)(e^-1 - 1) = 2 (1 - e^-1).
    EXPECT_NEAR(r.direct.diffuse.r, 2.0f * (1.0f - T), 1e-3f);
    EXPECT_EQ(r.shadow.a, 1.0f);
}

} // namespace
} // namespace Nuvela::Testing
