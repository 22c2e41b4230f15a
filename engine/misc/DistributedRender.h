#pragma once
#include <atomic>

#include "api/ICore.h"
#include "components/renderers/Renderer.h"

namespace Nuvela {

// Distributed rendering of the core. This build has no node link: it keeps the dump limit and
// the render region of the current render and is never linked to a node.
class NUVELA_API DistributedRender final : public IDistributedRender {
public:
    explicit DistributedRender(ICore* core) : core_(core) {}

    void setMaxDumpPixels(int pixels) override { maxDumpPixels_.store(pixels, std::memory_order_relaxed); }
    void setRenderRegion(int x0, int y0, int x1, int y1) override;
    bool isSlaveLinked() const override { return false; }

    int maxDumpPixels() const { return maxDumpPixels_.load(std::memory_order_relaxed); }
    RenderRegion renderRegion() const;
    ICore* core() const { return core_; }

private:
    ICore* core_;
    std::atomic<int> maxDumpPixels_{0};
    std::atomic<int> region_[4] = {0, 0, 0, 0};
};

} // namespace Nuvela
