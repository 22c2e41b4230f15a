/*
 * Checks a triangle light whose sampler picks points through the triangle as a receiver sees it,
 * against plain geometry and against two lights that must agree with it. Each test builds its
 * lights over the same CORNERS, fills a BatchStore with random pairs, binds it to a receiver
 * through batch(), and reads the points and values that sampleBatch leaves in the store. Lane a of
 * a value holds the density, so it is checked apart from the colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lights/EmissionTestSupport.h"
#include "lights/TriangleTestSupport.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/ReprojectedTriangle.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

const Pos CORNERS[3] = {Pos(0.0f, 0.0f, 0.0f), Pos(0.0f, 2.0f, 0.0f), Pos(2.0f, 0.0f, 0.0f)}; // faces -z

using Reprojected = PrimitiveLight<ReprojectTriangleSampler<TransformedTriangle>, CosineDirSampler>;
using Twin = PrimitiveLight<UniformAreaSampler<TransformedTriangle>, CosineDirSampler>;

Reprojected reprojected() {
    return Reprojected(ReprojectTriangleSampler<TransformedTriangle>(stillTriangle(CORNERS), WideRGB::WHITE),
                       CosineDirSampler(), AnimatedValue<Pos>(), false);
}

} // namespace

TEST(ReprojectedTriangle, ReceiversAtAndBehindThePlane) {
    Reprojected light = reprojected();
    const Pos onLight(0.5f, 0.5f, 0.0f);
    struct Case {
        const char* name;
        Pos receiver;
        bool samplesLit;
    };
    // The triangle faces -z, so z = 1 lies behind it and z = -0.2 in front. For the last receiver
    // the cosine is about 0.2 / 565 = 0.00035: evalHit must give black with zero density there,
    // while sampleBatch still gives lit samples.
    const Case cases[] = {
        {"in the plane", Pos(5.0f, 5.0f, 0.0f), false},
        {"behind", Pos(0.6f, 0.4f, 1.0f), false},
        {"grazing front (cosine below 0.001)", Pos(400.0f, 400.0f, -0.2f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WideRGB eval;
        light.evalHit(eval, 0.5f, onLight, &c.receiver);
        EXPECT_TRUE(eval.isBlack());
        EXPECT_EQ(eval.a, 0.0f);
        BatchStore store;
        std::mt19937 rng(11);
        store.fill(rng, 32);
        LightSampleBatch batch = store.batch(0.5f, c.receiver, Dir::UNIT_Z);
        light.sampleBatch(batch, 32);
        for (int i = 0; i < 32; ++i) {
            float u, v;
            EXPECT_TRUE(unitSquareOf(triangleAt(stillTriangle(CORNERS), 0.5f), store.points[i], u, v));
            // Black samples must carry a positive, finite density too, so that dividing by it
            // stays defined.
            EXPECT_GT(store.values[i].a, 0.0f);
            EXPECT_TRUE(std::isfinite(store.values[i].a));
            EXPECT_EQ(!store.values[i].isBlack(), c.samplesLit);
        }
    }
}

TEST(ReprojectedTriangle, ReprojectedDensityIsTheChordDensity) {
    // Receiver close under the triangle: the chord triangle is large, every sample reprojected.
    Reprojected light = reprojected();
    const Pos q(0.5f, 0.5f, -0.3f);
    BatchStore store;
    std::mt19937 rng(12);
    store.fill(rng, 64);
    LightSampleBatch batch = store.batch(0.5f, q, Dir::UNIT_Z);
    light.sampleBatch(batch, 64);
    const TriangleAt tri = triangleAt(stillTriangle(CORNERS), 0.5f);
    const ChordTriangle chord(tri, q);
    ASSERT_GT(chord.area(), 0.001f);
    const Dir g = chord.normal();
    for (int i = 0; i < 64; ++i) {
        const Dir w = normalize(store.points[i] - q);
        // Distance along w to the chord plane.
        const float len = dot(chord.ua, g) / dot(w, g);
        // A uniform pick on the chord triangle has density 1 / area; len * len / |cosine| turns
        // that into a density over directions from q. chord.ua is relative to q, so len is
        // measured from the receiver.
        EXPECT_NEAR(store.values[i].a, len * len / (std::fabs(dot(w, g)) * chord.area()), 1e-3f * store.values[i].a);
        EXPECT_NEAR(store.points[i].z, 0.0f, 1e-5f);
    }
}

// Emission has no receiver to aim at, so both samplers must turn equal random pairs into identical
// rays and densities, compared exactly.
TEST(ReprojectedTriangle, EmitEqualsUniformTwinAndStillEqualsUnkeyed) {
    Reprojected light = reprojected();
    Twin twin(UniformAreaSampler<TransformedTriangle>(stillTriangle(CORNERS), WideRGB::WHITE), CosineDirSampler(),
              AnimatedValue<Pos>(), false);
    PrimitiveLight<ReprojectTriangleSampler<TransformedAnimatedTriangle>, CosineDirSampler> unkeyed(
        ReprojectTriangleSampler<TransformedAnimatedTriangle>(movingTriangle(CORNERS, false), WideRGB::WHITE),
        CosineDirSampler(), AnimatedValue<Pos>(), false);
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (int i = 0; i < 50; ++i) {
        const Vector2 a(uni(rng), uni(rng)), b(uni(rng), uni(rng));
        EmissionSample e1, e2;
        light.emit(0.5f, a, b, e1);
        twin.emit(0.5f, a, b, e2);
        EXPECT_EQ(e1.position, e2.position);
        EXPECT_EQ(e1.direction, e2.direction);
        EXPECT_EQ(e1.pdfDirect, e2.pdfDirect);
        EXPECT_EQ(e1.pdfEmit, e2.pdfEmit);
    }
    BatchStore s1, s2;
    s1.fill(rng, 64);
    // Both batches need the same pairs. They run at times 0.2 and 0.8, so a dependence on time
    // would show up as a difference.
    for (int i = 0; i < 64; ++i) s2.random[i] = s1.random[i];
    const Pos q(0.3f, 0.9f, -0.7f);
    LightSampleBatch b1 = s1.batch(0.2f, q, Dir::UNIT_Z), b2 = s2.batch(0.8f, q, Dir::UNIT_Z);
    light.sampleBatch(b1, 64);
    unkeyed.sampleBatch(b2, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(s1.points[i], s2.points[i]);
        EXPECT_EQ(s1.values[i].a, s2.values[i].a);
    }
}
