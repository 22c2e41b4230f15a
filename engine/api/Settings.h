#pragma once
#include "api/Export.h"
#include "base/Object.h"
#include "settings/PropertyValue.h"
#include "math/Pixel.h"

namespace Nuvela::Abstract {

// The settings store every component reads its settings through, addressed by property id
// (see PropertyDescriptor). Implementations decide how unknown ids and out-of-range values
// are treated.
class Settings : public Polymorphic {
public:
    virtual PropertyValue get(int id) const = 0;
    virtual void set(int id, const PropertyValue& value) = 0;

    // (image.width, image.height).
    Pixel getImageSize() const;
    // Render region: start = (image.region.startX, image.region.startY); end = (image.region.endX,
    // image.region.endY) where an end of 0 stands for the image width or height (per axis). Cut
    // to the image, with end >= start: a region outside the image is empty.
    void getImageRegion(Pixel& start, Pixel& end) const;
    // The render region as x0, y0, x1, y1; false when it is empty.
    NUVELA_API bool getClippedRegion(int region[4]) const;
};

} // namespace Nuvela::Abstract
