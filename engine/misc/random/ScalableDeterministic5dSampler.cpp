/*
 * Serves the first value of dimensions 0, 2 and 4 from a Sobol sequence and other values from the
 * pixel sampler's own generator; the samplers built by the constructor share one start index and
 * differ by the word each draws.
 */
#include "misc/random/ScalableDeterministic5dSampler.h"

#include "misc/random/GeneratorFill.h"
#include "misc/random/Sobol.h"

namespace Nuvela {

namespace {

// Keeps the low 15 bits and shifts them up, giving 16384 to 49151: a draw of 0xFFFF becomes 0x7FFF
// + 0x4000 = 49151.
std::uint32_t startIndex(std::uint32_t draw) { return (draw & 0x7FFFu) + 0x4000u; }

} // namespace

void ScalableDeterministic5dRandom::get1D(int dimension, int count, float* out) {
    if (dimension == 4 && count > 0) {
        out[0] = floatFromBits(sobol(0, sampleIndex_, scramble_));
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

void ScalableDeterministic5dRandom::get2D(int dimension, int count, Vector2* out) {
    if ((dimension == 0 || dimension == 2) && count > 0) {
        // Pair 0 reads Sobol dimensions 1 and 2, pair 2 reads 3 and 4; dimension 0 is left to
        // get1D.
        const int first = dimension + 1;
        out[0] = Vector2(floatFromBits(sobol(first, sampleIndex_, scramble_)),
                         floatFromBits(sobol(first + 1, sampleIndex_, scramble_)));
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

ScalableDeterministic5dSampler::ScalableDeterministic5dSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart,
                                                               Pixel regionEnd)
    : random_(seed) {
    const std::uint32_t start = startIndex(random_.next());
    pixels_.build(
        imageSize, regionStart, regionEnd, [&](int, int) { return ScalableDeterministic5dRandom(random_.next(), start); },
        [&](std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) random_.next();
        });
}

Abstract::PixelSampler* ScalableDeterministic5dSampler::createPixelSampler() {
    // Drawn into locals first, because the evaluation order of constructor arguments is
    // unspecified and the two draws could change places.
    const std::uint32_t start = startIndex(random_.next());
    const std::uint32_t a = random_.next();
    return new ScalableDeterministic5dRandom(a, start);
}

} // namespace Nuvela
