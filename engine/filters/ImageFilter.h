#pragma once
// Abstract::ImageFilter: decides which frame-buffer pixels a camera sample contributes to and
// with which weights. Positions and pixels are in internal-resolution pixels.
// Filters hold only constants after set-up; getFootprint may be called from many threads.
#include <cmath>
#include <cstdint>

#include "base/Object.h"
#include "math/Pixel.h"
#include "math/Vector2.h"

namespace Nuvela {
namespace Abstract {

class Settings;

class ImageFilter : public Noncopyable, public Polymorphic {
public:
    // Pixel rectangle [start.x, end.x) x [start.y, end.y).
    struct Footprint {
        Pixel start;
        Pixel end;
    };

    // Upper bound of end - start on either axis for any settings (trunc(2 halfWidth) + 1 with
    // halfWidth at most 4 x 3 x 0.5): weight arrays of this size always suffice.
    static constexpr int MAX_FOOTPRINT = 13;

    ~ImageFilter() override = default;

    // The footprint of a sample at position; writes the weights of its columns to
    // weightsX[0 .. end.x - start.x - 1] and of its rows to weightsY[0 .. end.y - start.y - 1]
    // (nothing for an axis whose range is empty). The weight of a pixel is the product of its
    // column and row weights.
    virtual Footprint getFootprint(Vector2 position, float* weightsX, float* weightsY) const = 0;

    // The common set-up of the box, tent and Gaussian kinds: halfWidth from
    // fb.internalResolutionMult and imagefilter.width, the offsets, the render region in
    // internal pixels.
    void initFromSettings(const Settings& settings);

    float getHalfWidth() const { return halfWidth_; }
    Vector2 getLowOffset() const { return lowOffset_; }
    Vector2 getHighOffset() const { return highOffset_; }
    // Render region in internal pixels: (startX, startY) and (endX, endY).
    Footprint getRegion() const { return Footprint{Pixel(regionStartX_, regionStartY_), Pixel(regionEndX_, regionEndY_)}; }

protected:
    // The range of pixels [first, past) on one axis for the coordinate p, cut to [lo, hi).
    static void axisRange(float p, float lowOffset, float highOffset, int lo, int hi, int& first, int& past) {
        first = static_cast<int>(p + lowOffset);
        past = static_cast<int>(p + highOffset);
        if (first < lo) first = lo;
        if (past > hi) past = hi;
    }

    // Footprint of the box, tent and Gaussian kinds, weight(d) giving the weight of a pixel
    // centre at distance d from the sample.
    template <class WeightFn>
    Footprint footprint(Vector2 p, float* weightsX, float* weightsY, WeightFn weight) const {
        Footprint r;
        axisRange(p.x, lowOffset_.x, highOffset_.x, regionStartX_, regionEndX_, r.start.x, r.end.x);
        axisRange(p.y, lowOffset_.y, highOffset_.y, regionStartY_, regionEndY_, r.start.y, r.end.y);
        for (int x = r.start.x; x < r.end.x; ++x) weightsX[x - r.start.x] = weight(std::fabs(p.x - (float(x) + 0.5f)));
        for (int y = r.start.y; y < r.end.y; ++y) weightsY[y - r.start.y] = weight(std::fabs(p.y - (float(y) + 0.5f)));
        return r;
    }

    float halfWidth_ = 0.0f;
    Vector2 lowOffset_{0.0f, 0.0f};
    Vector2 highOffset_{0.0f, 0.0f};
    std::int32_t regionStartX_ = 0;
    std::int32_t regionStartY_ = 0;
    std::int32_t regionEndX_ = 0;
    std::int32_t regionEndY_ = 0;
};

} // namespace Abstract
} // namespace Nuvela
