#pragma once
// The class descriptor every map of the plug-in uses, and the registration of the maps'
// rollout templates.
#include <vector>

#include "MaxWin.h"
#include "PluginTemplate.h"
#include "rollouts/RolloutTable.h"

namespace Nuvela {

template <class T>
class MapClassDesc : public PluginClassDesc<T> {
public:
    MapClassDesc(const MCHAR* name, Class_ID id, const MCHAR* category) : PluginClassDesc<T>(name, TEXMAP_CLASS_ID, id, category) {}
};

// Every map block, for registering its local name and its first rollout's template and layout
// from the rollout's table.
void addMapBlock(ParamBlockDesc2& pbd, const wchar_t* name, RolloutTable table);

// Registers the dialog templates of the maps' rollouts for a module.
void registerMapDialogs(HINSTANCE module);

} // namespace Nuvela
