#pragma once
#include <cmath>
#include <vector>

#include "common/ChiSquare.h"
#include "common/MapSettings.h"
#include "settings/SettingIds.h"

namespace Nuvela::Testing {

// The settings of a sampler over a whole image; nothing else is set.
class SamplerSettings : public MapSettings {
public:
    SamplerSettings(int kind, int seed, int width, int height) {
        set(SettingId::RANDOM_SAMPLER, kind);
        set(SettingId::RANDOM_SEED, seed);
        set(SettingId::IMAGE_WIDTH, width);
        set(SettingId::IMAGE_HEIGHT, height);
        for (int id : {SettingId::IMAGE_REGION_START_X, SettingId::IMAGE_REGION_START_Y, SettingId::IMAGE_REGION_END_X,
                       SettingId::IMAGE_REGION_END_Y})
            set(id, 0);
    }
};

} // namespace Nuvela::Testing
