/*
 * Tabulates a direction distribution and uses the table both to evaluate emission and to
 * importance sample it. The GonioSampler constructor fills the table and passes a scratch copy to
 * ValueRectDistribution::build, which merges cells into rectangles and returns the normaliser.
 * evalDirection rotates a direction into the local frame and interpolates the table;
 * sampleDirection picks a point in a rectangle and rotates it back out, using the orientation at
 * the same time t.
 */
#include "scene/lights/GoniometricEmission.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "math/GuidedPick.h"

namespace Nuvela {

namespace {

constexpr float SAME = 1e-4f;
// Subtracted from a cell once a rectangle owns it. A value of 500 becomes -999500, which is below
// the -1 that build tests for and too far from a free cell's value to match it.
constexpr float USED_OFFSET = 1000000.0f;

// Rows of the linear part of the orientation at time t.
struct Frame {
    Dir r0, r1, r2;
};

Frame frameAt(const AnimatedValue<AffineTm>& orientation, float t) {
    const AffineTm m = orientation.evaluate(t);
    __m128 keep = Simd::mask3();
    return {Dir(_mm_and_ps(m.row(0), keep)), Dir(_mm_and_ps(m.row(1), keep)), Dir(_mm_and_ps(m.row(2), keep))};
}

} // namespace

// From the first free cell in row order, a rectangle grows right while values stay within SAME of
// that cell, then down while the full width still fits. Used cells fail the same comparison, so
// rectangles cannot overlap.
float ValueRectDistribution::build(float* grid, int rows, int columns) {
    const float rowsF = static_cast<float>(rows), columnsF = static_cast<float>(columns);
    float integral = 0.0f;
    for (int r = 0; r < rows; ++r) {
        float* row = grid + static_cast<std::int64_t>(r) * columns;
        int c = 0;
        while (c < columns) {
            if (row[c] < -1.0f) {
                ++c;
                continue;
            }
            const float seed = row[c];
            int e = c + 1;
            while (e < columns && std::fabs(seed - row[e]) < SAME) ++e;
            double sum = 0.0;
            int b = r;
            for (;;) {
                float* line = grid + static_cast<std::int64_t>(b) * columns;
                for (int i = c; i < e; ++i) {
                    // The value has to be added before the cell is lowered.
                    sum += line[i];
                    line[i] -= USED_OFFSET;
                }
                if (++b == rows) break;
                const float* next = grid + static_cast<std::int64_t>(b) * columns;
                bool fits = true;
                for (int i = c; i < e && fits; ++i) fits = std::fabs(seed - next[i]) < SAME;
                if (!fits) break;
            }
            ValueRect rect;
            rect.value = static_cast<float>(sum / (static_cast<double>(e - c) * (b - r)));
            rect.rowStart = static_cast<float>(r) / rowsF;
            rect.colStart = static_cast<float>(c) / columnsF;
            rect.rowExtent = static_cast<float>(b) / rowsF - static_cast<float>(r) / rowsF;
            rect.colExtent = static_cast<float>(e) / columnsF - static_cast<float>(c) / columnsF;
            integral += rect.rowExtent * rect.colExtent * rect.value;
            // Zero rectangles are dropped, as they carry no weight and add nothing to the
            // integral.
            if (rect.value != 0.0f) rects.push(rect);
            c = e;
        }
    }
    // An all-zero grid gets one full rectangle of weight 1, which keeps total above 0 for the
    // guideScale division. The returned integral is still 0, and GonioSampler::normalised turns
    // that into no emission.
    if (rects.empty()) rects.push(ValueRect{0.0f, 0.0f, 1.0f, 1.0f, 1.0f});

    const int count = rects.size();
    cumulative.resize(count);
    float total = 0.0f;
    for (int n = 0; n < count; ++n) {
        total += rects[n].rowExtent * rects[n].colExtent * rects[n].value;
        cumulative[n] = total;
    }
    const int guides = 4 * count + 1;
    guideTable.resize(guides);
    guideScale = static_cast<float>(guides - 1) / total;
    int n = 0;
    // Weights 0.25 and 0.75 give 9 entries and a scale of 8: entry 2 means weight 0.25 and
    // rectangle 0, entry 3 means 0.375 and rectangle 1.
    for (int g = 0; g < guides; ++g) {
        while (n < count && static_cast<float>(g) / guideScale > cumulative[n]) ++n;
        guideTable[g] = n;
    }
    guideTable[guides - 1] = count;
    return integral;
}

int ValueRectDistribution::pick(float u, float& remapped) const {
    return pickGuided(cumulative.data(), rects.size(), guideTable.data(), guideTable.size(), guideScale, u, remapped);
}

GonioSampler::GonioSampler(const Abstract::DirectionDistribution& distribution, const AnimatedValue<AffineTm>& frame) {
    const Pixel resolution = distribution.getResolution();
    azimuthCells = std::max(resolution.x, 1);
    polarCells = std::max(resolution.y, 1);
    const int cells = azimuthCells * polarCells;
    table.resize(cells);
    for (int i = 0; i < azimuthCells; ++i) {
        const float phi = TWO_PI * (static_cast<float>(i) + 0.5f) / static_cast<float>(azimuthCells);
        const float cp = std::cos(phi), sp = std::sin(phi);
        for (int j = 0; j < polarCells; ++j) {
            // Equal steps of z cover equal solid angles; 4 cells are sampled at z = 0.75, 0.25,
            // -0.25 and -0.75.
            const float z = 1.0f - 2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(polarCells);
            const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
            table[i * polarCells + j] = distribution.eval(Dir(cp * s, sp * s, z));
        }
    }
    poleTop = distribution.eval(Dir(0.0f, 0.0f, 1.0f));
    poleBottom = distribution.eval(Dir(0.0f, 0.0f, -1.0f));
    // build consumes its grid, but lookup still needs table afterwards.
    Stack<float> scratch(table);
    normaliser = valueRects.build(scratch.data(), azimuthCells, polarCells);
    orientation = frame;
}

float GonioSampler::lookup(const Dir& l) const {
    float phi = std::atan2(l.y, l.x);
    if (phi < 0.0f) phi += TWO_PI;
    // Positions relative to the cell centres: entry i sits at i + 0.5.
    float pa = phi * INV_TWO_PI * static_cast<float>(azimuthCells) - 0.5f;
    // Azimuth wraps around: with 8 cells, phi = 0 gives pa = -0.5, then 7.5, an even blend of
    // cells 7 and 0.
    if (pa < 0.0f) pa += static_cast<float>(azimuthCells);
    const int i0 = std::min(static_cast<int>(pa), azimuthCells - 1);
    const int i1 = i0 + 1 == azimuthCells ? 0 : i0 + 1;
    const float fa = pa - static_cast<float>(i0);
    const float pb = (1.0f - l.z) * 0.5f * static_cast<float>(polarCells) - 0.5f;
    const float last = static_cast<float>(polarCells - 1);
    const float* a = table.data() + i0 * polarCells;
    const float* b = table.data() + i1 * polarCells;
    float a0, a1, b0, b1, fb;
    if (pb > 0.0f && pb < last) {
        const int j0 = static_cast<int>(pb);
        fb = pb - static_cast<float>(j0);
        a0 = a[j0], a1 = a[j0 + 1], b0 = b[j0], b1 = b[j0 + 1];
    } else if (pb <= 0.0f) {
        // The half cell next to +z runs from the pole's value to the first centre.
        fb = std::clamp(2.0f * (pb + 0.5f), 0.0f, 1.0f);
        // At z = 1, pb is -0.5 and fb is 0, which yields poleTop; at the first centre fb reaches 1
        // and the value meets a[0] without a jump.
        a0 = b0 = poleTop, a1 = a[0], b1 = b[0];
    } else {
        // The mirror case: fb grows from 0 at the last centre to 1 at z = -1.
        fb = std::fmin(2.0f * (pb - last), 1.0f);
        a0 = a[polarCells - 1], b0 = b[polarCells - 1], a1 = b1 = poleBottom;
    }
    return ((1.0f - fb) * a0 + fb * a1) * (1.0f - fa) + ((1.0f - fb) * b0 + fb * b1) * fa;
}

WideRGB GonioSampler::evalDirection(float t, const Dir& w, const Dir& n) const {
    if (!(dot(n, w) > 0.0f)) return WideRGB::BLACK;
    const Frame f = frameAt(orientation, t);
    // Weighting the rows by w's components applies the transpose, which undoes the rotation in
    // sampleDirection as long as the linear part has no scale or shear.
    const Dir local = f.r0 * w.x + f.r1 * w.y + f.r2 * w.z;
    const float factor = normalised(lookup(local));
    return LightMath::directionFactor(factor, factor * INV_FOUR_PI);
}

WideRGB GonioSampler::sampleDirection(float t, Vector2 u, const Dir& n, Dir& w) const {
    float remapped;
    const ValueRect& rect = valueRects.rects[valueRects.pick(u.x, remapped)];
    const float phi = TWO_PI * (rect.rowStart + remapped * rect.rowExtent);
    const float z = 1.0f - 2.0f * (rect.colStart + u.y * rect.colExtent);
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    float sp, cp;
    LightMath::sinCos(phi, sp, cp);
    const Dir l(cp * s, sp * s, z);
    const Frame f = frameAt(orientation, t);
    w = Dir(dot(f.r0, l), dot(f.r1, l), dot(f.r2, l));
    // A direction behind the surface is not redrawn: the sample returns black, with w set to n so
    // that it holds a valid direction.
    if (!(dot(w, n) > 0.0f)) {
        w = n;
        return WideRGB::BLACK;
    }
    // Rectangles are picked by area x value, so the density must use the rectangle's mean and not
    // the interpolated lookup.
    const float factor = normalised(rect.value);
    return LightMath::directionFactor(factor, factor * INV_FOUR_PI);
}

} // namespace Nuvela
