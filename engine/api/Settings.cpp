#include "api/Settings.h"
#include "settings/SettingIds.h"

namespace Nuvela::Abstract {

Pixel Settings::getImageSize() const { return Pixel(get(SettingId::IMAGE_WIDTH).getInt(), get(SettingId::IMAGE_HEIGHT).getInt()); }

void Settings::getImageRegion(Pixel& start, Pixel& end) const {
    start = Pixel(get(SettingId::IMAGE_REGION_START_X).getInt(), get(SettingId::IMAGE_REGION_START_Y).getInt());
    const int endX = get(SettingId::IMAGE_REGION_END_X).getInt();
    const int endY = get(SettingId::IMAGE_REGION_END_Y).getInt();
    end = Pixel(endX != 0 ? endX : get(SettingId::IMAGE_WIDTH).getInt(), endY != 0 ? endY : get(SettingId::IMAGE_HEIGHT).getInt());
}

bool Settings::getClippedRegion(int region[4]) const {
    const Pixel size = getImageSize();
    Pixel start, end;
    getImageRegion(start, end);
    region[0] = start.x > 0 ? start.x : 0;
    region[1] = start.y > 0 ? start.y : 0;
    region[2] = end.x < size.x ? end.x : size.x;
    region[3] = end.y < size.y ? end.y : size.y;
    return region[0] < region[2] && region[1] < region[3];
}

} // namespace Nuvela::Abstract
