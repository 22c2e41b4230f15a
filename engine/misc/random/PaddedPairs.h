#pragma once
// The pairs of one sample set at a shading point (the BSDF or light samples of a hit): the pixel
// sampler gives the first pair of the dimension once; pair i of the set is point i of the
// two-dimensional Sobol (0, 2)-sequence XOR-scrambled by the bits of that first pair. Pair 0 is
// the sampler's own pair, every pair is uniform, the set is stratified in itself whatever its
// size, and where the sampler stratifies its first pair across the samples of a pixel, each
// pair of the set is stratified across them too. Without a sampler every pair is (0.5, 0.5).
#include <cstdint>

#include "misc/math/Vector2.h"
#include "misc/random/PixelSampler.h"
#include "misc/random/Random.h"
#include "misc/random/Sobol.h"

namespace Nuvela {

class PaddedPairs {
public:
    PaddedPairs(Abstract::PixelSampler* sampler, int dimension) : sampled_(sampler != nullptr) {
        if (!sampled_) return;
        Vector2 first;
        sampler->get2D(dimension, 1, &first);
        scrambleX_ = bitsOf(first.x);
        scrambleY_ = bitsOf(first.y);
    }

    // Pairs first .. first + count - 1 of the set.
    void fill(int first, int count, Vector2* out) const {
        for (int i = 0; i < count; ++i) {
            if (!sampled_) {
                out[i] = Vector2(0.5f, 0.5f);
                continue;
            }
            const auto index = static_cast<std::uint64_t>(first + i);
            out[i] = Vector2(floatFromBits(sobol(0, index, scrambleX_)), floatFromBits(sobol(1, index, scrambleY_)));
        }
    }

private:
    // The 23 bits of a value in [0, 1) that floatFromBits reads back.
    static std::uint32_t bitsOf(float u) {
        const float scaled = u * 8388608.0f;
        const auto k = static_cast<std::uint32_t>(scaled > 0.0f ? (scaled < 8388607.0f ? scaled : 8388607.0f) : 0.0f);
        return k << 9;
    }

    bool sampled_;
    std::uint32_t scrambleX_ = 0, scrambleY_ = 0;
};

} // namespace Nuvela
