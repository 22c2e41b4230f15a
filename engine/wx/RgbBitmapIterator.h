/*
 * Lets code that takes an Abstract::BitmapIterator, such as saveImage, read pixels straight from
 * bitmaps in memory.
 */
#pragma once
// RgbBitmapIterator<N>: reads a borrowed colour bitmap and an optional borrowed alpha bitmap.
#include "math/Bitmap.h"
#include "math/BitmapIterator.h"
#include "math/Rgb.h"

namespace Nuvela {

template <int N = 1>
class RgbBitmapIterator : public Abstract::BitmapIterator {
public:
    // Nothing is copied, so both bitmaps must outlive the iterator.
    explicit RgbBitmapIterator(const Bitmap<Rgb, N>& colour, const Bitmap<float, N>* alpha = nullptr)
        : colour_(colour), alpha_(alpha) {}

    Pixel getSize() const override { return Pixel(colour_.getWidth(), colour_.getHeight()); }

    // alpha must not be null; it receives 1 when there is no alpha bitmap.
    Rgb getPixel(Pixel position, float* alpha) const override {
        *alpha = alpha_ ? (*alpha_)(position.x, position.y) : 1.0f;
        return colour_(position.x, position.y);
    }

private:
    const Bitmap<Rgb, N>& colour_;
    const Bitmap<float, N>* alpha_;
};

} // namespace Nuvela
