#pragma once
#include "components/renderers/Renderer.h"
#include "base/Stack.h"
#include "math/Pixel.h"
#include "threads/IScheduler.h"

namespace Nuvela {

namespace Abstract {
class PixelSampler;
}

// Renders in passes of one camera sample per region pixel, in a random pixel order fixed for
// the render; before every pass its own progressive VPL solver, installed as the session's
// primary GI solver, shoots a fresh small set of virtual point lights.
class VplRenderer final : public Abstract::Renderer, public Abstract::Runnable {
public:
    using PixelEntry = SampledPixel;

    explicit VplRenderer(RenderSession& session);
    ~VplRenderer() override;

    void render(const RenderRegion& region) override;
    bool needsPrecomputation() const override { return false; }
    void run(int threadIndex) override;

    // Passes rendered by the last render.
    int passes() const { return passes_; }

private:
    RenderRegion region_;
    Stack<PixelEntry> pixels_;
    int passes_ = 0;
};

} // namespace Nuvela
