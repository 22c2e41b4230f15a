/*
 * Keeps the render region in four relaxed atomics and hands it back as one value.
 */
#include "misc/DistributedRender.h"

namespace Nuvela {

void DistributedRender::setRenderRegion(int x0, int y0, int x1, int y1) {
    // Slots 0 to 3 hold x0, y0, x1, y1, the order in which renderRegion reads them.
    region_[0].store(x0, std::memory_order_relaxed);
    region_[1].store(y0, std::memory_order_relaxed);
    region_[2].store(x1, std::memory_order_relaxed);
    region_[3].store(y1, std::memory_order_relaxed);
}

RenderRegion DistributedRender::renderRegion() const {
    return RenderRegion{region_[0].load(std::memory_order_relaxed), region_[1].load(std::memory_order_relaxed),
                        region_[2].load(std::memory_order_relaxed), region_[3].load(std::memory_order_relaxed)};
}

} // namespace Nuvela
