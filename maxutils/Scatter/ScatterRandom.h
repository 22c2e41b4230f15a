#pragma once
// The scatter's generators of five unit numbers per instance: "Congruent" (xorshift128) and
// "Halton" (bases 2, 3, 5, 7, 11). Every state word is set by the seed, so equal seeds give
// equal sequences on every machine.
#include <cstdint>
#include <memory>

#include "sampling/Random.h"

namespace Nuvela {

namespace Abstract {

class ScatterRandom {
public:
    virtual ~ScatterRandom() = default;
    virtual void seed(int s) = 0;
    // Five numbers in [0, 1).
    virtual void next(float out[5]) = 0;
};

} // namespace Abstract

// A step's number in [0, 1): the float whose mantissa is the top 23 bits of the output.
inline float unitFloat(std::uint32_t w) {
    const std::uint32_t bits = (w >> 9) | 0x3F800000u;
    float f;
    static_assert(sizeof f == sizeof bits);
    __builtin_memcpy(&f, &bits, sizeof f);
    return f - 1.f;
}

class PrngGenerator final : public Abstract::ScatterRandom {
public:
    void seed(int s) override { state_.seed(static_cast<std::uint32_t>(s)); }
    void next(float out[5]) override {
        for (int k = 0; k < 5; ++k) out[k] = unitFloat(state_.next());
    }

private:
    MultiplyWithCarryRandom state_ {0u};
};

class HaltonGenerator final : public Abstract::ScatterRandom {
public:
    HaltonGenerator();
    void seed(int s) override;
    void next(float out[5]) override;

private:
    struct Dimension {
        std::int32_t base;
        std::int32_t index;
        float reciprocal;
    };
    Dimension dims_[5];
};

// 0: PrngGenerator, 1: HaltonGenerator (index 1); any other value is a failed check.
std::unique_ptr<Abstract::ScatterRandom> createScatterRandom(int randomType);

} // namespace Nuvela
