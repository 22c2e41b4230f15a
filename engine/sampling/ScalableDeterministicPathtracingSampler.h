#pragma once
// Up to 72 scrambled Sobol dimensions per sample: the first request of a dimension in a sample
// gives its Sobol value (scrambled per pixel and dimension), further values come from a
// generator.
#include <cstdint>

#include "sampling/DimensionFlags.h"
#include "sampling/PixelSamplerArray.h"
#include "sampling/SimplePixelSampler.h"

namespace Nuvela {

class ScalableDeterministicPathtracingRandom final : public Abstract::PixelSampler {
public:
    static constexpr std::uint32_t FIRST_SAMPLE = 0x8000;

    // Takes from source one draw a (the seed of the own generator), then the scramble words
    // of dimensions 0 to 71, one draw each.
    explicit ScalableDeterministicPathtracingRandom(MultiplyWithCarryRandom& source);

    void get1D(int dimension, int count, float* out) override;
    void get2D(int dimension, int count, Vector2* out) override;
    void nextSample() override {
        ++sampleIndex_;
        used_.clear();
    }

    // The scramble word of a dimension (0 to 71).
    std::uint32_t scramble(int dimension);
    std::uint32_t sampleIndex() const { return sampleIndex_; }

private:
    // The 72 scramble words are not stored: they are the draws of a copy of the source's state,
    // replayed up to the dimension asked for. The replay position persists, so the increasing
    // dimensions of one sample cost one draw each.
    MultiplyWithCarryRandom random_;
    MultiplyWithCarryRandom scrambles_;
    MultiplyWithCarryRandom replay_;
    std::uint32_t sampleIndex_;
    std::uint32_t replayDraws_;
    DimensionFlags used_;
};

class ScalableDeterministicPathtracingSampler final : public Abstract::RandomSampler {
public:
    ScalableDeterministicPathtracingSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart = Pixel(0, 0), Pixel regionEnd = PixelSamplerArray<int>::WHOLE_IMAGE_END);

    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return &pixels_.at(x, y); }
    Abstract::PixelSampler* createPixelSampler() override;

private:
    MultiplyWithCarryRandom random_;
    PixelSamplerArray<ScalableDeterministicPathtracingRandom> pixels_;
};

} // namespace Nuvela
