#pragma once
// Helpers of the primitive-light tests: batches of samples, chi-square of binned samples
// against expected counts integrated from an evaluated density.
#include <cmath>
#include <random>
#include <vector>

#include "sampling/SamplingTestSupport.h"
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
};

// Result of comparing observed bin counts with expected ones (bins below 5 expected pooled).
struct ChiSquareResult {
    double statistic = 0.0;
    double limit = 0.0;
    double expectedTotal = 0.0;
    int bins = 0;
};

inline ChiSquareResult chiSquareAgainst(const std::vector<double>& observed, const std::vector<double>& expected) {
    ChiSquareResult r;
    double pooledO = 0.0, pooledE = 0.0;
    for (size_t i = 0; i < observed.size(); ++i) {
        r.expectedTotal += expected[i];
        if (expected[i] < 5.0) {
            pooledO += observed[i];
            pooledE += expected[i];
            continue;
        }
        r.statistic += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
        ++r.bins;
    }
    if (pooledE >= 5.0) {
        r.statistic += (pooledO - pooledE) * (pooledO - pooledE) / pooledE;
        ++r.bins;
    } else if (pooledO > 20.0) {
        // Many samples where the density says almost none are expected.
        r.statistic += 1e9;
    }
    r.limit = chiSquareLimit(r.bins > 1 ? r.bins - 1 : 1);
    return r;
}

} // namespace Nuvela::Testing
