#pragma once
// Five low-discrepancy dimensions from radical inverses (bases 5, 7 for the pair of dimension
// 0; 2, 3 for the pair of dimension 2; 11 for the value of dimension 4); everything else, and
// every value after the first of those requests, from a generator.
#include <cstdint>

#include "sampling/PixelSamplerArray.h"
#include "sampling/SimplePixelSampler.h"

namespace Nuvela {

class Deterministic5dRandom final : public Abstract::PixelSampler {
public:
    // Generator seeded with start, first sample index start.
    explicit Deterministic5dRandom(std::int32_t start) : random_(std::uint32_t(start)), sampleIndex_(start) {}

    void get1D(int dimension, int count, float* out) override;
    void get2D(int dimension, int count, Vector2* out) override;
    void nextSample() override { sampleIndex_ = std::int32_t(std::uint32_t(sampleIndex_) + 1u); }

    std::int32_t sampleIndex() const { return sampleIndex_; }

private:
    MultiplyWithCarryRandom random_;
    std::int32_t sampleIndex_;
};

class Deterministic5dSampler final : public Abstract::RandomSampler {
public:
    Deterministic5dSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart = Pixel(0, 0), Pixel regionEnd = PixelSamplerArray<int>::WHOLE_IMAGE_END);

    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return &pixels_.at(x, y); }
    Abstract::PixelSampler* createPixelSampler() override;

private:
    // A start index 1 to 65536 from one draw.
    std::int32_t drawStart();

    MultiplyWithCarryRandom random_;
    PixelSamplerArray<Deterministic5dRandom> pixels_;
};

} // namespace Nuvela
