// The lobe choice every particle path handler shares (photon map, path-tracing engine, HD-cache
// precomputation, light tracer, VPL shooting, VCM): the specular share, its comparison with the
// draw, the remapped draw and the paths that end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "components/renderers/ParticlePaths.h"
#include "scene/materials/bsdf/BsdfHitRecord.h"

namespace Nuvela::Testing {
namespace {

BsdfHitRecord lobeRecord(float diffuse, float reflect, float reflectRoughness) {
    BsdfHitRecord h{};
    h.diffuse = WideRGB(diffuse, diffuse, diffuse, 0.0f);
    h.translucency = WideRGB::BLACK;
    h.reflect = WideRGB(reflect, reflect, reflect, 0.0f);
    h.refract = WideRGB::BLACK;
    h.reflectRoughness = reflectRoughness;
    h.refractRoughness = 0.0f;
    return h;
}

TEST(ParticleLobe, ChoiceShareAndRemappedDraw) {
    constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float JUST_BELOW_HALF = 0.49999997f;
    constexpr float LARGEST_DRAW = 0.99999994f; // the largest float below 1
    struct Case {
        const char* what;
        BsdfHitRecord h;
        float ux;
        bool alive;
        bool specular;
        float share;
        float remapped;
    };
    const Case cases[] = {
        {"black albedo ends the path", lobeRecord(0.0f, 0.0f, 0.0f), 0.3f, false, false, 0.0f, 0.0f},
        {"NaN albedo ends the path", lobeRecord(0.5f, NAN_F, 0.0f), 0.3f, false, false, 0.0f, 0.0f},
        {"infinite albedo ends the path", lobeRecord(0.5f, INF, 0.0f), 0.3f, false, false, 0.0f, 0.0f},
        {"NaN diffuse albedo ends the path", lobeRecord(NAN_F, 0.5f, 0.0f), 0.3f, false, false, 0.0f, 0.0f},
        {"draw equal to the share is not specular", lobeRecord(0.5f, 0.5f, 0.0f), 0.5f, true, false, 0.5f, 0.0f},
        {"draw below the share is specular", lobeRecord(0.5f, 0.5f, 0.0f), 0.25f, true, true, 0.5f, 0.5f},
        {"draw above the share is not specular", lobeRecord(0.5f, 0.5f, 0.0f), 0.75f, true, false, 0.5f, 0.5f},
        // u / s would round to 1: the remapped draw stays below one.
        {"remapped specular draw clamped below one", lobeRecord(0.5f, 0.5f, 0.0f), JUST_BELOW_HALF, true, true, 0.5f,
         BELOW_ONE},
        {"remapped diffuse draw clamped below one", lobeRecord(0.75f, 0.25f, 0.0f), LARGEST_DRAW, true, false, 0.25f,
         BELOW_ONE},
        {"only smooth lobes: every draw is specular", lobeRecord(0.0f, 0.8f, 0.0f), LARGEST_DRAW, true, true, 1.0f,
         BELOW_ONE},
        {"no smooth lobe: draw 0 is not specular", lobeRecord(0.8f, 0.0f, 0.0f), 0.0f, true, false, 0.0f, 0.0f},
        // The roughness threshold: below it the reflection is perfectly smooth, at it glossy.
        {"roughness just below the threshold is smooth", lobeRecord(0.5f, 0.5f, 0.99e-6f), 0.25f, true, true, 0.5f, 0.5f},
        {"roughness at the threshold is glossy", lobeRecord(0.5f, 0.5f, SMOOTH_ROUGHNESS), 0.25f, true, false, 0.0f,
         0.25f},
    };
    for (const Case& c : cases) {
        ParticleLobe lobe;
        const bool alive = chooseParticleLobe(c.h, Vector2(c.ux, 0.625f), lobe);
        ASSERT_EQ(alive, c.alive) << c.what;
        if (!alive) continue;
        EXPECT_EQ(lobe.specular, c.specular) << c.what;
        EXPECT_FLOAT_EQ(lobe.share, c.share) << c.what;
        EXPECT_FLOAT_EQ(lobe.u.x, c.remapped) << c.what;
        EXPECT_LT(lobe.u.x, 1.0f) << c.what;
        EXPECT_EQ(lobe.u.y, 0.625f) << c.what;
        EXPECT_FLOAT_EQ(lobe.albedo.r, c.h.diffuse.r + c.h.reflect.r) << c.what;
        EXPECT_EQ(lobe.albedo.a, 0.0f) << c.what;
    }
}

} // namespace
} // namespace Nuvela::Testing
