/*
 * Finds pixels that still stand out from a neighbour. markNoisyPixels first copies the whole
 * region to the snapshot, then runs differs on pairs within that copy. Both output arrays must
 * hold width x height elements; an empty region leaves them untouched.
 */
#include "components/renderers/NoiseMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/frameBuffer/FrameBuffer.h"
#include "base/Stack.h"

namespace Nuvela {

namespace {

inline float mean(const Rgb& c) { return (c.r + c.g + c.b) / 3.0f; }

inline bool differs(const Rgb& p, const Rgb& q, float threshold) {
    // The floor of 0.3 keeps dark pixels from counting as noisy too easily and prevents 0 / 0 for
    // two black ones: greys 0.01 and 0.02 give 0.01 / 0.15 = 0.067, not 0.67.
    const float denominator = std::max(mean(p) + mean(q), 0.3f) * 0.5f;
    const float difference = std::max({std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
    return difference / denominator > threshold;
}

} // namespace

void markNoisyPixels(const FrameBuffer& frameBuffer, const RenderRegion& region, float threshold, Rgb* snapshot,
                     std::uint8_t* marks) {
    const int width = region.width();
    const int height = region.height();
    if (width <= 0 || height <= 0) return;
    std::memset(marks, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    Stack<Rgb> row;
    row.resize(width);
    for (int j = 0; j < height; ++j) {
        frameBuffer.readPixels(Pixel(region.x0, region.y0 + j), width, -1, true, false, row.data(), nullptr);
        for (int i = 0; i < width; ++i) snapshot[static_cast<std::size_t>(i) * height + j] = row[i];
    }

    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            // With height 100, i = 2 and j = 5 give p = 205, compared with 105 and 204. Looking
            // only backwards tests each pair once, and no later pair clears a mark.
            const std::size_t p = static_cast<std::size_t>(i) * height + j;
            if (i > 0) {
                const std::size_t q = p - height;
                if (differs(snapshot[p], snapshot[q], threshold)) marks[p] = marks[q] = 1;
            }
            if (j > 0) {
                const std::size_t q = p - 1;
                if (differs(snapshot[p], snapshot[q], threshold)) marks[p] = marks[q] = 1;
            }
        }
    }
}

} // namespace Nuvela
