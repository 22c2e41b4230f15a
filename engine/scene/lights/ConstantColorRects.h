#pragma once
#include <algorithm>

#include "base/Stack.h"
#include "math/GuidedPick.h"
#include "math/Bitmap.h"
#include "math/WideRGB.h"
#include "scene/AnimatedValue.h"

namespace Nuvela {

// One rectangle of nearly constant colour of a texel grid. The geometric fields are fractions
// of the grid's rows and columns in [0, 1]; meanColor averages all four lanes of its texels.
struct ConstantColorRect {
    float rowStart;
    float colStart;
    float rowExtent;
    float colExtent;
    WideRGB meanColor;
};

// A texel grid decomposed into rectangles of nearly constant colour, prepared for choosing a
// rectangle in proportion to area x luminance. Built once; read-only afterwards.
class ConstantColorRects : public Object {
public:
    // Largest per-channel difference from a rectangle's seed texel; set before the build.
    float threshold = 0.0f;
    Stack<ConstantColorRect> rects;
    // Entry n: sum of the weights of rectangles 0..n (not normalised).
    FixedArray<float> cumulative;
    // 4 x rectangle count + 1 entries; slot g holds the first rectangle whose cumulative weight
    // reaches g / guideScale, the last slot the rectangle count.
    FixedArray<int> guideTable;
    // (guide entries - 1) / total weight.
    float guideScale = 0.0f;

    // The rectangle owning u in [0, 1) and u remapped into it, at most 0.9999999.
    int pick(float u, float& remapped) const {
        return pickGuided(cumulative.data(), rects.size(), guideTable.data(), guideTable.size(), guideScale, u,
                          remapped);
    }
};

// Decomposes rows x columns texels (texel (r, c) at r * columns + c) in one pass in reading
// order and fills the table's rectangles, cumulative weights and guide table (table.threshold
// set, arrays empty). Consumes the grid: used texels get a red channel of -inf. Black
// rectangles are left out; an all-black or empty grid yields one white rectangle over the
// whole grid. Returns the mean luminance (r + g + b) / 3 of the grid.
float buildConstantColorRects(ConstantColorRects& table, WideRGB* texels, int rows, int columns);

// The same over a bitmap: its x is the row, its y the column.
inline float buildConstantColorRects(ConstantColorRects& table, Bitmap<WideRGB>& grid) {
    return buildConstantColorRects(table, grid.data(), grid.getWidth(), grid.getHeight());
}

} // namespace Nuvela
