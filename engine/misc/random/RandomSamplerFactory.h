#pragma once
#include "misc/random/PixelSampler.h"

namespace Nuvela {

namespace Abstract {
class Settings;
}

// The random sampler of a render: the kind chosen by random.sampler, seeded with
// getRandomSeed and sized to the full image. The caller owns it. An unknown kind throws the
// STOP exception.
Abstract::RandomSampler* createRandomSampler(Abstract::Settings& settings);

} // namespace Nuvela
