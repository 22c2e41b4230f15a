#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "lights/EmissionTestSupport.h"
#include "scene/lights/EmissionDirSamplers.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

const Dir N = normalize(Dir(0.3f, -0.5f, 0.8f));

using Sampler = std::function<WideRGB(Vector2, Dir&)>;
using Evaluator = std::function<WideRGB(const Dir&)>;

// Sampled directions binned over the sphere (equal-area bins in world height and azimuth)
// against the expected counts integrated from the evaluated direction density.
void checkDirections(const char* name, const Sampler& sample, const Evaluator& eval) {
    SCOPED_TRACE(name);
    constexpr int ZB = 24, PB = 24, SUB = 12;
    std::vector<double> observed(ZB * PB, 0.0), expected(ZB * PB, 0.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        Dir w;
        const WideRGB f = sample(Vector2(uni(rng), uni(rng)), w);
        ASSERT_NEAR(w.length(), 1.0f, 1e-4f);
        const WideRGB e = eval(w);
        ASSERT_NEAR(f.a, e.a, 2e-3f * e.a + 1e-6f);
        ASSERT_NEAR(f.r, e.r, 2e-3f * e.r + 1e-6f);
        observed[sphereBinOf(w, ZB, PB)] += 1.0;
    }
    for (int zi = 0; zi < ZB; ++zi)
        for (int pi = 0; pi < PB; ++pi) {
            const double sum = sumOverSphereCell(zi, pi, ZB, PB, SUB, [&](const Dir& w) { return double(eval(w).a); });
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
    for (const Dir& w : {Dir(1.0f, 0.0f, 0.0f), normalize(Dir(0.2f, 0.3f, -0.5f))}) {
        EXPECT_TRUE(cosine.evalDirection(0.5f, w, n) == WideRGB::BLACK);
        EXPECT_EQ(cosine.evalDirection(0.5f, w, n).a, 0.0f);
        EXPECT_TRUE(power.evalDirection(0.5f, w, n) == WideRGB::BLACK);
        EXPECT_EQ(power.evalDirection(0.5f, w, n).a, 0.0f);
    }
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
        EXPECT_GE(f.a, 1e-6f);
        EXPECT_GT(w.z, 0.99f);
    }
}
