/*
 * Turns the colour-mapping settings into a matrix and the constants of a tone curve, and applies
 * them to several lanes at once. Settings become a transform through build, or travel as plain
 * parameters from which fromParams derives the constants again. A colour goes through the matrix,
 * is clamped at 0 and then runs through curveLanes. The lookup table samples that same curve
 * beforehand, so it differs from the direct path by index rounding and by its upper limit.
 */
#include "components/ColorMappingTransform.h"

#include <cmath>

#include "api/Settings.h"
#include "settings/SettingIds.h"
#include "colors/ColorTransform.h"
#include "math/SimdMath.h"

namespace Nuvela {

ColorMappingTransform ColorMappingTransform::identity() {
    ColorMappingTransform t;
    t.matrix = AffineTm::IDENTITY;
    t.inverse = AffineTm::IDENTITY;
    t.whiteFactor = 1.0f;
    t.invGamma = 1.0f;
    t.meanRowLength = 1.0f;
    t.setContrast(1.0f, false);
    return t;
}

void ColorMappingTransform::setContrast(float contrast, bool on) {
    contrastOn = on;
    contrastH = -contrast;
    contrastI = 0.5f / (0.5f - 1.0f / (std::exp(0.5f * contrast) + 1.0f));
    contrastJ = 0.5f - 0.5f * contrastI;
}

ColorMappingTransform ColorMappingTransform::build(float sceneTemperature, int workingSpace, float rBalance,
                                                   float gBalance, float bBalance, float exponent,
                                                   float whiteMultiplier, float gamma, float contrast) {
    ColorMappingTransform t;
    AffineTm m = colorAdaptationTransform(sceneTemperature, 6500.0f, static_cast<CatSpace>(workingSpace));
    float scale = std::exp2(exponent);
    const float balance[3] = {rBalance, gBalance, bBalance};
    float rowLengths = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Scaling whole rows multiplies the output channels, so an exponent of 1 doubles them. It
        // comes before the inverse is taken, which therefore undoes balance and exposure too.
        for (int j = 0; j < 4; ++j) m[i][j] *= balance[i] * scale;
        rowLengths += std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
    }
    t.matrix = m;
    t.inverse = m.inverse();
    t.whiteFactor = 1.0f / (whiteMultiplier * whiteMultiplier);
    t.invGamma = 1.0f / gamma;
    t.meanRowLength = rowLengths / 3.0f;
    t.setContrast(contrast, std::fabs(contrast - 1.0f) >= 1e-4f);
    return t;
}

ColorMappingTransform ColorMappingTransform::fromParams(const ColorMappingParams& p) {
    ColorMappingTransform t;
    t.matrix = p.matrix;
    t.inverse = p.matrix.inverse();
    float rowLengths = 0.0f;
    for (int i = 0; i < 3; ++i)
        rowLengths += std::sqrt(p.matrix[i][0] * p.matrix[i][0] + p.matrix[i][1] * p.matrix[i][1] +
                                p.matrix[i][2] * p.matrix[i][2]);
    t.whiteFactor = 1.0f / (p.whiteMultiplier * p.whiteMultiplier);
    t.invGamma = 1.0f / p.gamma;
    t.meanRowLength = rowLengths / 3.0f;
    t.setContrast(p.contrast, p.contrastOn);
    return t;
}

ColorMappingParams ColorMappingParams::fromSettings(const Abstract::Settings& s) {
    ColorMappingTransform t = ColorMappingTransform::fromSettings(s);
    ColorMappingParams p;
    p.matrix = t.matrix;
    p.gamma = s.get(SettingId::COLOR_MAPPING_GAMMA).getFloat();
    p.whiteMultiplier = s.get(SettingId::COLOR_MAPPING_WHITE_MULTIPLIER).getFloat();
    p.contrast = s.get(SettingId::COLOR_MAPPING_CONTRAST).getFloat();
    // The threshold has to match the one in build, or a mapping rebuilt by fromParams could switch
    // contrast differently from one built straight from the settings.
    p.contrastOn = std::fabs(p.contrast - 1.0f) >= 1e-4f;
    return p;
}

bool ColorMappingTransform::sameAs(const ColorMappingTransform& o) const {
    if (std::fabs(invGamma - o.invGamma) >= 1e-4f || std::fabs(whiteFactor - o.whiteFactor) >= 1e-4f ||
        std::fabs(meanRowLength - o.meanRowLength) >= 1e-4f)
        return false;
    // The negated test makes a NaN element count as different. The inverse needs no test, since it
    // follows from the matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(matrix[i][j] - o.matrix[i][j]) < 1e-6f)) return false;
    if (contrastOn != o.contrastOn) return false;
    return !contrastOn || std::fabs(contrastH - o.contrastH) < 1e-4f;
}

__m128 ColorMappingTransform::curveLanes(__m128 x) const {
    const __m128 one = _mm_set1_ps(1.0f);
    // An input equal to the white multiplier comes out as 1: for a multiplier of 2 the factor is
    // 0.25, and x = 2 gives 2 * 1.5 / 3 = 1. A multiplier of 1 leaves x unchanged.
    __m128 y = _mm_div_ps(_mm_mul_ps(x, _mm_add_ps(one, _mm_mul_ps(x, _mm_set1_ps(whiteFactor)))), _mm_add_ps(one, x));
    if (contrastOn) {
        __m128 e = simdExp(_mm_mul_ps(_mm_sub_ps(y, _mm_set1_ps(0.5f)), _mm_set1_ps(contrastH)));
        y = _mm_add_ps(_mm_div_ps(_mm_set1_ps(contrastI), _mm_add_ps(one, e)), _mm_set1_ps(contrastJ));
    }
    y = simdExp2(_mm_mul_ps(simdLog2(y), _mm_set1_ps(invGamma)));
    return _mm_max_ps(y, _mm_setzero_ps());
}

__m128 ColorMappingTransform::applyLanes(__m128 v) const {
    // max with the mapped value second: a NaN lane becomes 0.
    return curveLanes(_mm_max_ps(matrix.applyPoint(v), _mm_setzero_ps()));
}

ColorMappingLut::ColorMappingLut(const ColorMapping& mapping) : table(SIZE) {
    scaledMatrix = mapping.matrix;
    // With SCALE squared in the matrix, the square root taken in lookupLanes is the table index
    // itself: a colour value of 0.25 gives 0.5 * 4000 = 2000.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) scaledMatrix[i][j] *= SCALE * SCALE;
    for (int i = 0; i < SIZE; i += 4) {
        __m128 idx = _mm_setr_ps(float(i), float(i + 1), float(i + 2), float(i + 3));
        __m128 x = _mm_div_ps(idx, _mm_set1_ps(SCALE));
        alignas(16) float out[4];
        _mm_store_ps(out, mapping.curveLanes(_mm_mul_ps(x, x)));
        for (int k = 0; k < 4 && i + k < SIZE; ++k) table[i + k] = out[k];
    }
}

__m128 ColorMappingLut::lookupLanes(__m128 v) const {
    // Negative and NaN values are raised to 0 before the square root.
    __m128 s = _mm_sqrt_ps(_mm_max_ps(scaledMatrix.applyPoint(v), _mm_setzero_ps()));
    // The clamp must precede the integer conversion, which cannot represent very large floats.
    // Matrix values above about 64 share the last entry.
    s = _mm_min_ps(s, _mm_set1_ps(float(SIZE - 1)));
    __m128i idx = _mm_cvtps_epi32(s);
    alignas(16) int i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    return _mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], 0.0f);
}

ColorMappingTransform ColorMappingTransform::fromSettings(const Abstract::Settings& s) {
    auto f = [&](int id) { return s.get(id).getFloat(); };
    return build(f(SettingId::COLOR_MAPPING_SCENE_TEMPERATURE), s.get(SettingId::COLOR_MAPPING_WORKING_SPACE).getInt(),
                 f(SettingId::COLOR_MAPPING_R_BALANCE), f(SettingId::COLOR_MAPPING_G_BALANCE),
                 f(SettingId::COLOR_MAPPING_B_BALANCE), f(SettingId::COLOR_MAPPING_EXPONENT),
                 f(SettingId::COLOR_MAPPING_WHITE_MULTIPLIER), f(SettingId::COLOR_MAPPING_GAMMA),
                 f(SettingId::COLOR_MAPPING_CONTRAST));
}

} // namespace Nuvela
