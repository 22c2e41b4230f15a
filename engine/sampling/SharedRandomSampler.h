#pragma once
// One generator-backed pixel sampler for all pixels of the image. Each thread that asks gets
// a sampler of its own (the first thread the one seeded from the render's seed, later threads
// ones seeded from it and their arrival number), so threads never share generator state.
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/CriticalSectionGuard.h"
#include "math/Pixel.h"
#include "sampling/SimplePixelSampler.h"

namespace Nuvela {

class SharedRandomSampler final : public Abstract::RandomSampler {
public:
    SharedRandomSampler(std::uint32_t seed, Pixel imageSize);
    ~SharedRandomSampler() override;

    // The calling thread's sampler, the same for every pixel.
    Abstract::PixelSampler* getPixelSampler(int x, int y) override;
    Abstract::PixelSampler* createPixelSampler() override;

private:
    using Sampler = SimplePixelSampler<MultiplyWithCarryRandom>;

    // A thread's sampler, padded so that samplers of different threads share no cache line.
    struct Slot {
        explicit Slot(std::uint32_t seed) : sampler(seed) {}
        Sampler sampler;
        std::thread::id thread;
        char padding[64];
    };

    Abstract::PixelSampler* findSlot();

    MultiplyWithCarryRandom random_;
    std::uint32_t firstSeed_;
    std::uint64_t instance_;
    CriticalSection lock_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

} // namespace Nuvela
