#pragma once
// Helpers of the primitive-light tests: batches of samples, bins over the sphere and the unit
// square, chi-square of binned samples against expected counts integrated from an evaluated density.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/Constants.h"
#include "common/ChiSquare.h"
#include "scene/lights/Light.h"

namespace Nuvela::Testing {

// Storage for one batch of up to 64 light samples.
struct BatchStore {
    Vector2 random[64];
    Pos points[64];
    WideRGB values[64];
    std::uint8_t flags[64];

    LightSampleBatch batch(float time, const Pos& receiver, const Dir& normal) {
        LightSampleBatch b;
        b.time = time;
        b.position = receiver;
        b.normal = normal;
        b.node = 0;
        b.random = random;
        b.samplePos = points;
        b.radiance = values;
        b.flags = flags;
        return b;
    }
    void fill(std::mt19937& rng, int count) {
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) random[i] = Vector2(uni(rng), uni(rng));
    }
    // Fills all 64 samples with the light's answers for a receiver at q facing +z.
    void sample(const Abstract::Light& light, std::mt19937& rng, float time, const Pos& q) {
        fill(rng, 64);
        LightSampleBatch b = batch(time, q, Dir::UNIT_Z);
        light.sampleBatch(b, 64);
    }
};

// Bin of a unit direction on a sphere cut into equal-area cells: zBins bands of world height
// (from +z down) times phiBins sectors of azimuth.
inline int sphereBinOf(const Dir& d, int zBins, int phiBins) {
    float phi = std::atan2(d.y, d.x);
    if (phi < 0.0f) phi += TWO_PI;
    return std::min(int((1.0f - d.z) * 0.5f * zBins), zBins - 1) * phiBins + std::min(int(phi / TWO_PI * phiBins), phiBins - 1);
}

// Sum of f(direction) over sub x sub directions spread evenly over the cell (zi, pi) of that grid.
template <class F>
double sumOverSphereCell(int zi, int pi, int zBins, int phiBins, int sub, F&& f) {
    double sum = 0.0;
    for (int a = 0; a < sub; ++a)
        for (int k = 0; k < sub; ++k) {
            const float z = 1.0f - 2.0f * (zi + (a + 0.5f) / sub) / zBins;
            const float phi = TWO_PI * (pi + (k + 0.5f) / sub) / phiBins;
            const float s = std::sqrt(1.0f - z * z);
            sum += f(Dir(s * std::cos(phi), s * std::sin(phi), z));
        }
    return sum;
}

// Bin of a unit-square point (u, v) in a bins x bins grid.
inline int squareBinOf(float u, float v, int bins) { return std::min(int(u * bins), bins - 1) * bins + std::min(int(v * bins), bins - 1); }

// Expects expected counts that add up to the n samples drawn, and observed counts that follow them.
inline void expectCountsFollow(const std::vector<double>& observed, const std::vector<double>& expected, double n) {
    const ChiSquare chi = chiSquareTest(observed, expected);
    EXPECT_NEAR(chi.expectedTotal / n, 1.0, 0.02);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
}

} // namespace Nuvela::Testing
