#include "Maps/MapDesc.h"

#include <map>
#include <utility>
#include <vector>

#include "SunObject/RolloutTemplates.h"

namespace Nuvela {

namespace {

struct MapBlock {
    ParamBlockDesc2* pbd;
    std::vector<host::ControlTemplate> texts;
};

std::vector<MapBlock>& mapBlocks() {
    static std::vector<MapBlock> blocks;
    return blocks;
}

} // namespace

void addMapBlock(ParamBlockDesc2& pbd, std::vector<host::ControlTemplate> texts) { mapBlocks().push_back({&pbd, std::move(texts)}); }

void registerMapDialogs(HINSTANCE module) {
    for (const MapBlock& block : mapBlocks()) {
        std::map<MapID, std::vector<host::ControlTemplate>> extra;
        if (!block.texts.empty() && !block.pbd->rollouts.empty()) extra[block.pbd->rollouts.front().map_id] = block.texts;
        registerRolloutTemplates(module, *block.pbd, extra);
    }
}

} // namespace Nuvela
