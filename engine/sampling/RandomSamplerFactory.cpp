/*
 * Builds the sampler a render draws from: the kind is range-checked first, then the seed, full
 * image size and region are read and handed to the class the switch picks.
 */
#include "sampling/RandomSamplerFactory.h"

#include "api/Settings.h"
#include "base/Exception.h"
#include "sampling/Deterministic5dSampler.h"
#include "sampling/PerPixelRandomSampler.h"
#include "sampling/ScalableDeterministic5dSampler.h"
#include "sampling/ScalableDeterministicOptimalSampler.h"
#include "sampling/ScalableDeterministicPathtracingSampler.h"
#include "sampling/SharedRandomSampler.h"
#include "settings/SettingIds.h"

namespace Nuvela {

std::unique_ptr<Abstract::RandomSampler> createRandomSampler(Abstract::Settings& settings) {
    const int kind = settings.get(SettingId::RANDOM_SAMPLER).getInt();
    // Stopping here on other values leaves 7 as the only kind that reaches the default label
    // below.
    if (kind < 0 || kind > 7) NUVELA_STOP("core/ComponentsFactory", 216);
    const std::uint32_t seed = getRandomSeed(settings);
    const Pixel size = settings.getImageSize();
    // Pixel samplers only for the render region: each the sampler the whole image would give.
    Pixel start, end;
    settings.getImageRegion(start, end);
    switch (kind) {
    // This kind takes the full size only, not the region.
    case 0: return std::make_unique<SharedRandomSampler>(seed, size);
    // The full size lets a region's pixels keep their whole-image seeds: with start (2, 0) in an
    // image 100 high, 200 draws are skipped before the first pixel.
    case 1: return std::make_unique<PerPixelRandomSampler<ShirleyRng>>(seed, size, start, end);
    case 2: return std::make_unique<Deterministic5dSampler>(seed, size, start, end);
    case 3: return std::make_unique<ScalableDeterministic5dSampler>(seed, size, start, end);
    case 4: return std::make_unique<ScalableDeterministicPathtracingSampler>(seed, size, start, end);
    case 5: return std::make_unique<PerPixelRandomSampler<TeaTemplate<6>>>(seed, size, start, end);
    case 6: return std::make_unique<ScalableDeterministicOptimalSampler>(seed, size, start, end);
    default: return std::make_unique<PerPixelRandomSampler<MultiplyWithCarryRandom>>(seed, size, start, end);
    }
}

} // namespace Nuvela
