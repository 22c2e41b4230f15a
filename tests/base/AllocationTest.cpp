/*
 * Checks that objects, arrays, Stack elements and raw blocks start at the alignment they ask for,
 * and that an impossible size throws.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "base/Object.h"
#include "base/Stack.h"
#include "threads/Scheduler.h"

using namespace Nuvela;

namespace {

bool alignedTo(const void* p, std::size_t alignment) { return reinterpret_cast<std::uintptr_t>(p) % alignment == 0; }

struct alignas(64) Line64 : Object {
    float value = 1.0f;
};
struct alignas(256) Line256 : Polymorphic {
    float value = 2.0f;
};

} // namespace

// Types that ask for more than malloc's alignment get it from the library's allocator.
TEST(Allocation, OverAlignedObjects) {
    // One block could be aligned by luck, so several sets are allocated in turn.
    for (int i = 0; i < 16; ++i) {
        std::unique_ptr<Line64> a(new Line64);
        std::unique_ptr<Line256> b(new Line256);
        std::unique_ptr<Line64[]> c(new Line64[3]);
        EXPECT_TRUE(alignedTo(a.get(), 64));
        EXPECT_TRUE(alignedTo(b.get(), 256));
        EXPECT_TRUE(alignedTo(c.get(), 64));
        // The size of a type is a multiple of its alignment, so an aligned array start aligns
        // later elements too.
        EXPECT_TRUE(alignedTo(&c[1], 64));
    }
    // Without this, the Core check below would prove nothing beyond ordinary malloc.
    EXPECT_GT(alignof(Core), alignof(std::max_align_t));
    std::unique_ptr<Core> core(new Core);
    std::unique_ptr<Scheduler> scheduler(new Scheduler(1));
    std::unique_ptr<FrameBuffer> frameBuffer(new FrameBuffer);
    EXPECT_TRUE(alignedTo(core.get(), alignof(Core)));
    EXPECT_TRUE(alignedTo(scheduler.get(), alignof(Scheduler)));
    EXPECT_TRUE(alignedTo(frameBuffer.get(), alignof(FrameBuffer)));
}

TEST(Allocation, ContainersOfOverAlignedElements) {
    Stack<Line64> stack;
    for (int i = 0; i < 40; ++i) stack.push(Line64());
    EXPECT_TRUE(alignedTo(&stack[0], 64));
    void* p = nuvelaMallocAligned(100, 128);
    EXPECT_TRUE(alignedTo(p, 128));
    nuvelaFree(p);
    // Adding 64 to this size would wrap around to 55, so the request must throw rather than return
    // a tiny block.
    EXPECT_THROW(nuvelaMallocAligned(UINT64_MAX - 8, 64), std::bad_alloc);
}
