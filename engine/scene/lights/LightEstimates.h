#pragma once
#include <cstdint>

namespace Nuvela {

// Per-shading-point cache of a light-choice solver's local estimates: running sums of the
// estimates of its choice units (entry i = sum of units 0..i). count <= 0: not filled yet; the
// owner of the shading point resets it to 0 for every new point.
struct LightEstimates {
    static constexpr int CAPACITY = 255;

    float sums[CAPACITY];
    std::int32_t count = 0;

    // The total estimate (the last running sum).
    float total() const { return sums[count - 1]; }
};

} // namespace Nuvela
