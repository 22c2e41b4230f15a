#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "components/renderers/HilbertBucketOrder.h"
#include "components/renderers/Renderer.h"
#include "base/CriticalSectionGuard.h"
#include "base/Stack.h"
#include "math/Rgb.h"
#include "threads/IScheduler.h"

namespace Nuvela {

// Renders the region as square buckets in Hilbert order, refining in a fixed number of steps:
// step 0 samples every pixel, each later step only the pixels that the neighbour test marks,
// initialSamples x (step + 1)^2 times each.
class BucketRenderer final : public Abstract::Renderer, public Abstract::Runnable {
public:
    explicit BucketRenderer(RenderSession& session);
    ~BucketRenderer() override;

    void render(const RenderRegion& region) override;
    bool needsPrecomputation() const override { return doShading; }
    void run(int threadIndex) override;

private:
    // A bucket's pixel columns are claimed one at a time from its slot word: bits 0-15 the
    // columns claimed, 16-39 the bucket column, 40-63 its row; EMPTY holds no bucket.
    static constexpr std::uint64_t EMPTY_SLOT = ~std::uint64_t(0);
    // Claims the next pixel column of the bucket in slot; false when it has none left.
    bool claimColumn(std::atomic<std::uint64_t>& slot, int& xs, int& ys, int& x, int& ye) const;

    RenderRegion region_;
    // One slot per worker: the bucket it renders. A worker that finds no bucket left helps the
    // others with the columns of theirs not yet taken, so that a step's last buckets do not
    // leave the other threads idle.
    std::unique_ptr<std::atomic<std::uint64_t>[]> slots_;
    int slotCount_ = 0;
    int bucketSize_ = 32;
    int totalItems_ = 0;
    // Buckets taken so far over all steps; written under the lock.
    std::atomic<int> bucketsDone_{0};
    float threshold_ = 0.03f;
    // Displayed colour of each region pixel at the start of a step, index (x - x0) x height + (y - y0).
    Stack<Rgb> snapshot_;
    // 1 = the pixel is sampled in the current step, same index.
    Stack<std::uint8_t> activeMap_;
    int step_ = 0;
    int initialSamples_ = 1;
    HilbertBucketOrder order_;
    // Serialises the taking of the next bucket.
    CriticalSection lock_;
};

} // namespace Nuvela
