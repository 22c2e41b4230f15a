#pragma once
#include "misc/PropertyDescriptor.h"

namespace Nuvela::BuiltinDescriptors {

// The library's own configuration properties, in registration order (static objects that live
// until the library is unloaded).
constexpr int COUNT = 120;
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
