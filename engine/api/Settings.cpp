/*
 * Derives the image size and the render region from the integer settings behind get(), with one
 * rule for defaulted ends and for cutting to the image.
 */
#include "api/Settings.h"
#include "settings/SettingIds.h"

namespace Nuvela::Abstract {

Pixel Settings::getImageSize() const { return Pixel(get(SettingId::IMAGE_WIDTH).getInt(), get(SettingId::IMAGE_HEIGHT).getInt()); }

namespace {
int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

void Settings::getImageRegion(Pixel& start, Pixel& end) const {
    Pixel size = getImageSize();
    // A negative width or height counts as 0, so clamp never gets an upper limit below its lower
    // one.
    size = Pixel(size.x > 0 ? size.x : 0, size.y > 0 ? size.y : 0);
    const int endX = get(SettingId::IMAGE_REGION_END_X).getInt();
    const int endY = get(SettingId::IMAGE_REGION_END_Y).getInt();
    // Cut to the image: the readers index per-pixel state of the image by these bounds.
    start.x = clamp(get(SettingId::IMAGE_REGION_START_X).getInt(), 0, size.x);
    start.y = clamp(get(SettingId::IMAGE_REGION_START_Y).getInt(), 0, size.y);
    // With width 640 and start 600, an end of 0 gives 640; an end of 500 is raised to 600, leaving
    // the region empty.
    end.x = clamp(endX != 0 ? endX : size.x, start.x, size.x);
    end.y = clamp(endY != 0 ? endY : size.y, start.y, size.y);
}

bool Settings::getClippedRegion(int region[4]) const {
    Pixel start, end;
    getImageRegion(start, end);
    region[0] = start.x;
    region[1] = start.y;
    region[2] = end.x;
    region[3] = end.y;
    return region[0] < region[2] && region[1] < region[3];
}

} // namespace Nuvela::Abstract
