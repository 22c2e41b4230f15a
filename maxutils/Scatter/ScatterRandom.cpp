/*
 * Implements the Halton sequence and the choice of generator by type; seed() comes before next(),
 * since a new HaltonGenerator starts at index 1 for any seed.
 */
#include "Scatter/ScatterRandom.h"

#include "base/Exception.h"

namespace Nuvela {

HaltonGenerator::HaltonGenerator()
    : dims_ {{2, 1, 0.5f}, {3, 1, 0.33333334f}, {5, 1, 0.2f}, {7, 1, 0.14285715f}, {11, 1, 0.09090909f}} {}

void HaltonGenerator::seed(int s) {
    MultiplyWithCarryRandom start(static_cast<std::uint32_t>(s));
    float u = 0.f;
    for (int i = 0; i < 4; ++i) u = unitFloat(start.next());
    // Gives a start from 1 to 100000, shared by all five bases.
    const std::int32_t h = 1 + static_cast<std::int32_t>(100000.f * u);
    for (Dimension& d : dims_) d.index = h;
}

void HaltonGenerator::next(float out[5]) {
    for (int k = 0; k < 5; ++k) {
        Dimension& d = dims_[k];
        std::int32_t j = d.index++;
        float sum = 0.f, f = d.reciprocal;
        // Mirrors the digits of the index about the point: index 6 in base 2 gives 0 * 0.5 + 1 *
        // 0.25 + 1 * 0.125 = 0.375.
        while (j != 0) {
            sum += static_cast<float>(j % d.base) * f;
            j /= d.base;
            f *= d.reciprocal;
        }
        out[k] = sum;
    }
}

std::unique_ptr<Abstract::ScatterRandom> createScatterRandom(int randomType) {
    switch (randomType) {
    case 0: return std::make_unique<PrngGenerator>();
    case 1: return std::make_unique<HaltonGenerator>();
    default: throw makeStopException("Scatter/RandomGenerators", 56);
    }
}

} // namespace Nuvela
