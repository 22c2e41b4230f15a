/*
 * Turns the integer setting RANDOM_SAMPLER into a newly allocated sampler built with the render's
 * seed and image size; kinds 1 to 7 also receive the render region, kind 0 does not.
 */
#include "misc/random/RandomSamplerFactory.h"

#include "api/Settings.h"
#include "misc/Exception.h"
#include "misc/random/Deterministic5dSampler.h"
#include "misc/random/PerPixelRandomSampler.h"
#include "misc/random/ScalableDeterministic5dSampler.h"
#include "misc/random/ScalableDeterministicOptimalSampler.h"
#include "misc/random/ScalableDeterministicPathtracingSampler.h"
#include "misc/random/SharedRandomSampler.h"
#include "misc/SettingIds.h"

namespace Nuvela {

Abstract::RandomSampler* createRandomSampler(Abstract::Settings& settings) {
    const int kind = settings.get(SettingId::RANDOM_SAMPLER).getInt();
    // The switch depends on this range check: its default branch stands for kind 7, so without the
    // check 8 or -1 would quietly get that sampler too.
    if (kind < 0 || kind > 7) NUVELA_STOP("NuvelaCore\\core\\ComponentsFactory", 216);
    const std::uint32_t seed = getRandomSeed(settings);
    const Pixel size = settings.getImageSize();
    // Pixel samplers only for the render region: each the sampler the whole image would give.
    Pixel start, end;
    settings.getImageRegion(start, end);
    switch (kind) {
    case 0: return new SharedRandomSampler(seed, size);
    case 1: return new PerPixelRandomSampler<ShirleyRng>(seed, size, start, end);
    case 2: return new Deterministic5dSampler(seed, size, start, end);
    case 3: return new ScalableDeterministic5dSampler(seed, size, start, end);
    case 4: return new ScalableDeterministicPathtracingSampler(seed, size, start, end);
    case 5: return new PerPixelRandomSampler<TeaTemplate<6>>(seed, size, start, end);
    case 6: return new ScalableDeterministicOptimalSampler(seed, size, start, end);
    default: return new PerPixelRandomSampler<MultiplyWithCarryRandom>(seed, size, start, end);
    }
}

} // namespace Nuvela
