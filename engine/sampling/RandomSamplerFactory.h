#pragma once
#include <memory>

#include "sampling/PixelSampler.h"

namespace Nuvela {

namespace Abstract {
class Settings;
}

// The random sampler of a render: the kind chosen by random.sampler, seeded with
// getRandomSeed and sized to the full image. An unknown kind throws the STOP exception.
std::unique_ptr<Abstract::RandomSampler> createRandomSampler(Abstract::Settings& settings);

} // namespace Nuvela
