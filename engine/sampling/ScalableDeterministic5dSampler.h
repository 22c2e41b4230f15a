#pragma once
// Five low-discrepancy dimensions from Sobol dimensions 0 to 4 with one scramble word per
// pixel (dimension 0 pair: Sobol 1, 2; dimension 2 pair: Sobol 3, 4; dimension 4 value:
// Sobol 0); everything else, and every value after the first of those requests, from a
// generator.
#include <cstdint>

#include "sampling/PixelSamplerArray.h"
#include "sampling/SimplePixelSampler.h"

namespace Nuvela {

class ScalableDeterministic5dRandom final : public Abstract::PixelSampler {
public:
    // Generator seeded with and scrambled by a, first sample index start.
    ScalableDeterministic5dRandom(std::uint32_t a, std::uint32_t start) : random_(a), sampleIndex_(start), scramble_(a) {}

    void get1D(int dimension, int count, float* out) override;
    void get2D(int dimension, int count, Vector2* out) override;
    void nextSample() override { ++sampleIndex_; }

    std::uint32_t sampleIndex() const { return sampleIndex_; }

private:
    MultiplyWithCarryRandom random_;
    std::uint32_t sampleIndex_;
    std::uint32_t scramble_;
};

class ScalableDeterministic5dSampler final : public Abstract::RandomSampler {
public:
    // One start index 16384 to 49151 for all pixels, then one draw per pixel.
    ScalableDeterministic5dSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart = Pixel(0, 0), Pixel regionEnd = PixelSamplerArray<int>::WHOLE_IMAGE_END);

    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return &pixels_.at(x, y); }
    Abstract::PixelSampler* createPixelSampler() override;

private:
    MultiplyWithCarryRandom random_;
    PixelSamplerArray<ScalableDeterministic5dRandom> pixels_;
};

} // namespace Nuvela
