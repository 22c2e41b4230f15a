/*
 * Passes a nonzero configured seed through unchanged, so generators seeded with it repeat their
 * sequences, and otherwise mixes two clock readings.
 */
#include "sampling/Random.h"

#include <ctime>

#include "api/Settings.h"
#include "win/Clock.h"
#include "settings/SettingIds.h"

namespace Nuvela {

std::uint32_t getRandomSeed(const Abstract::Settings& settings) {
    const std::uint32_t seed = static_cast<std::uint32_t>(settings.get(SettingId::RANDOM_SEED).getInt());
    if (seed != 0) return seed;
    const std::uint64_t t = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::time(nullptr)));
    const std::uint64_t c = static_cast<std::uint64_t>(Win::clockMs());
    const std::uint64_t x = t ^ c;
    // Folds the high half onto the low, so bits above 31 still count after the cast.
    return static_cast<std::uint32_t>(x ^ (x >> 32));
}

} // namespace Nuvela
