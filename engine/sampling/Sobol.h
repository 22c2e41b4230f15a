#pragma once
// Scrambled Sobol values and radical inverses.
#include <bit>
#include <cstdint>

#include "sampling/SobolTables.h"

namespace Nuvela {

// start XOR the columns of Sobol dimension d (below SobolTables::DIMENSIONS) selected by the
// set bits of index; bits beyond the 52 columns do not contribute.
inline std::uint32_t sobol(int dimension, std::uint64_t index, std::uint32_t start) {
    const std::uint32_t* columns = SobolTables::MATRICES_32 + dimension * SobolTables::COLUMNS;
    index &= (std::uint64_t(1) << SobolTables::COLUMNS) - 1;
    std::uint32_t result = start;
    while (index != 0) {
        result ^= columns[std::countr_zero(index)];
        index &= index - 1;
    }
    return result;
}

// The digits of index in base b mirrored about the radix point, summed in single precision;
// kept below 1 where rounding of a long all-maximal digit string would reach it.
inline float radicalInverse(int base, std::int32_t index) {
    const float step = 1.0f / static_cast<float>(base);
    float f = step;
    float sum = 0.0f;
    while (index > 0) {
        sum += static_cast<float>(index % base) * f;
        index /= base;
        f *= step;
    }
    constexpr float BELOW_ONE = 0.99999994f;
    return sum < BELOW_ONE ? sum : BELOW_ONE;
}

} // namespace Nuvela
