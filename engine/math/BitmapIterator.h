#pragma once
// Abstract::BitmapIterator: the read interface through which images are saved; the image
// writer pulls the size and every pixel with its alpha through it.
#include "base/Object.h"
#include "math/Pixel.h"
#include "math/Rgb.h"

namespace Nuvela {
namespace Abstract {

class BitmapIterator : public Polymorphic, public Noncopyable {
public:
    ~BitmapIterator() override = default;
    // (width, height)
    virtual Pixel getSize() const = 0;
    // Colour of the pixel at position; its alpha is stored through alpha.
    virtual Rgb getPixel(Pixel position, float* alpha) const = 0;
};

} // namespace Abstract
} // namespace Nuvela
