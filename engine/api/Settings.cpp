#include "api/Settings.h"
#include "misc/SettingIds.h"

namespace Nuvela::Abstract {

Pixel Settings::getImageSize() const { return Pixel(get(SettingId::IMAGE_WIDTH).getInt(), get(SettingId::IMAGE_HEIGHT).getInt()); }

void Settings::getImageRegion(Pixel& start, Pixel& end) const {
    start = Pixel(get(SettingId::IMAGE_REGION_START_X).getInt(), get(SettingId::IMAGE_REGION_START_Y).getInt());
    const int endX = get(SettingId::IMAGE_REGION_END_X).getInt();
    const int endY = get(SettingId::IMAGE_REGION_END_Y).getInt();
    end = Pixel(endX != 0 ? endX : get(SettingId::IMAGE_WIDTH).getInt(), endY != 0 ? endY : get(SettingId::IMAGE_HEIGHT).getInt());
}

} // namespace Nuvela::Abstract
