#include "sampling/ScalableDeterministic5dSampler.h"

#include "sampling/GeneratorFill.h"
#include "sampling/SampleDimensions.h"
#include "sampling/Sobol.h"

namespace Nuvela {

namespace {

std::uint32_t startIndex(std::uint32_t draw) { return (draw & 0x7FFFu) + 0x4000u; }

// The Sobol dimensions 0 to 4 this sampler reads, for the low 16 bits of the sample index a
// byte at a time: entry [byte][value] is the XOR of the columns the value's set bits select,
// dimension d in bits 32 d' .. of the pair (dimension 0 alone, then 1-2 and 3-4 as pairs).
struct LowBitTables {
    std::uint64_t pair[3][2][256];

    LowBitTables() {
        for (int group = 0; group < 3; ++group) {
            const int d0 = group == 0 ? 0 : 2 * group - 1;
            for (int byte = 0; byte < 2; ++byte)
                for (std::uint32_t value = 0; value < 256; ++value) {
                    const std::uint64_t index = std::uint64_t(value) << (8 * byte);
                    const std::uint64_t first = sobol(d0, index, 0);
                    const std::uint64_t second = group == 0 ? 0 : sobol(d0 + 1, index, 0);
                    pair[group][byte][value] = first | (second << 32);
                }
        }
    }

    // sobol(d0, index, start) in the low word and sobol(d0 + 1, index, start) in the high one.
    std::uint64_t lookup(int group, std::uint64_t index, std::uint32_t start) const {
        std::uint64_t r = pair[group][0][index & 0xFFu] ^ pair[group][1][(index >> 8) & 0xFFu];
        r ^= std::uint64_t(start) | (group == 0 ? 0 : std::uint64_t(start) << 32);
        const int d0 = group == 0 ? 0 : 2 * group - 1;
        const std::uint64_t high = index & ~std::uint64_t(0xFFFF);
        if (high != 0)
            r ^= sobol(d0, high, 0) | (group == 0 ? 0 : std::uint64_t(sobol(d0 + 1, high, 0)) << 32);
        return r;
    }
};

const LowBitTables LOW_BITS;

} // namespace

void ScalableDeterministic5dRandom::get1D(int dimension, int count, float* out) {
    if (dimension == DIM_TIME && count > 0) {
        out[0] = floatFromBits(static_cast<std::uint32_t>(LOW_BITS.lookup(0, sampleIndex_, scramble_)));
        fillFromGenerator(random_, count - 1, out + 1);
    } else {
        fillFromGenerator(random_, count, out);
    }
}

void ScalableDeterministic5dRandom::get2D(int dimension, int count, Vector2* out) {
    if ((dimension == DIM_JITTER || dimension == DIM_LENS) && count > 0) {
        const std::uint64_t pair = LOW_BITS.lookup(dimension == DIM_JITTER ? 1 : 2, sampleIndex_, scramble_);
        out[0] = Vector2(floatFromBits(static_cast<std::uint32_t>(pair)), floatFromBits(static_cast<std::uint32_t>(pair >> 32)));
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
    const std::uint32_t start = startIndex(random_.next());
    const std::uint32_t a = random_.next();
    return new ScalableDeterministic5dRandom(a, start);
}

} // namespace Nuvela
