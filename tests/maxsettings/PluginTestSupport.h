#pragma once
// Registry set-up for the plug-in settings tests.
#include "settings/PropertyDescriptor.h"
#include "settings/PluginSettings.h"

namespace plugintest {

// The core's descriptors and the plug-in's, in the given mode (release unless developer).
inline void registerAll(bool developerMode = false) {
    Nuvela::PropertyDescriptor::registerBuiltins(developerMode);
    Nuvela::registerPluginSettings(developerMode);
}

} // namespace plugintest
