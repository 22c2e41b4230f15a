/*
 * Gathers map blocks as they are added, then registers their rollout dialogs in one later call.
 */
#include "Maps/MapDesc.h"

#include <map>
#include <utility>
#include <vector>

#include "rollouts/RolloutTable.h"

namespace Nuvela {

namespace {

struct MapBlock {
    ParamBlockDesc2* pbd;
    const wchar_t* name;
    RolloutTable table;
};

std::vector<MapBlock>& mapBlocks() {
    // Created on first use, so static initialisers in other source files can add blocks in
    // whatever order they run.
    static std::vector<MapBlock> blocks;
    return blocks;
}

} // namespace

void addMapBlock(ParamBlockDesc2& pbd, const wchar_t* name, RolloutTable table) { mapBlocks().push_back({&pbd, name, std::move(table)}); }

void registerMapDialogs(HINSTANCE module) {
    for (const MapBlock& block : mapBlocks()) {
        // A block without rollouts is skipped, as front() needs an element.
        if (!block.pbd->rollouts.empty()) registerRollouts(module, *block.pbd, block.name, {{block.pbd->rollouts.front().map_id, block.table}});
    }
}

} // namespace Nuvela
