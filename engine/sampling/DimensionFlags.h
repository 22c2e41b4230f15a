#pragma once
// One flag per low-discrepancy dimension of a sample: set once the dimension has given its
// low-discrepancy value, so that further requests in the same sample fall back to the generator.
#include <cstdint>

#include "sampling/SampleDimensions.h"

namespace Nuvela {

class DimensionFlags {
public:
    // The low-discrepancy dimensions a sample offers: the layout's 71 and one spare (a pair
    // may start at the layout's last dimension). It is not derived from LAYOUT_DIMENSIONS
    // because it fixes the seed stream: the deterministic samplers draw one scramble word per
    // dimension for every pixel, so a change of COUNT changes every image they render, while
    // the layout may grow into the spare without one.
    static constexpr int COUNT = 72;

    // Sets the flag of d and answers whether it was clear. A request whose dimensions
    // d .. d + span - 1 do not all lie below COUNT is never claimed.
    bool claim(int d, int span = 1) {
        if (d < 0 || d > COUNT - span) return false;
        const std::uint64_t bit = std::uint64_t(1) << (d & 63);
        std::uint64_t& word = words_[d >> 6];
        const bool wasClear = (word & bit) == 0;
        word |= bit;
        return wasClear;
    }

    void clear() {
        words_[0] = 0;
        words_[1] = 0;
    }

private:
    std::uint64_t words_[2] = {0, 0};
};

// Every dimension of the layout has a flag: a particle's deepest bounce pair is still drawn
// low-discrepancy. Two 64-bit words hold the flags.
static_assert(LAYOUT_DIMENSIONS <= DimensionFlags::COUNT && DimensionFlags::COUNT <= 128);

} // namespace Nuvela
