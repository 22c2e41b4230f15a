#include "Maps/MapDesc.h"

#include <vector>

#include "SunObject/RolloutTemplates.h"

namespace Nuvela {

namespace {

std::vector<ParamBlockDesc2*>& mapBlocks() {
    static std::vector<ParamBlockDesc2*> blocks;
    return blocks;
}

} // namespace

void addMapBlock(ParamBlockDesc2& pbd) { mapBlocks().push_back(&pbd); }

void registerMapDialogs(HINSTANCE module) {
    for (ParamBlockDesc2* pbd : mapBlocks()) {
        registerRolloutTemplates(module, *pbd, {});
    }
}

} // namespace Nuvela
