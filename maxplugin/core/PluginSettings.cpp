/*
 * Looks up an id's descriptor before touching the store, so an unregistered id gives the caller's
 * fallback, or false when setting. The value's type is not compared with the descriptor here;
 * callers must pick the matching reader.
 */
#include "PluginSettings.h"

#include "misc/PropertyDescriptor.h"

namespace Nuvela {

bool settingBool(const Abstract::Settings& settings, int id, bool fallback) {
    if (!PropertyDescriptor::get(id)) return fallback;
    return settings.get(id).getBool();
}

int settingInt(const Abstract::Settings& settings, int id, int fallback) {
    if (!PropertyDescriptor::get(id)) return fallback;
    return settings.get(id).getInt();
}

float settingFloat(const Abstract::Settings& settings, int id, float fallback) {
    if (!PropertyDescriptor::get(id)) return fallback;
    return settings.get(id).getFloat();
}

bool setSettingIfKnown(Abstract::Settings& settings, int id, const PropertyValue& value) {
    if (!PropertyDescriptor::get(id)) return false;
    settings.set(id, value);
    return true;
}

} // namespace Nuvela
