#pragma once
// One flag per low-discrepancy dimension of a sample: set once the dimension has given its
// low-discrepancy value, so that further requests in the same sample fall back to the generator.
#include <cstdint>

#include "sampling/SampleDimensions.h"

namespace Nuvela {

class DimensionFlags {
public:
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
// low-discrepancy.
static_assert(LAYOUT_DIMENSIONS <= DimensionFlags::COUNT && DimensionFlags::COUNT <= 128);

} // namespace Nuvela
