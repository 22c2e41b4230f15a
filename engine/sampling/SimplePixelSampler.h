#pragma once
// A pixel sampler that answers every request from one generator, whatever the dimension.
#include <cstdint>

#include "sampling/GeneratorFill.h"
#include "sampling/PixelSampler.h"

namespace Nuvela {

template <class R>
class SimplePixelSampler final : public Abstract::PixelSampler {
public:
    explicit SimplePixelSampler(std::uint32_t seed) : random_(seed) {}

    void get1D(int, int count, float* out) override { fillFromGenerator(random_, count, out); }
    void get2D(int, int count, Vector2* out) override { fillFromGenerator(random_, count, out); }

    void nextSample() override {}

private:
    R random_;
};

} // namespace Nuvela
