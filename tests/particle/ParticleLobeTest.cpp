// The lobe choice every particle path handler shares (photon map, path-tracing engine, HD-cache
// precomputation, light tracer, VPL shooting, VCM): the specular share, its comparison with the
// draw, the remapped draw and the paths that end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bsdf/BsdfTestSupport.h"
#include "components/renderers/ParticlePaths.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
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

// A bounce weighs its drawn direction: its value and density, and its own cosine. Where the
// shading normal leans far from the geometric one, many draws graze the shading plane or fall
// below the geometric plane and are bent up; the weight over the density stays the lobe's
// albedo (Lambert) or below it (glossy), never the bent direction's larger cosine over the
// grazing draw's.
TEST(ParticleLobe, BounceWeightStaysWithinTheAlbedoWhereTheNormalLeans) {
    struct Case {
        const char* name;
        bool glossy;
        float outgoingTheta;  // radians from the shading normal
    };
    const Case cases[] = {
        {"diffuse, outgoing along the normal", false, 0.0f},
        {"diffuse, slanting outgoing", false, 1.0f},
        {"glossy, slanting outgoing", true, 1.0f},
        {"glossy, grazing outgoing", true, 1.4f},
    };
    for (const Case& c : cases) {
        BsdfChannels ch;
        std::unique_ptr<Abstract::Bsdf> bsdf;
        if (c.glossy) {
            ch.reflect = BsdfTest::albedo(0.9f);
            ch.reflectGlossiness = BsdfTest::scalar(0.8f);
            bsdf = std::make_unique<ModularBsdf<IsoAshikhminLobe>>(&ch);
        } else {
            ch.diffuse = BsdfTest::albedo(0.8f);
            bsdf = std::make_unique<LambertBrdf>(&ch);
        }
        BsdfShadingPoint p = BsdfTest::pointAt(Dir::UNIT_Z, c.outgoingTheta, 20.0f);
        const Dir outgoing = BsdfTest::outgoingOf(p);
        // The geometric normal 45 degrees from the shading normal, towards the outgoing side: the
        // mirror direction and the draws around it lean below the geometric plane.
        const Dir side = c.outgoingTheta > 0.0f ? normalize(Dir(outgoing.x, outgoing.y, 0.0f)) : Dir::UNIT_X;
        p.geometricNormal = normalize(Dir::UNIT_Z + side);
        BsdfHitRecord h;
        bsdf->prepare(p, h);
        int bounced = 0, bent = 0;
        float highest = 0.0f, lowest = 2.0f;
        for (int i = 0; i < 32; ++i) {
            for (int j = 0; j < 32; ++j) {
                const Vector2 u((static_cast<float>(i) + 0.5f) / 32.0f, (static_cast<float>(j) + 0.5f) / 32.0f);
                ParticleLobe lobe;
                if (!chooseParticleLobe(h, u, lobe) || lobe.specular) continue;
                ParticleBounce b;
                if (!sampleParticleBounce(*bsdf, h, outgoing, p.normal.xyz0(), p.geometricNormal.xyz0(), nullptr,
                                          RAY_OTHER, lobe, b))
                    continue;
                ++bounced;
                EXPECT_GT(dot(b.dir, p.geometricNormal.xyz0()), 0.0f) << c.name;
                Vector2 lobeU = lobe.u;
                Dir drawn;
                BsdfComponents v;
                float pdf;
                bsdf->sampleBatch(h, outgoing, nullptr, &lobeU, 1, &drawn, &v, &pdf);
                if (dot(drawn.xyz0(), p.geometricNormal.xyz0()) < 0.0f) ++bent;
                const float ratio = (b.weight.r + b.weight.g + b.weight.b) / (3.0f * b.pdf);
                const float bound = (lobe.albedo.r + lobe.albedo.g + lobe.albedo.b) / (3.0f * (1.0f - lobe.share));
                highest = std::max(highest, ratio / bound);
                lowest = std::min(lowest, ratio / bound);
            }
        }
        EXPECT_LE(highest, 1.001f) << c.name;
        // Lambert: f cos / pdf is the albedo for every draw.
        if (!c.glossy) {
            EXPECT_GE(lowest, 0.999f) << c.name;
        }
        EXPECT_GT(bounced, 100) << c.name;
        EXPECT_GT(bent, 10) << c.name << ": the lean makes draws that are bent";
    }
}

} // namespace
} // namespace Nuvela::Testing
