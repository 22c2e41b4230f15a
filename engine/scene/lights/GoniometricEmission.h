#pragma once
// Goniometric emission: a photometric direction distribution tabulated on an equal-solid-angle
// grid (rows: azimuth, columns: (1 - cos theta) / 2), evaluated by bilinear fetch between the
// cell centres and sampled through rectangles of nearly constant value.
#include "base/Stack.h"
#include "math/AffineTm.h"
#include "scene/AnimatedValue.h"
#include "scene/lights/DirectionDistribution.h"
#include "scene/lights/LightSampling.h"

namespace Nuvela {

// One rectangle of nearly constant value; fractions of the grid's rows and columns.
struct ValueRect {
    float rowStart;
    float colStart;
    float rowExtent;
    float colExtent;
    float value;
};

// A float grid decomposed into rectangles of nearly constant value, prepared for choosing a
// rectangle in proportion to area x value.
class ValueRectDistribution : public Object {
public:
    Stack<ValueRect> rects;
    // Entry n: sum of the weights of rectangles 0..n (not normalised).
    FixedArray<float> cumulative;
    // 4 x rectangle count + 1 entries.
    FixedArray<int> guideTable;
    // (guide entries - 1) / total weight.
    float guideScale = 0.0f;

    // Decomposes the rows x columns grid (cell (r, c) at r * columns + c), consuming it (used
    // cells are lowered by 1e6). Returns the integral of the grid over the unit square.
    float build(float* grid, int rows, int columns);

    // The rectangle owning u in [0, 1) and u remapped into it, at most 0.9999999.
    int pick(float u, float& remapped) const;
};

class GonioSampler : public Object {
public:
    ValueRectDistribution valueRects;
    AnimatedValue<AffineTm> orientation;
    float normaliser = 0.0f;
    Stack<float> table;
    int azimuthCells = 0;
    int polarCells = 0;
    // The distribution at local +z and -z: the polar half cells next to the poles interpolate
    // towards these, not towards a clamped cell.
    float poleTop = 0.0f;
    float poleBottom = 0.0f;

    GonioSampler(const Abstract::DirectionDistribution& distribution, const AnimatedValue<AffineTm>& frame);

    WideRGB evalDirection(float t, const Dir& w, const Dir& n) const;
    WideRGB sampleDirection(float t, Vector2 u, const Dir& n, Dir& w) const;

    // Bilinear table value for a direction in the distribution's own frame; each entry holds the
    // value at its cell's centre.
    float lookup(const Dir& local) const;

private:
    // A table value over the normaliser; a distribution that is zero everywhere emits nothing.
    float normalised(float value) const { return normaliser > 0.0f ? value / normaliser : 0.0f; }
};

} // namespace Nuvela
