#include "api/Settings.h"

namespace Nuvela::Abstract {

Pixel Settings::getImageSize() const { return Pixel(get(110).getInt(), get(111).getInt()); }

void Settings::getImageRegion(Pixel& start, Pixel& end) const {
    start = Pixel(get(124).getInt(), get(125).getInt());
    const int endX = get(126).getInt();
    const int endY = get(127).getInt();
    end = Pixel(endX != 0 ? endX : get(110).getInt(), endY != 0 ? endY : get(111).getInt());
}

} // namespace Nuvela::Abstract
