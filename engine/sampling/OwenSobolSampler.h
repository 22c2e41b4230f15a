#pragma once
// Every value from one Owen-scrambled Sobol sequence per pixel, so that every draw of a path
// (camera, lights, BSDFs, roulette, at any depth) is low-discrepancy. Sample i of a pixel is
// point i of the sequence; each Sobol dimension is scrambled by a hash of the pixel and the
// dimension, so pixels are independent and every aligned block of 2^m samples stays
// stratified in the dimensions together. The first request of a dimension index d below 64 in
// a sample takes Sobol dimension d (and d + 1 for a pair), as the engines lay their indices
// out; every further request (an index asked for again, or one of 64 and above) takes the
// next two dimensions from 64 on, in request order. Fixed indices (camera, the first bounces'
// BSDF and light pairs) thus meet the same dimensions in every sample, however long the
// sub-paths traced between them, and shared ones (roulette, deep bounces) follow the path.
// Requests of several values, and those past the table's dimensions, are padded: value j of
// sample i is point i x count + j of a two-dimensional sequence shuffled and scrambled by a
// hash of the pixel and the request's dimension, so a power-of-two count stays a stratified
// block of its own.
#include <cstdint>

#include "sampling/PixelSampler.h"
#include "sampling/PixelSamplerArray.h"
#include "sampling/Random.h"
#include "sampling/SampleDimensions.h"

namespace Nuvela {

class OwenSobolRandom final : public Abstract::PixelSampler {
public:
    // Indices below this take their own Sobol dimension at their first request in a sample.
    static constexpr int FIXED_DIMENSIONS = 64;
    // Particle bounces below this depth have their pairs among the fixed dimensions. The pairs
    // of deeper ones (up to FIXED_BOUNCES) lie past them and so take the next stream
    // dimensions in request order, as the shared draws do.
    static constexpr int FIXED_PARTICLE_BOUNCES = [] {
        const int fit = (FIXED_DIMENSIONS - DIM_PARTICLE_BOUNCE) / BOUNCE_STRIDE;
        return fit < FIXED_BOUNCES ? fit : FIXED_BOUNCES;
    }();

    explicit OwenSobolRandom(std::uint32_t seed) : seed_(seed) {}

    void get1D(int dimension, int count, float* out) override;
    void get2D(int dimension, int count, Vector2* out) override;
    void nextSample() override {
        ++sampleIndex_;
        stream_ = 0;
        used_ = 0;
    }

private:
    // The first Sobol dimension of a request of span values at this index.
    std::uint32_t sequenceDimension(int dimension, int span);

    std::uint32_t seed_;
    std::uint32_t sampleIndex_ = 0;
    std::uint32_t stream_ = 0; // stream dimensions taken in the current sample
    std::uint64_t used_ = 0;   // indices below 64 requested in the current sample
};

// The camera, every camera bounce with a pair, the shared index and the emission keep their
// own dimensions.
static_assert(OwenSobolRandom::FIXED_DIMENSIONS <= 64, "one bit of used_ per fixed dimension");
static_assert(DIM_PARTICLE_BOUNCE <= OwenSobolRandom::FIXED_DIMENSIONS);

class OwenSobolSampler final : public Abstract::RandomSampler {
public:
    // One draw of the own generator keys the image; pixel (x, y) gets a hash of that key and
    // its coordinates, so a region's samplers are those of the whole image.
    OwenSobolSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart = Pixel(0, 0),
                     Pixel regionEnd = PixelSamplerArray<int>::WHOLE_IMAGE_END);

    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return &pixels_.at(x, y); }
    // Keyed with a draw of the own generator.
    Abstract::PixelSampler* createPixelSampler() override;

    // The seed of pixel (x, y)'s sequence under an image key.
    static std::uint32_t pixelSeed(std::uint32_t key, int x, int y);

private:
    MultiplyWithCarryRandom random_;
    PixelSamplerArray<OwenSobolRandom> pixels_;
};

} // namespace Nuvela
