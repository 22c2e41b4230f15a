/*
 * Checks how lights distribute the directions they emit. The first test draws directions from each
 * sampler and compares value and density with the sampler's own evaluation, then compares a
 * histogram over the sphere with the integrated density. The second covers the back side and a
 * very narrow lobe. The third sends equal random numbers through two lights that differ only in
 * whether the emission origin is used, so any difference between their samples comes from that
 * origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "lights/EmissionTestSupport.h"
#include "lights/TriangleTestSupport.h"
#include "scene/lights/EmissionDirSamplers.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/TriangleSamplers.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Tilted against all three axes, so a mistake in building the frame around the normal shows up in
// the bins.
const Dir N = normalize(Dir(0.3f, -0.5f, 0.8f));

using Sampler = std::function<WideRGB(Vector2, Dir&)>;
using Evaluator = std::function<WideRGB(const Dir&)>;

// Sampled directions binned over the sphere (equal-area bins in world height and azimuth)
// against the expected counts integrated from the evaluated direction density.
void checkDirections(const char* name, const Sampler& sample, const Evaluator& eval) {
    SCOPED_TRACE(name);
    // 24 * 24 = 576 bins, each integrated from 12 * 12 = 144 directions.
    constexpr int ZB = 24, PB = 24, SUB = 12;
    std::vector<double> observed(ZB * PB, 0.0), expected(ZB * PB, 0.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        Dir w;
        const WideRGB f = sample(Vector2(uni(rng), uni(rng)), w);
        // ASSERT rather than EXPECT: the first bad sample ends the check instead of reporting up
        // to 100000 failures.
        ASSERT_NEAR(w.length(), 1.0f, 1e-4f);
        const WideRGB e = eval(w);
        // Alpha holds the direction density. The small absolute term keeps the bound usable where
        // the density nears 0.
        ASSERT_NEAR(f.a, e.a, 2e-3f * e.a + 1e-6f);
        ASSERT_NEAR(f.r, e.r, 2e-3f * e.r + 1e-6f);
        observed[sphereBinOf(w, ZB, PB)] += 1.0;
    }
    for (int zi = 0; zi < ZB; ++zi)
        for (int pi = 0; pi < PB; ++pi) {
            const double sum = sumOverSphereCell(zi, pi, ZB, PB, SUB, [&](const Dir& w) { return double(eval(w).a); });
            // Mean density in the bin times its area (2 / 24) * (2 pi / 24) = 0.0218 times n. A
            // uniform density of 1 / (4 pi) would give 100000 / 576 = 174 per bin.
            expected[zi * PB + pi] = n * sum * (2.0 / ZB) * (TWO_PI / PB) / (SUB * SUB);
        }
    expectCountsFollow(observed, expected, n);
}

} // namespace

TEST(EmissionDirection, SampledDensityMatchesEvaluated) {
    const CosineDirSampler cosine;
    checkDirections(
        "cosine", [&](Vector2 u, Dir& w) { return cosine.sampleDirection(0.5f, u, N, w); },
        [&](const Dir& w) { return cosine.evalDirection(0.5f, w, N); });
    for (float k : {0.05f, 1.0f, 6.0f}) {
        const PowerCosSampler power(k);
        checkDirections(
            k == 6.0f ? "powered cosine 6" : k == 1.0f ? "powered cosine 1" : "powered cosine 0.05", [&](Vector2 u, Dir& w) { return power.sampleDirection(0.5f, u, N, w); },
            [&](const Dir& w) { return power.evalDirection(0.5f, w, N); });
    }
    // Normals near the poles take the other auxiliary axis.
    const Dir pole = normalize(Dir(0.01f, 0.0f, -1.0f));
    checkDirections(
        "cosine about -z", [&](Vector2 u, Dir& w) { return cosine.sampleDirection(0.5f, u, pole, w); },
        [&](const Dir& w) { return cosine.evalDirection(0.5f, w, pole); });
}

TEST(EmissionDirection, FrontSideAndConcentration) {
    const CosineDirSampler cosine;
    const PowerCosSampler power(9999.0f);
    const Dir n = Dir::UNIT_Z;
    // One direction lies in the surface plane, with cosine 0, and one behind it; both have to give
    // black and density 0.
    for (const Dir& w : {Dir(1.0f, 0.0f, 0.0f), normalize(Dir(0.2f, 0.3f, -0.5f))}) {
        EXPECT_TRUE(cosine.evalDirection(0.5f, w, n) == WideRGB::BLACK);
        EXPECT_EQ(cosine.evalDirection(0.5f, w, n).a, 0.0f);
        EXPECT_TRUE(power.evalDirection(0.5f, w, n) == WideRGB::BLACK);
        EXPECT_EQ(power.evalDirection(0.5f, w, n).a, 0.0f);
    }
    // The lobe is (k + 1) * cos^k, so on the axis 9999 gives 10000. One degree off, cos^9999 is
    // exp(-1.523) = 0.218, and at two degrees exp(-6.09) = 0.00226.
    const float onAxis = power.evalDirection(0.5f, n, n).r;
    EXPECT_NEAR(onAxis, 10000.0f, 1.0f);
    const float d1 = DEG_TO_RAD, d2 = 2.0f * DEG_TO_RAD;
    EXPECT_NEAR(power.evalDirection(0.5f, Dir(std::sin(d1), 0.0f, std::cos(d1)), n).r / onAxis, 0.218f, 0.01f);
    EXPECT_NEAR(power.evalDirection(0.5f, Dir(std::sin(d2), 0.0f, std::cos(d2)), n).r / onAxis, 0.00226f, 0.0002f);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        Dir w;
        const WideRGB f = power.sampleDirection(0.5f, Vector2(uni(rng), uni(rng)), n, w);
        // The density must stay well above 0, since estimates divide by it.
        EXPECT_GE(f.a, 1e-6f);
        EXPECT_GT(w.z, 0.99f);
    }
}

// A light with an emission origin shapes what receivers see by the direction from that origin
// (moving over the shutter), while its emitted paths still start on the surface.
TEST(EmissionDirection, EmissionOriginShapesReceivedLightNotEmittedPaths) {
    using Light = PrimitiveLight<UniformAreaSampler<TransformedTriangle>, PowerCosSampler>;
    const Pos corners[3] = {Pos(-1.0f, -1.0f, 0.0f), Pos(1.0f, -1.0f, 0.0f), Pos(0.0f, 1.0f, 0.0f)};
    const WideRGB colour(2.0f, 1.0f, 0.5f, 0.0f);
    const PowerCosSampler power(4.0f);
    AnimatedValue<Pos> origin;
    const Pos keys[2] = {Pos(0.0f, 0.0f, -1.0f), Pos(2.0f, 0.0f, -1.0f)};
    origin.setKeys(keys, 2);
    const Light plain(UniformAreaSampler<TransformedTriangle>(stillTriangle(corners), colour), power, origin, false);
    const Light shaped(UniformAreaSampler<TransformedTriangle>(stillTriangle(corners), colour), power, origin, true);

    // With exponent 4 the factor is 5 * cos^4. From (1, 0, -1) to the receiver (3, 0, 1) the
    // direction is (2, 0, 2), whose cosine to the fourth is 0.25, giving 1.25. The other two
    // receivers lie straight above the origin and get the full 5.
    struct Case {
        const char* name;
        Pos receiver;
        float factor; // of the direction from the origin at t = 0.5, i.e. from (1, 0, -1)
    };
    const Case cases[] = {
        {"45 degrees off the normal", Pos(3.0f, 0.0f, 1.0f), 5.0f * 0.25f},
        {"on the normal's axis", Pos(1.0f, 0.0f, 3.0f), 5.0f},
        // Behind the surface but above the origin: the side test takes the origin's direction.
        {"behind the surface", Pos(1.0f, 0.0f, -0.5f), 5.0f},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchStore a, b;
        a.fill(rng, 64);
        // Both lights get the same random numbers, so their samples can be compared one by one.
        std::copy(a.random, a.random + 64, b.random);
        LightSampleBatch ba = a.batch(0.5f, c.receiver, Dir::UNIT_Z), bb = b.batch(0.5f, c.receiver, Dir::UNIT_Z);
        plain.sampleBatch(ba, 64);
        shaped.sampleBatch(bb, 64);
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(a.points[i].z, 0.0f);
            EXPECT_NEAR((b.points[i] - a.points[i]).length(), 0.0f, 1e-6f);
            // The origin changes the value of a sample but not its point or density, which still
            // come from the surface alone.
            EXPECT_EQ(b.values[i].a, a.values[i].a);
            EXPECT_NEAR(b.values[i].r, colour.r * c.factor, 1e-4f);
            EXPECT_NEAR(b.values[i].b, colour.b * c.factor, 1e-4f);
            WideRGB hit;
            // A ray that hits the light must see the same radiance as a light sample taken at that
            // point, which is why evalHit is given the receiver.
            shaped.evalHit(hit, 0.5f, b.points[i], &c.receiver);
            EXPECT_NEAR(hit.g, colour.g * c.factor, 1e-4f);
        }
    }

    // Emitted paths start on the surface and leave about its normal, whatever the origin.
    for (int i = 0; i < 200; ++i) {
        const Vector2 uPos(std::generate_canonical<float, 24>(rng), std::generate_canonical<float, 24>(rng));
        const Vector2 uDir(std::generate_canonical<float, 24>(rng), std::generate_canonical<float, 24>(rng));
        EmissionSample e, f;
        plain.emit(0.25f, uPos, uDir, e);
        shaped.emit(0.25f, uPos, uDir, f);
        EXPECT_EQ(f.position.z, 0.0f);
        EXPECT_NEAR((f.position - e.position).length(), 0.0f, 1e-6f);
        EXPECT_NEAR((f.direction - e.direction).length(), 0.0f, 1e-6f);
        // Compared exactly: with equal random numbers the origin must not enter either density.
        EXPECT_EQ(f.pdfDirect, e.pdfDirect);
        EXPECT_EQ(f.pdfEmit, e.pdfEmit);
    }
}
