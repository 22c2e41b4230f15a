#pragma once
// One generator-backed pixel sampler per image pixel.
#include "sampling/PixelSamplerArray.h"
#include "sampling/SimplePixelSampler.h"

namespace Nuvela {

template <class R>
class PerPixelRandomSampler final : public Abstract::RandomSampler {
public:
    // Each pixel's generator is seeded, in array order, with one draw of the own generator.
    PerPixelRandomSampler(std::uint32_t seed, Pixel imageSize, Pixel regionStart = Pixel(0, 0),
                          Pixel regionEnd = PixelSamplerArray<int>::WHOLE_IMAGE_END)
        : random_(seed) {
        pixels_.build(
            imageSize, regionStart, regionEnd, [this](int, int) { return SimplePixelSampler<R>(random_.next()); },
            [this](std::size_t n) {
                for (std::size_t i = 0; i < n; ++i) random_.next();
            });
    }

    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return &pixels_.at(x, y); }

    Abstract::PixelSampler* createPixelSampler() override {
        return new SimplePixelSampler<R>(random_.next() + 1);
    }

private:
    MultiplyWithCarryRandom random_;
    PixelSamplerArray<SimplePixelSampler<R>> pixels_;
};

} // namespace Nuvela
