#pragma once
// Ids of the built-in configuration keys, named after the rows of CoreSettingsTable.h.
#include "settings/CoreSettingsTable.h"

// Expands one settings-table row to a named id constant.
#define NUVELA_SETTING_ID_CONSTANT(NAME, ID, ...) inline constexpr int NAME = ID;

namespace Nuvela::SettingId {

NUVELA_CORE_SETTINGS(NUVELA_SETTING_ID_CONSTANT, NUVELA_SETTING_ID_CONSTANT, NUVELA_SETTING_ID_CONSTANT,
                     NUVELA_SETTING_ID_CONSTANT, NUVELA_SETTING_ID_CONSTANT)

} // namespace Nuvela::SettingId
