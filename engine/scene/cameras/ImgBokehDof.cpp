#include "scene/cameras/ImgBokehDof.h"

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
    // an aperture negatively: negative and NaN channels count as 0.
    const __m128 whiteScale = _mm_setr_ps(1.0886915f, 0.97938466f, 0.7464757f, 1.0f);
    const Rgb* pixels = picture.data();
    for (std::int64_t i = 0; i < count; ++i) {
        __m128 c = _mm_mul_ps(toWideRGB(pixels[i]).m, whiteScale);
        grid.data()[i] = WideRGB(_mm_max_ps(c, _mm_setzero_ps()));
    }
    apertureRects.threshold = COLOR_TOLERANCE;
    buildConstantColorRects(apertureRects, grid);
}

} // namespace Nuvela
