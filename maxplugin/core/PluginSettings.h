#pragma once
// The plug-in's settings store and typed reads of settings that the plug-in registers itself.
#include "settings/MaxSettings.h"

namespace Nuvela {

// Store of the global settings and of each renderer.
using PluginSettingsStore = MaxSettings;

// Ids of the plug-in's own settings read here.
namespace PluginSettingId {
inline constexpr int IS_INTERACTIVE = 1036;
inline constexpr int LOCK_GUI = 1042;
inline constexpr int CUSTOM_MAT_ED = 160;
inline constexpr int ALPHA_ALWAYS_SOLID = 173;
inline constexpr int MB_USE_CAMERA = 1047;
inline constexpr int MB_USE_GEOMETRY = 1048;
inline constexpr int MB_TM_SEGMENTS = 632;
inline constexpr int MB_OFFSET = 634;
inline constexpr int MB_GEOMETRY_SEGMENTS = 636;
inline constexpr int TEXTURES_FILTER = 1045;
inline constexpr int VFB_AUTOSAVE_ENABLE = 186;
inline constexpr int DR_ENABLE = 1030;
inline constexpr int RESUME_FILENAME = 1031;
} // namespace PluginSettingId

// The value of a setting; the fallback when no descriptor has the id.
bool settingBool(const Abstract::Settings& settings, int id, bool fallback);
int settingInt(const Abstract::Settings& settings, int id, int fallback);
float settingFloat(const Abstract::Settings& settings, int id, float fallback);
// Stores a value when a descriptor has the id; answers whether it did.
bool setSettingIfKnown(Abstract::Settings& settings, int id, const PropertyValue& value);

} // namespace Nuvela
