#pragma once
#include <algorithm>

namespace Nuvela {

// Index of the entry of a cumulative weight table (weights[n]: sum of the weights of entries
// 0..n, not normalised) that owns u in [0, 1), found through a guide table (guideTable[g]: the
// first entry whose cumulative weight reaches g / guideScale; the last slot the entry count),
// and u remapped into that entry, at most 0.9999999.
inline int pickGuided(const float* weights, int count, const int* guideTable, int guides, float guideScale, float u,
                      float& remapped) {
    const float x = u * weights[count - 1];
    const int slot = std::clamp(static_cast<int>(x * guideScale), 0, guides - 2);
    const float* first = weights + std::max(guideTable[slot] - 1, 0);
    const float* last = weights + guideTable[slot + 1];
    const int n = std::min(static_cast<int>(std::upper_bound(first, last, x) - weights), count - 1);
    const float previous = n > 0 ? weights[n - 1] : 0.0f;
    const float r = (x - previous) / (weights[n] - previous);
    remapped = r < 0.9999999f ? r : 0.9999999f;
    return n;
}

} // namespace Nuvela
