#include "scene/cameras/ImgBokehDof.h"

#include <limits>

#include "colors/ColorSpaces.h"

namespace Nuvela {

void ImgBokehDof::build(const CameraParams& d, int keyCount) {
    buildLensFrame(lensFrame, d, keyCount);
    const Bitmap<Rgb, 1>& picture = d.bokehImage;
    const int width = picture.getWidth(), height = picture.getHeight();
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    // Rows are the picture's x, columns its y: the bitmap's own layout.
    Bitmap<WideRGB> grid(width, height);
    // Linear RGB to the working space with its white carried onto (1, 1, 1). Light cannot pass
    // an aperture negatively, nor in a measurable share infinitely: negative, infinite and NaN
    // channels count as 0.
    const __m128 whiteScale = _mm_setr_ps(1.0886915f, 0.97938466f, 0.7464757f, 1.0f);
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const Rgb* pixels = picture.data();
    for (std::int64_t i = 0; i < count; ++i) {
        __m128 c = _mm_max_ps(_mm_mul_ps(toWideRGB(pixels[i]).m, whiteScale), _mm_setzero_ps());
        grid.data()[i] = WideRGB(_mm_and_ps(c, _mm_cmplt_ps(c, infinity)));
    }
    apertureRects.threshold = COLOR_TOLERANCE;
    buildConstantColorRects(apertureRects, grid);
}

} // namespace Nuvela
