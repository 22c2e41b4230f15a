#pragma once
#include "settings/PropertyDescriptor.h"
#include "settings/SettingInfo.h"

namespace Nuvela::BuiltinDescriptors {

// The library's own configuration properties, made from CORE_SETTINGS in registration order
// (static objects that live until the library is unloaded).
constexpr int COUNT = static_cast<int>(std::size(CORE_SETTINGS));
PropertyDescriptor& at(int index);

// A property whose default differs in release runs from its developer-mode default.
struct ReleaseDefault {
    int id;
    PropertyValue value;
};
constexpr int RELEASE_DEFAULT_COUNT = 7;
// The release defaults, in the order in which registration applies them.
const ReleaseDefault& releaseDefault(int index);

} // namespace Nuvela::BuiltinDescriptors
