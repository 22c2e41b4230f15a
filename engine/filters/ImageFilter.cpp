/*
 * Turns the settings into the constants that footprints are built from, with everything scaled to
 * internal pixels.
 */
#include "filters/ImageFilter.h"

#include "api/Settings.h"
#include "settings/SettingIds.h"

namespace Nuvela::Abstract {

void ImageFilter::initFromSettings(const Settings& settings) {
    const int mult = settings.get(SettingId::FB_INTERNAL_RESOLUTION_MULT).getInt();
    const float width = settings.get(SettingId::IMAGEFILTER_WIDTH).getFloat();
    Pixel start, end;
    settings.getImageRegion(start, end);
    regionStartX_ = start.x * mult;
    regionStartY_ = start.y * mult;
    regionEndX_ = end.x * mult;
    regionEndY_ = end.y * mult;
    halfWidth_ = float(mult) * width * 0.5f;
    // With mult 2 and width 3 the offsets are -2.5 and 3.5, so p = 10.5 covers pixels 8 to 13.
    lowOffset_ = Vector2(0.5f - halfWidth_, 0.5f - halfWidth_);
    highOffset_ = Vector2(0.5f + halfWidth_, 0.5f + halfWidth_);
}

} // namespace Nuvela::Abstract
