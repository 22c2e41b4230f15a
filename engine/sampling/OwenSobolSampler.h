#pragma once
// Every value from one Owen-scrambled Sobol sequence per pixel, so that every draw of a path
// (camera, lights, BSDFs, roulette, at any depth) is low-discrepancy. Sample i of a pixel is
// point i of the sequence; each Sobol dimension is scrambled by a hash of the pixel and the
// dimension, so pixels are independent and every aligned block of 2^m samples stays
// stratified in the dimensions together. A request of index d below 64 is counted in its
// sample: the first takes Sobol dimension d (and d + 1 for a pair), as the engines lay their
// indices out; the n-th repeat takes a dimension of its own for (d, n) from 64 on. Each
// request thus meets the same dimensions in every sample however long the sub-paths traced
// between, beside or before it: the k-th branch of a hit draws its pair from one dimension
// pair in every sample, whatever its siblings drew. Repeats past the count's limit and
// indices of 64 and above take the next dimensions of a stream in request order.
// Requests of several values, and those past the table's dimensions, are padded: value j of
// sample i is point i x count + j of a two-dimensional sequence shuffled and scrambled by a
// hash of the pixel and the request's dimension, so a power-of-two count stays a stratified
// block of its own.
#include <cstdint>
#include <cstring>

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
    // dimensions in request order.
    static constexpr int FIXED_PARTICLE_BOUNCES = [] {
        const int fit = (FIXED_DIMENSIONS - DIM_PARTICLE_BOUNCE) / BOUNCE_STRIDE;
        return fit < FIXED_BOUNCES ? fit : FIXED_BOUNCES;
    }();
    // Indices whose requests are counted per sample, so that repeats take dimensions of their own.
    static constexpr int COUNTED = 64;

    explicit OwenSobolRandom(std::uint32_t seed) : seed_(seed) {}

    void get1D(int dimension, int count, float* out) override;
    void get2D(int dimension, int count, Vector2* out) override;

    void nextSample() override {
        ++sampleIndex_;
        stream_ = 0;
        std::memset(counts_, 0, sizeof counts_);
    }

private:
    // The first Sobol dimension of a request of span values at this index.
    std::uint32_t sequenceDimension(int dimension, int span);

    int requests(int dimension) const { return (counts_[dimension >> 1] >> (4 * (dimension & 1))) & 0xF; }

    std::uint32_t seed_;
    std::uint32_t sampleIndex_ = 0;
    std::uint32_t stream_ = 0; // stream dimensions taken in the current sample
    // Per index below COUNTED, four bits: its requests in the current sample (a pair marks its
    // second index as taken too).
    std::uint8_t counts_[COUNTED / 2] = {};
};

static_assert(OwenSobolRandom::FIXED_DIMENSIONS <= OwenSobolRandom::COUNTED,
              "a fixed index's first request is told from its repeats");
// The camera, every camera bounce with a pair, the shared index and the emission keep their
// own dimensions.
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
