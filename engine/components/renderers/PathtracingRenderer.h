#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "components/renderers/Renderer.h"
#include "base/Stack.h"
#include "math/Pixel.h"

namespace Nuvela {

namespace Abstract {
class PixelSampler;
}

// Brute-force path tracing: every sample follows one camera path, choosing each bounce by
// sampling the BSDF, and adds the light emitted by what the path hits (the environment when it
// escapes). No light sampling, GI solver, render pass or alpha.
class PathtracingRenderer final : public Abstract::Renderer {
public:
    using PixelEntry = SampledPixel;
    struct Handler;

    explicit PathtracingRenderer(RenderSession& session);
    ~PathtracingRenderer() override;

    void render(const RenderRegion& region) override;
    bool needsPrecomputation() const override { return false; }

private:
    friend struct Handler;
    // Busy byte of list entry i: a pixel's sampler serves one thread at a time when the region
    // has fewer pixels than the items in flight.
    void lockEntry(int i);
    void unlockEntry(int i) { busy_[i].store(0, std::memory_order_release); }

    Stack<PixelEntry> pixels_;
    std::unique_ptr<std::atomic<std::uint8_t>[]> busy_;
    int busyCount_ = 0;
};

} // namespace Nuvela
