#pragma once
// The pairs of one sample set at a shading point (the BSDF or light samples of a hit): the pixel
// sampler gives the first pair of the dimension once; pair i of the set is that pair plus
// i x (1 / p, 1 / p^2) modulo 1, p the plastic number (an additive recurrence in 32-bit fixed
// point). Pair 0 is the sampler's own pair, every pair is uniform, the set is evenly spread
// whatever its size, and where the sampler stratifies its first pair across the samples of a
// pixel, each pair of the set keeps that stratification (shifted). The set's offsets are
// irrational, so they never coincide with the dyadic differences between the sampler's
// digital-net points: a XOR pattern of another digital net would repeat points across samples.
// Without a sampler every pair is (0.5, 0.5).
#include <cstdint>

#include "misc/math/Vector2.h"
#include "misc/random/PixelSampler.h"
#include "misc/random/Random.h"

namespace Nuvela {

class PaddedPairs {
public:
    // 2^32 / p and 2^32 / p^2, rounded.
    static constexpr std::uint32_t STEP_X = 0xC13FA9A9u, STEP_Y = 0x91E10DA6u;

    PaddedPairs(Abstract::PixelSampler* sampler, int dimension) : sampled_(sampler != nullptr) {
        if (!sampled_) return;
        Vector2 first;
        sampler->get2D(dimension, 1, &first);
        x_ = bitsOf(first.x);
        y_ = bitsOf(first.y);
    }

    // Pairs first .. first + count - 1 of the set.
    void fill(int first, int count, Vector2* out) const {
        for (int i = 0; i < count; ++i) {
            if (!sampled_) {
                out[i] = Vector2(0.5f, 0.5f);
                continue;
            }
            const auto index = static_cast<std::uint32_t>(first + i);
            out[i] = Vector2(floatFromBits(x_ + index * STEP_X), floatFromBits(y_ + index * STEP_Y));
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
    std::uint32_t x_ = 0, y_ = 0;
};

} // namespace Nuvela
