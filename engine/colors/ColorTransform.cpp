/*
 * Computes the colour of a black body by summing its spectrum over the colour-matching table, and
 * from two such colours builds a white adaptation for linear sRGB. The adaptation divides the two
 * whites channel by channel, so constant factors in the spectrum cancel out. The CAT02 matrices it
 * uses are worked out at compile time.
 */
#include "colors/ColorTransform.h"

#include <cmath>

#include "base/Exception.h"
#include "colors/CieTable.h"
#include "colors/ColorMatrixMath.h"
#include "colors/ColorSpaces.h"

namespace Nuvela {

namespace {

using namespace ColorMatrixMath;

// The CAT02 matrix of CIECAM02 (XYZ to cone response), M.
constexpr AffineTm kCat02{0.7328f, 0.4296f, -0.1624f, 0.0f,
                          -0.7036f, 1.6975f, 0.0061f, 0.0f,
                          0.0030f, 0.0136f, 0.9834f, 0.0f};
constexpr AffineTm kXYZ2linRGB{3.2406f, -1.5372f, -0.4986f, 0.0f,
                               -0.9689f, 1.8758f, 0.0415f, 0.0f,
                               0.0557f, -0.2040f, 1.0570f, 0.0f};
// C = M x linRGB2XYZMatrix (linear sRGB to CAT02 cone response) and its inverse.
constexpr AffineTm kRgb2Cat02 = multiply(kCat02, invert(kXYZ2linRGB));
constexpr AffineTm kCat022Rgb = invert(kRgb2Cat02);

} // namespace

XYZ blackbodyColor(float temperature) {
    constexpr float c1 = 1.1910428e14f;
    constexpr float c2 = 0.01438777f;
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < CIE_TABLE_SIZE; ++i) {
        float l = float(CIE_TABLE_STEP_NM * i + CIE_TABLE_FIRST_NM) * 0.001f; // micrometres
        float l5 = l * l * l * l * l;
        // l is in micrometres, so the factor 0.000001 turns it into metres to match c2, which is
        // in metre-kelvin. Entry 0 is 360 nm, or l = 0.36, and entry 94 is 830 nm.
        float radiance = c1 / l5 / (std::exp(c2 / (l * temperature * 0.000001f)) - 1.0f);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(5.0f * radiance), CIE_COLOR_MATCHING[i].m));
    }
    return XYZ(sum);
}

AffineTm colorAdaptationTransform(float fromTemperature, float toTemperature, CatSpace space) {
    if (space != CATSPACE_CAT02 && space != CATSPACE_RGB) NUVELA_STOP("misc/colors/ColorTransform", 60);
    XYZ s = blackbodyColor(fromTemperature);
    XYZ d = blackbodyColor(toTemperature);
    const AffineTm& toSpace = space == CATSPACE_RGB ? XYZ2linRGBMatrix : kCat02;
    XYZ sp = toSpace * s;
    XYZ dp = toSpace * d;
    float rx = dp.X / sp.X, ry = dp.Y / sp.Y, rz = dp.Z / sp.Z;
    // Dividing by the mean removes the overall brightness difference between the two temperatures:
    // ratios of 1, 2 and 3 become 0.5, 1 and 1.5.
    float mean = (rx + ry + rz) * 0.33333334f;
    rx /= mean;
    ry /= mean;
    rz /= mean;
    AffineTm diagonal{rx, 0.0f, 0.0f, 0.0f, 0.0f, ry, 0.0f, 0.0f, 0.0f, 0.0f, rz, 0.0f};
    if (space == CATSPACE_RGB) return diagonal;
    return kRgb2Cat02 * diagonal * kCat022Rgb;
}

} // namespace Nuvela
