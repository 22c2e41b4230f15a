#pragma once
// The class descriptor every map of the plug-in uses, and the registration of the maps'
// rollout templates.
#include "PluginTemplate.h"

namespace Nuvela {

template <class T>
class MapClassDesc : public ClassDescCommon {
public:
    MapClassDesc(const MCHAR* name, Class_ID id, const MCHAR* category) : name_(name), id_(id), category_(category) {}
    void* Create(BOOL) override { return createObject<T>(); }
    const MCHAR* ClassName() override { return name_; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return category_; }

private:
    const MCHAR* name_;
    Class_ID id_;
    const MCHAR* category_;
};

// Every map block, for registering their rollouts' templates.
void addMapBlock(ParamBlockDesc2& pbd);

// Registers the dialog templates of the maps' rollouts for a module.
void registerMapDialogs(HINSTANCE module);

} // namespace Nuvela
