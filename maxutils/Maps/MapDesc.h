#pragma once
// The class descriptor every map of the plug-in uses, and the registration of the maps'
// rollout templates.
#include "PluginTemplate.h"

namespace Nuvela {

template <class T>
class MapClassDesc : public PluginClassDesc<T> {
public:
    MapClassDesc(const MCHAR* name, Class_ID id, const MCHAR* category) : PluginClassDesc<T>(name, TEXMAP_CLASS_ID, id, category) {}
};

// Every map block, for registering their rollouts' templates.
void addMapBlock(ParamBlockDesc2& pbd);

// Registers the dialog templates of the maps' rollouts for a module.
void registerMapDialogs(HINSTANCE module);

} // namespace Nuvela
