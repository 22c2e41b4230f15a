#pragma once
#include <atomic>
#include <cstdint>

#include "components/renderers/Renderer.h"

namespace Nuvela {

class FrameBuffer;

// Light tracing: particles leave the lights chosen by power; the emission point and every
// surface a particle hits are connected to the camera and splatted into the frame buffer's
// light-splat image, whose scale (image pixels / paths traced) this engine keeps up to date.
class LightTracerRenderer final : public Abstract::Renderer {
public:
    struct Handler;

    explicit LightTracerRenderer(RenderSession& session);
    ~LightTracerRenderer() override;

    void render(const RenderRegion& region) override;
    bool needsPrecomputation() const override { return false; }

    // Light paths started in the current (or last) render.
    std::int64_t paths() const { return pathCount_.load(std::memory_order_relaxed); }

private:
    friend struct Handler;
    void updateScale();

    std::atomic<std::int64_t> pathCount_{0};
    RenderRegion region_;
    int pixelCount_ = 0;
    bool perspective_ = true;
    FrameBuffer* frameBuffer_ = nullptr;
};

} // namespace Nuvela
