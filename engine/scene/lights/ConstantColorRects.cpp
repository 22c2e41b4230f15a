/*
 * Covers a texel grid greedily with rectangles of similar colour and weights them by area times
 * luminance. Each unused texel in reading order seeds a rectangle that grows right first, then
 * down, and its texels are marked in the grid itself so later seeds pass over them. The kept
 * rectangles then give running weight sums, and the guide table is filled from those sums, so the
 * three stages must stay in this order.
 */
#include "scene/lights/ConstantColorRects.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Nuvela {

namespace {

constexpr float USED = -std::numeric_limits<float>::infinity();

// Largest absolute difference of red, green and blue; a used texel is infinitely far.
float colorDistance(const WideRGB& a, const WideRGB& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

float luminance(const WideRGB& c) { return (c.r + c.g + c.b) / 3.0f; }

} // namespace

float buildConstantColorRects(ConstantColorRects& table, WideRGB* texels, int rows, int columns) {
    const float threshold = table.threshold;
    const float rowsF = static_cast<float>(rows), columnsF = static_cast<float>(columns);
    float integral = 0.0f;
    for (int r = 0; r < rows; ++r) {
        WideRGB* row = texels + static_cast<std::int64_t>(r) * columns;
        int c = 0;
        while (c < columns) {
            if (row[c].r == USED) {
                ++c;
                continue;
            }
            // Copied because marking the rectangle's texels overwrites the seed's red channel
            // while rows below are still compared with it.
            const WideRGB seed = row[c];
            // Comparing with the seed, not the neighbour, stops slow gradients from drifting: with
            // threshold 0.1, reds 0, 0.08, 0.16 end the run before 0.16.
            int e = c + 1;
            while (e < columns && colorDistance(seed, row[e]) <= threshold) ++e;
            WideRGB sum = WideRGB::BLACK;
            int b = r;
            for (;;) {
                WideRGB* line = texels + static_cast<std::int64_t>(b) * columns;
                for (int i = c; i < e; ++i) {
                    sum += line[i];
                    line[i].r = USED;
                }
                if (++b == rows) break;
                const WideRGB* next = texels + static_cast<std::int64_t>(b) * columns;
                bool fits = true;
                for (int i = c; i < e && fits; ++i) fits = colorDistance(seed, next[i]) <= threshold;
                if (!fits) break;
            }
            ConstantColorRect rect;
            rect.rowStart = static_cast<float>(r) / rowsF;
            rect.colStart = static_cast<float>(c) / columnsF;
            rect.rowExtent = static_cast<float>(b - r) / rowsF;
            rect.colExtent = static_cast<float>(e - c) / columnsF;
            rect.meanColor = sum / static_cast<float>(static_cast<std::int64_t>(e - c) * (b - r));
            integral += luminance(rect.meanColor) * rect.rowExtent * rect.colExtent;
            const WideRGB& m = rect.meanColor;
            if (!(m.r == 0.0f && m.g == 0.0f && m.b == 0.0f)) table.rects.push(rect);
            c = e;
        }
    }
    if (table.rects.empty()) table.rects.push(ConstantColorRect{0.0f, 0.0f, 1.0f, 1.0f, WideRGB::WHITE});

    const int count = table.rects.size();
    table.cumulative.resize(count);
    float total = 0.0f;
    for (int n = 0; n < count; ++n) {
        const ConstantColorRect& rect = table.rects[n];
        total += rect.rowExtent * rect.colExtent * luminance(rect.meanColor);
        table.cumulative[n] = total;
    }
    const int guides = 4 * count + 1;
    table.guideTable.resize(guides);
    // Weights 1 and 3 give 9 slots and scale 8 / 4 = 2: slots 0 to 2 hold rectangle 0, slots 3 to
    // 7 rectangle 1.
    table.guideScale = static_cast<float>(guides - 1) / total;
    int n = 0;
    for (int g = 0; g < guides; ++g) {
        while (n < count && static_cast<float>(g) / table.guideScale > table.cumulative[n]) ++n;
        table.guideTable[g] = n;
    }
    table.guideTable[guides - 1] = count;
    return integral;
}

} // namespace Nuvela
