#pragma once
// The samples of a pixel are the Sobol points that fall into it: sample number frame of pixel
// (x, y) is the frame-th Sobol point inside the pixel's elementary interval at resolution
// 2^m x 2^m, so the image plane as a whole receives one (0, 2)-sequence. The pair of
// dimension 0 is the position inside the pixel; other dimensions use the same Sobol index
// unscrambled, once per sample, then a generator.
#include <cstdint>

#include "sampling/DimensionFlags.h"
#include "sampling/PixelSamplerArray.h"
#include "sampling/SimplePixelSampler.h"

namespace Nuvela {

class ScalableDeterministicOptimalRandom final : public Abstract::PixelSampler {
public:
    static constexpr std::uint32_t FIRST_FRAME = 0x10000;

    // Generator seeded with a; positioned at the first sample after FIRST_FRAME.
    ScalableDeterministicOptimalRandom(std::uint32_t a, int resolutionBits, int pixelX, int pixelY);

    void get1D(int dimension, int count, float* out) override;
    void get2D(int dimension, int count, Vector2* out) override;
    void nextSample() override;

    std::uint64_t sobolIndex() const { return sobolIndex_; }

private:
    MultiplyWithCarryRandom random_;
    std::uint32_t frame_;
    std::int32_t resolutionBits_;
    std::uint64_t sobolIndex_;
    std::int32_t pixelX_, pixelY_;
    DimensionFlags used_;
};

class ScalableDeterministicOptimalSampler final : public Abstract::RandomSampler {
public:
    ScalableDeterministicOptimalSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart = Pixel(0, 0), Pixel regionEnd = PixelSamplerArray<int>::WHOLE_IMAGE_END);

    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return &pixels_.at(x, y); }
    // Hands out a ScalableDeterministicPathtracingRandom.
    Abstract::PixelSampler* createPixelSampler() override;

    // The resolution exponent m for an image: 2^m covers both sides. It is the count of
    // halvings that leave both sides non-zero, plus one (10 for 640 x 480), raised for images
    // wider or taller than that covers. Throws std::length_error beyond the interval tables.
    static int resolutionBits(Pixel imageSize);

private:
    MultiplyWithCarryRandom random_;
    PixelSamplerArray<ScalableDeterministicOptimalRandom> pixels_;
};

} // namespace Nuvela
