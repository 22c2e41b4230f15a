#pragma once
#include "scene/cameras/CircleDof.h"
#include "scene/lights/ConstantColorRects.h"

namespace Nuvela {

// Thin lens whose aperture is a picture filling the square around the circular aperture: a
// rectangle of nearly constant colour is picked in proportion to area x luminance, the lens
// point is uniform inside it, and the ray carries the rectangle's colour over its luminance.
class ImgBokehDof {
public:
    static constexpr bool TINTED = true;
    static constexpr bool LENS = true;
    // Largest per-channel colour difference merged into one rectangle.
    static constexpr float COLOR_TOLERANCE = 0.004f;

    AnimatedValue<AffineTm> lensFrame;
    // Rows are the picture's x, columns its y.
    ConstantColorRects apertureRects;

    void build(const CameraParams& description, int keyCount);

    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2& s, WideRGB& tint) const {
        float u;
        const ConstantColorRect& rect = apertureRects.rects[apertureRects.pick(s.x, u)];
        const WideRGB& c = rect.meanColor;
        tint = c / ((c.r + c.g + c.b) / 3.0f);
        float x = 2.0f * (rect.rowStart + rect.rowExtent * u) - 1.0f;
        float y = 2.0f * (rect.colStart + rect.colExtent * s.y) - 1.0f;
        return Pos(CameraMath::at(lensFrame, kt).applyPoint(_mm_setr_ps(x, y, 0.0f, 1.0f)));
    }
    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2& s) const {
        WideRGB tint;
        return getLensPoint(kt, s, tint);
    }
};

} // namespace Nuvela
