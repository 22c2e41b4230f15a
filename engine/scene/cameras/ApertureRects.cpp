/*
 * Splits a texel grid into rectangles of similar colour and picks one with probability
 * proportional to area times luminance. The build grows rectangles greedily, sums their weights
 * into a running total, then lays a guide table over that total. Picking scales u by the total,
 * uses the guide table to narrow the range and finishes with a binary search, so build must run
 * first.
 */
#include "scene/cameras/ApertureRects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Nuvela {

namespace {

// A used texel is infinitely far from any finite seed, so with a finite threshold the growth loops
// stop at it without a separate check.
constexpr float USED = -std::numeric_limits<float>::infinity();

float colorDistance(const WideRGB& a, const WideRGB& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

float luminance(const WideRGB& c) { return (c.r + c.g + c.b) / 3.0f; }

} // namespace

float ApertureRects::build(WideRGB* texels, int rows, int columns) {
    float integral = 0.0f;
    const float rowsF = static_cast<float>(rows), columnsF = static_cast<float>(columns);
    for (int r = 0; r < rows; ++r) {
        WideRGB* row = texels + static_cast<std::int64_t>(r) * columns;
        int c = 0;
        while (c < columns) {
            if (row[c].r == USED) {
                ++c;
                continue;
            }
            const WideRGB seed = row[c];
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
                ++b;
                if (b == rows) break;
                const WideRGB* next = texels + static_cast<std::int64_t>(b) * columns;
                bool fits = true;
                // A row joins only if its whole width matches the seed, which keeps the shape
                // rectangular.
                for (int i = c; i < e && fits; ++i) fits = colorDistance(seed, next[i]) <= threshold;
                if (!fits) break;
            }
            ApertureRect rect;
            rect.meanColor = sum / static_cast<float>((e - c) * (b - r));
            rect.rowStart = static_cast<float>(r) / rowsF;
            rect.colStart = static_cast<float>(c) / columnsF;
            rect.rowExtent = static_cast<float>(b - r) / rowsF;
            rect.colExtent = static_cast<float>(e - c) / columnsF;
            integral += luminance(rect.meanColor) * rect.rowExtent * rect.colExtent;
            // A black rectangle has zero luminance, which the tint division below could not take.
            if (!(rect.meanColor.r == 0.0f && rect.meanColor.g == 0.0f && rect.meanColor.b == 0.0f)) rects.push(rect);
            c = e;
        }
    }
    if (rects.empty()) rects.push(ApertureRect{0.0f, 0.0f, 1.0f, 1.0f, WideRGB::WHITE, WideRGB::WHITE});

    const int count = rects.size();
    cumulative.resize(count);
    float total = 0.0f;
    for (int n = 0; n < count; ++n) {
        ApertureRect& rect = rects[n];
        float lum = luminance(rect.meanColor);
        rect.tint = rect.meanColor / lum;
        total += rect.rowExtent * rect.colExtent * lum;
        cumulative[n] = total;
    }
    // Four slots per rectangle plus an end entry. Weights 0.25 and 0.75 give 9 entries, a scale of
    // 8 and the table 0,0,0,1,1,1,1,1,2.
    const int guides = 4 * count + 1;
    guideTable.resize(guides);
    guideScale = static_cast<float>(guides - 1) / cumulative[count - 1];
    int n = 0;
    for (int g = 0; g < guides; ++g) {
        while (n < count && static_cast<float>(g) / guideScale > cumulative[n]) ++n;
        guideTable[g] = n;
    }
    guideTable[guides - 1] = count;
    return integral;
}

int ApertureRects::pick(float u, float& remapped) const {
    const int count = rects.size();
    const int guides = guideTable.size();
    const float total = cumulative[count - 1];
    const float x = u * total;
    int slot = static_cast<int>(x * guideScale);
    // Keeps slot + 1 inside the table when u is close to 1.
    if (slot > guides - 2) slot = guides - 2;
    if (slot < 0) slot = 0;
    const float* first = cumulative.data() + std::max(guideTable[slot] - 1, 0);
    const float* last = cumulative.data() + guideTable[slot + 1];
    // If no entry in the range exceeds x, the search returns its end, which is the right index.
    // With weights 0.25 and 0.75, u = 0.5 gives slot 4, rectangle 1 and remapped 0.25 / 0.75 =
    // 0.333.
    int n = static_cast<int>(std::upper_bound(first, last, x) - cumulative.data());
    if (n > count - 1) n = count - 1;
    float previous = n > 0 ? cumulative[n - 1] : 0.0f;
    remapped = std::min((x - previous) / (cumulative[n] - previous), 0.9999999f);
    return n;
}

} // namespace Nuvela
