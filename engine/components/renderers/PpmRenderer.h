#pragma once
#include <cstdint>
#include <memory>

#include "components/frameBuffer/SpinWaitLock.h"
#include "components/renderers/Renderer.h"
#include "base/Stack.h"
#include "math/Pixel.h"
#include "threads/IScheduler.h"

namespace Nuvela {

class PhotonMapGiSolver;
namespace Abstract {
class PixelSampler;
}

// Progressive photon mapping: puts a progressive photon map in the place of the session's
// primary GI solver, then runs iterations, each shooting a fresh photon map with a smaller
// lookup radius and taking ppm.samplesPerIter camera samples per region pixel that read it.
// The image accumulates over the iterations.
class PpmRenderer final : public Abstract::Renderer, public Abstract::Runnable {
public:
    using PixelEntry = SampledPixel;

    explicit PpmRenderer(RenderSession& session);
    ~PpmRenderer() override;

    void render(const RenderRegion& region) override;
    bool needsPrecomputation() const override { return false; }
    void run(int threadIndex) override;

    // The solver of the last render (owned by the shading integrator), or null.
    PhotonMapGiSolver* solver() const { return solver_; }

private:
    // Sum of the passes counter over all threads' blocks, plus one.
    int iterationNumber() const;

    RenderRegion region_;
    // Every region pixel once, shuffled.
    Stack<PixelEntry> pixels_;
    // One lock per list entry: with more samples in flight than pixels, two workers can reach
    // one pixel, whose sampler serves one thread at a time.
    std::unique_ptr<SpinWaitLock[]> busy_;
    int busyCount_ = 0;
    PhotonMapGiSolver* solver_ = nullptr;
};

} // namespace Nuvela
