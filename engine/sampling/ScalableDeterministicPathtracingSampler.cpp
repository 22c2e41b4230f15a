/*
 * Pairs a Sobol sequence common to the pixels with scramble words that differ per pixel and
 * dimension. A sampler's constructor consumes a fixed run of draws from the source generator, and
 * get1D and get2D regain the scramble words later by replaying that run through scramble.
 * Construction order therefore decides which words a pixel receives.
 */
#include "sampling/ScalableDeterministicPathtracingSampler.h"

#include "sampling/GeneratorFill.h"
#include "sampling/Sobol.h"

namespace Nuvela {

// The seed draw must come before the two copies, since they mark where the scramble words begin;
// the loop then moves source past those words so that the next sampler starts on fresh draws.
ScalableDeterministicPathtracingRandom::ScalableDeterministicPathtracingRandom(MultiplyWithCarryRandom& source)
    : random_(source.next()), scrambles_(source), replay_(source), sampleIndex_(FIRST_SAMPLE), replayDraws_(0) {
    for (int d = 0; d < DimensionFlags::COUNT; ++d) source.next();
}

std::uint32_t ScalableDeterministicPathtracingRandom::scramble(int dimension) {
    const auto draws = static_cast<std::uint32_t>(dimension) + 1;
    // Replay only runs forward. After dimension 5 (6 draws), dimension 7 needs 2 more, while
    // dimension 3 rewinds and takes 4.
    if (replayDraws_ > draws) {
        replay_ = scrambles_;
        replayDraws_ = 0;
    }
    for (; replayDraws_ < draws; ++replayDraws_) replay_.next();
    return replay_.last();
}

void ScalableDeterministicPathtracingRandom::get1D(int dimension, int count, float* out) {
    if (count > 0 && used_.claim(dimension)) {
        out[0] = floatFromBits(sobol(dimension, sampleIndex_, scramble(dimension)));
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

void ScalableDeterministicPathtracingRandom::get2D(int dimension, int count, Vector2* out) {
    if (count > 0 && used_.claim(dimension, 2)) {
        // Asked in rising order, the second word costs a single further draw.
        const std::uint32_t x = sobol(dimension, sampleIndex_, scramble(dimension));
        const std::uint32_t y = sobol(dimension + 1, sampleIndex_, scramble(dimension + 1));
        out[0] = Vector2(floatFromBits(x), floatFromBits(y));
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

ScalableDeterministicPathtracingSampler::ScalableDeterministicPathtracingSampler(std::uint32_t seed, Pixel imageSize,
                                                                                 Pixel regionStart, Pixel regionEnd)
    : random_(seed) {
    // A pixel's sampler takes one draw for its generator and one per dimension flag.
    pixels_.build(
        imageSize, regionStart, regionEnd, [this](int, int) { return ScalableDeterministicPathtracingRandom(random_); },
        [this](std::size_t n) {
            const std::size_t draws = n * (1 + DimensionFlags::COUNT);
            for (std::size_t i = 0; i < draws; ++i) random_.next();
        });
}

Abstract::PixelSampler* ScalableDeterministicPathtracingSampler::createPixelSampler() {
    return new ScalableDeterministicPathtracingRandom(random_);
}

} // namespace Nuvela
