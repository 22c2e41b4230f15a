#pragma once
#include "misc/Stack.h"
#include "misc/math/WideRGB.h"
#include "scene/AnimatedValue.h"

namespace Nuvela {

// One rectangle of nearly constant colour of a texel grid; extents are fractions of the grid.
struct ApertureRect {
    float rowStart;
    float colStart;
    float rowExtent;
    float colExtent;
    WideRGB meanColor;
    // meanColor divided by its luminance (r + g + b) / 3.
    WideRGB tint;
};

// A texel grid decomposed into rectangles of nearly constant colour, with cumulative weights
// (area x luminance) and a guide table for picking a rectangle in proportion to its weight.
// Built once; read-only afterwards.
class ApertureRects : public Object {
public:
    // Largest per-channel difference from a rectangle's seed texel; set before build.
    float threshold = 0.0f;
    Stack<ApertureRect> rects;
    FixedArray<float> cumulative;
    FixedArray<int> guideTable;
    float guideScale = 0.0f;

    // Decomposes rows x columns texels (texel (r, c) at r * columns + c) in one pass in reading
    // order. Consumes the grid (used texels get a red channel of -inf). Black rectangles are
    // left out; an all-black grid yields one white rectangle over the whole grid. Returns the
    // mean luminance of the grid.
    float build(WideRGB* texels, int rows, int columns);

    // The rectangle owning u in [0, 1) and u remapped into it (at most 0.9999999).
    int pick(float u, float& remapped) const;
};

} // namespace Nuvela
