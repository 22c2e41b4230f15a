// Lambert set-up and the edge cases of its batches.
#include <gtest/gtest.h>

#include "bsdf/BsdfTestSupport.h"
#include "scene/materials/bsdf/LambertBrdf.h"

namespace Nuvela {
namespace {

using namespace BsdfTest;

// Checks the Lambert BSDF through the order its callers must follow: channels are filled, prepare
// turns them and a shading point into a hit record, and the batch calls then read that record. The
// tests cover when set-up leaves the diffuse colour black, which directions evaluation and
// sampling accept, and whether batch size changes a sample. Evaluation rejects directions below
// the geometric plane, whereas sampling keeps the value of one it drew there.
TEST(LambertBrdf, SetupBlackWhenTheRayDoesNotMeetTheFront) {
    BsdfChannels ch;
    ch.diffuse = albedo(WideRGB(0.8f, 0.5f, 0.2f));
    LambertBrdf bsdf(&ch);
    struct {
        Dir ray;
        // With normal +Z, the front is met only if ray.z is negative: -0.01 before normalizing
        // still counts, while the in-plane ray with z = 0 is already black.
        bool black;
    } cases[] = {{-Dir::UNIT_Z, false}, {Dir::UNIT_X, true}, {Dir::UNIT_Z, true}, {normalize(Dir(1, 0, -0.01f)), false}};
    for (const auto& c : cases) {
        BsdfShadingPoint p = pointAt(Dir::UNIT_Z, 0.0f);
        p.rayDirection = c.ray;
        BsdfHitRecord rec;
        bsdf.prepare(p, rec);
        EXPECT_EQ(rec.diffuse.isBlack(), c.black);
        EXPECT_TRUE(rec.reflect.isBlack() && rec.refract.isBlack() && rec.translucency.isBlack());
        EXPECT_EQ(rec.reflectRoughness, 1.0f);
        EXPECT_EQ(rec.refractRoughness, 1.0f);
        Dir d[1];
        WideRGB w[1];
        float r = 0.5f;
        EXPECT_EQ(bsdf.sampleSpecular(rec, -c.ray, &r, 2, d, w), 0);
    }
}

TEST(LambertBrdf, EvalAndSampleEdgeCases) {
    BsdfChannels ch;
    ch.diffuse = albedo(0.6f);
    LambertBrdf bsdf(&ch);
    BsdfShadingPoint p = pointAt(Dir::UNIT_Z, 0.0f);
    // Tilting this normal towards +X separates the two planes: (-1, 0, 0.2) is above the shading
    // plane, yet its dot product with (0.4, 0, 1) is -0.4 + 0.2 = -0.2.
    p.geometricNormal = normalize(Dir(0.4f, 0.0f, 1.0f));
    BsdfHitRecord rec;
    bsdf.prepare(p, rec);

    Dir dirs[] = {Dir::UNIT_Z, Dir::UNIT_X, normalize(Dir(-1.0f, 0.0f, 0.2f)), -Dir::UNIT_Z};
    BsdfComponents v[4];
    float pdf[4];
    bsdf.evalBatch(rec, Dir::UNIT_Z, dirs, 4, v, pdf);
    EXPECT_NEAR(pdf[0], INV_PI, 1e-6f);
    EXPECT_NEAR(v[0].diffuse.r, 0.6f * INV_PI, 1e-6f);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(pdf[i], 0.0f) << i;
        EXPECT_TRUE(v[i].total().isBlack()) << i;
    }

    // xi1 = 0 gives the normal; a direction below the geometric plane keeps its sampled value
    Vector2 xi[2] = {{0.0f, 0.3f}, {0.999f, 0.5f}};
    Dir out[2];
    bsdf.sampleBatch(rec, Dir::UNIT_Z, nullptr, xi, 2, out, v, pdf);
    EXPECT_NEAR(length(out[0] - Dir::UNIT_Z), 0.0f, 1e-6f);
    EXPECT_EQ(out[0].w, 1.0f);
    EXPECT_NEAR(pdf[0], 0.31830987f, 1e-6f);
    EXPECT_NEAR(v[0].diffuse.r, 0.6f * INV_PI, 1e-6f);
    // Fatal on purpose: unless the sample really falls below the geometric plane, the next two
    // checks would not exercise that case. Both entries were zero after evalBatch, so non-zero
    // results must come from sampleBatch.
    ASSERT_LT(dot(out[1], rec.geometricNormal), 0.0f);
    EXPECT_GT(pdf[1], 0.0f);
    EXPECT_FALSE(v[1].diffuse.isBlack());
}

TEST(LambertBrdf, OneSampleAloneEqualsTheSameSampleInABatch) {
    // A batch of one takes its own path; every sample of a batch of five (two lane groups,
    // one partial) must come out bit for bit the same when drawn alone.
    BsdfChannels ch;
    ch.diffuse = albedo(WideRGB(0.7f, 0.4f, 0.1f));
    LambertBrdf bsdf(&ch);
    for (const Dir& n : {Dir::UNIT_Z, normalize(Dir(0.3f, -0.8f, 0.5f)), -Dir::UNIT_X}) {
        // Zero incidence angle makes the normal the outgoing direction too, so n is passed for
        // both.
        BsdfShadingPoint p = pointAt(n, 0.0f);
        BsdfHitRecord rec;
        bsdf.prepare(p, rec);
        const Vector2 xi[5] = {{0.0f, 0.0f}, {0.25f, 0.9f}, {0.999999f, 0.5f}, {0.5f, 0.999999f}, {0.73f, 0.12f}};
        Dir batch[5];
        BsdfComponents batchValues[5];
        float batchPdfs[5];
        bsdf.sampleBatch(rec, n, nullptr, xi, 5, batch, batchValues, batchPdfs);
        for (int i = 0; i < 5; ++i) {
            Dir one;
            BsdfComponents value;
            float pdf;
            bsdf.sampleBatch(rec, n, nullptr, &xi[i], 1, &one, &value, &pdf);
            // Exact comparison, since a tolerance would hide rounding differences between the two
            // paths.
            EXPECT_TRUE(one == batch[i]) << i;
            EXPECT_EQ(pdf, batchPdfs[i]) << i;
            for (int c = 0; c < BsdfComponents::COUNT; ++c) EXPECT_TRUE(value[c] == batchValues[i][c]) << i;
        }
    }
}

} // namespace
} // namespace Nuvela
