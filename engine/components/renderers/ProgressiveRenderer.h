#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "components/frameBuffer/SpinWaitLock.h"
#include "components/renderers/Renderer.h"
#include "base/Stack.h"
#include "math/Pixel.h"
#include "math/Rgb.h"
#include "threads/IScheduler.h"

namespace Nuvela {

// Renders the region in passes of one camera sample per pixel, in a random pixel order fixed
// for the render, until the pass limit, the time limit or a stop request; optionally spends
// extra samples on pixels whose displayed colour differs strongly from a neighbour's.
class ProgressiveRenderer final : public Abstract::Renderer, public Abstract::Runnable {
public:
    explicit ProgressiveRenderer(RenderSession& session);
    ~ProgressiveRenderer() override;

    void render(const RenderRegion& region) override;
    bool needsPrecomputation() const override { return doShading; }
    void run(int threadIndex) override;

private:
    // Entries i and i + k x ENTRY_LOCKS share a lock: a region of at most that many pixels has
    // one lock per entry, a larger one a fixed array instead of four bytes per pixel.
    static constexpr int ENTRY_LOCKS = 1 << 18;

    // Takes the lock of list entry i (two workers can reach one pixel when the region has
    // fewer pixels than the items in flight; its pixel sampler serves one thread at a time).
    // A waiter sleeps after a short spin: the holder may be a preempted idle-priority worker.
    void lockEntry(int i) { busy_[i & (ENTRY_LOCKS - 1)].lock(); }
    void unlockEntry(int i) { busy_[i & (ENTRY_LOCKS - 1)].unlock(); }

    // The region pixel of a list entry: entry = (x - x0) x height + (y - y0).
    Pixel entryPixel(std::uint32_t entry) const {
        const std::uint32_t height = static_cast<std::uint32_t>(region_.height());
        return Pixel(region_.x0 + static_cast<int>(entry / height), region_.y0 + static_cast<int>(entry % height));
    }

    // Every region pixel once, in render order, as (x - x0) x height + (y - y0).
    Stack<std::uint32_t> pixels_;
    RenderRegion region_;
    float adaptivity_ = 0.0f;
    bool adaptive_ = false;
    float threshold_ = 0.03f;
    // One byte per region pixel, index (x - x0) x height + (y - y0): 1 = extra samples.
    Stack<std::uint8_t> errorMap_;
    // Displayed colour of every region pixel at the last error-map update, same index.
    Stack<Rgb> snapshot_;
    // The entry locks (ENTRY_LOCKS at most), one held while a worker samples a pixel.
    std::unique_ptr<SpinWaitLock[]> busy_;
    int busyCount_ = 0;
};

} // namespace Nuvela
