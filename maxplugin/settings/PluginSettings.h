#pragma once
// The plug-in's own configuration properties and the renderer's parameter block NuvelaPb.
#include <cstdint>

#include "misc/PropertyDescriptor.h"

class ParamBlockDesc2;

namespace Nuvela {

// The plug-in's property records, in registration order. They live until the module unloads
// (the registry keeps pointers to them).
constexpr int PLUGIN_DESCRIPTOR_COUNT = 52;
extern PropertyDescriptor pluginDescriptors[PLUGIN_DESCRIPTOR_COUNT];

// Registers the plug-in properties after the core's, applies the release defaults (unless the
// process runs in developer mode) and gives NuvelaPb its parameters (once per process).
void registerPluginSettings();
void registerPluginSettings(bool developerMode);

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

// The parameter table, in block order.
const NuvelaPbRow* rows();
int rowCount();

// The process-wide block descriptor (parameters added by registerPluginSettings).
ParamBlockDesc2& descriptor();
// Adds every row of the table to desc, reading defaults and ranges from the registry.
void addParams(ParamBlockDesc2& desc);
} // namespace NuvelaPb

} // namespace Nuvela
