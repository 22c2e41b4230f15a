/*
 * Gives each pixel sampler its own randomly drawn start index and computes radical inverses from
 * the current index, which only nextSample advances, so asking for the same dimension twice within
 * a sample repeats its first value.
 */
#include "sampling/Deterministic5dSampler.h"

#include "sampling/GeneratorFill.h"
#include "sampling/SampleDimensions.h"
#include "sampling/Sobol.h"

namespace Nuvela {

void Deterministic5dRandom::get1D(int dimension, int count, float* out) {
    if (dimension == DIM_TIME && count > 0) {
        out[0] = radicalInverse(11, sampleIndex_);
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

void Deterministic5dRandom::get2D(int dimension, int count, Vector2* out) {
    if (dimension == DIM_JITTER && count > 0) {
        out[0] = Vector2(radicalInverse(5, sampleIndex_), radicalInverse(7, sampleIndex_));
        fillFromGenerator(random_, count - 1, out + 1);
    } else if (dimension == DIM_LENS && count > 0) {
        // Index 6, for example, is 110 in base 2 and 20 in base 3, giving 0.375 and about 0.222.
        out[0] = Vector2(radicalInverse(2, sampleIndex_), radicalInverse(3, sampleIndex_));
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

Deterministic5dSampler::Deterministic5dSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart, Pixel regionEnd)
    : random_(seed) {
    pixels_.build(
        imageSize, regionStart, regionEnd, [this](int, int) { return Deterministic5dRandom(drawStart()); },
        [this](std::size_t n) {
            // Burns one output for each sampler not built, matching the single draw in drawStart,
            // so later pixels keep their place in the random stream.
            for (std::size_t i = 0; i < n; ++i) random_.next();
        });
}

std::int32_t Deterministic5dSampler::drawStart() {
    // The added 1 avoids index 0, whose radical inverse is 0 in every base. A fraction of 0.5
    // gives 32769.
    return static_cast<std::int32_t>(floatFromBits(random_.next()) * 65536.0f) + 1;
}

Abstract::PixelSampler* Deterministic5dSampler::createPixelSampler() { return new Deterministic5dRandom(drawStart()); }

} // namespace Nuvela
