#pragma once
// The plug-in's own configuration properties, typed reads of settings and the renderer's
// parameter block NuvelaPb.
#include <cstdint>
#include <span>
#include <vector>

#include "settings/SettingInfo.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettingsTable.h"

class ParamBlockDesc2;

namespace Nuvela {

struct RolloutLayout;

// Ids of the plug-in's own settings and of the host objects of its block.
namespace PluginSettingId {
#define NUVELA_PLUGIN_ID_CONSTANT(NAME, ID, ...) inline constexpr int NAME = ID;
NUVELA_PLUGIN_SETTINGS(NUVELA_PLUGIN_ID_CONSTANT, NUVELA_PLUGIN_ID_CONSTANT, NUVELA_PLUGIN_ID_CONSTANT,
                       NUVELA_PLUGIN_ID_CONSTANT, NUVELA_PLUGIN_ID_CONSTANT)
NUVELA_PLUGIN_HOST_OBJECTS(NUVELA_PLUGIN_ID_CONSTANT)
#undef NUVELA_PLUGIN_ID_CONSTANT
} // namespace PluginSettingId

// The plug-in's keys in registration order (developer-mode defaults).
inline constexpr SettingInfo PLUGIN_SETTINGS[] = {NUVELA_SETTING_INFO_ROWS(NUVELA_PLUGIN_SETTINGS)};
static_assert(settingsUnique(PLUGIN_SETTINGS), "two plug-in settings share an id or a key");
static_assert(settingsDisjoint(PLUGIN_SETTINGS, CORE_SETTINGS), "a plug-in setting reuses a core id or key");

// The plug-in's property records, made from PLUGIN_SETTINGS. They live until the module
// unloads (the registry keeps pointers to them).
constexpr int PLUGIN_DESCRIPTOR_COUNT = static_cast<int>(std::size(PLUGIN_SETTINGS));
extern std::array<PropertyDescriptor, PLUGIN_DESCRIPTOR_COUNT> pluginDescriptors;

// Registers the plug-in properties after the core's (once per registry: a second call adds
// nothing), applies the release defaults unless the process runs in developer mode (the
// table's defaults otherwise) and gives NuvelaPb its parameters (once per process).
void registerPluginSettings();
void registerPluginSettings(bool developerMode);

// Store of the global settings and of each renderer.
using PluginSettingsStore = MaxSettings;

// The value of a setting; the fallback when no descriptor has the id.
bool settingBool(const Abstract::Settings& settings, int id, bool fallback);
int settingInt(const Abstract::Settings& settings, int id, int fallback);
float settingFloat(const Abstract::Settings& settings, int id, float fallback);
// The same with the table's default (developer mode) as the fallback.
bool settingBool(const Abstract::Settings& settings, int id);
int settingInt(const Abstract::Settings& settings, int id);
float settingFloat(const Abstract::Settings& settings, int id);
// Stores a value when a descriptor has the id; answers whether it did.
bool setSettingIfKnown(Abstract::Settings& settings, int id, const PropertyValue& value);

// One row of the NuvelaPb parameter table.
struct NuvelaPbRow {
    std::uint16_t id;         // parameter id = property id
    std::int32_t uiNameId;    // string-table id of the UI name; 0 marks a removed parameter
    std::uint32_t type;       // ParamType2, or PB_TYPE_FROM_DESCRIPTOR
    const wchar_t* name;      // internal name; null: the property key without its dots
    const char* uiName;       // UI name text (null for removed rows)
};
constexpr std::uint32_t PB_TYPE_FROM_DESCRIPTOR = 0xFFFFFFFFu;

namespace NuvelaPb {
constexpr short BLOCK_ID = 0;
constexpr int VERSION = 938477;
constexpr int FLAGS = 0x242;              // P_AUTO_CONSTRUCT | P_VERSION | P_CALLSETS_ON_LOAD
constexpr int REMOVED_FLAGS = 0x40000001; // P_OBSOLETE | P_ANIMATABLE
constexpr int LOCAL_NAME = 3080;          // "Paramblock of Nuvela Core"
constexpr int REMOVED_NAME = 3136;        // "Removed parameter"

// The parameter table, in block order: the listed parameters, then every setting with a property
// that a control of the rollouts binds and the list lacks, in the rollouts' order, shown as the
// control is labelled (blockRows of the Render Setup rollouts).
const NuvelaPbRow* rows();
int rowCount();
std::vector<NuvelaPbRow> blockRows(std::span<const RolloutLayout> rollouts);

// The process-wide block descriptor (parameters added by registerPluginSettings).
ParamBlockDesc2& descriptor();
// Adds every row of the table to desc, reading defaults and ranges from the registry.
void addParams(ParamBlockDesc2& desc);
} // namespace NuvelaPb

} // namespace Nuvela
