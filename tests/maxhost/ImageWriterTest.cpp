// The command-line renderer's image writer: writes run in order on their own thread, each on a
// copy of the pixels taken when it was queued, and a full queue holds the submitter back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "ImageWriter.h"

namespace {

host::BitmapPtr floatBitmap(int width, int height) {
    BitmapInfo bi;
    bi.SetWidth(width);
    bi.SetHeight(height);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    return host::BitmapPtr(TheManager->Create(&bi), [](Bitmap* b) { b->DeleteThis(); });
}

void fill(Bitmap& bm, float value) { bm.Fill(BMM_Color_fl(value, value, value, 1.f)); }

float firstRed(Bitmap& bm) {
    BMM_Color_fl px;
    bm.GetPixels(0, 0, 1, &px);
    return px.r;
}

// Holds every write until opened.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> guard(lock);
        opened.wait(guard, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> guard(lock);
            open = true;
        }
        opened.notify_all();
    }
};

TEST(ImageWriter, WritesCopiesInOrderAndFinishWaitsForAll) {
    auto source = floatBitmap(8, 4);
    std::vector<float> seen;
    {
        maxcmd::ImageWriter writer(2, std::size_t(1) << 20);
        for (int frame = 0; frame < 20; ++frame) {
            fill(*source, static_cast<float>(frame));
            writer.submit(*source, [&seen](Bitmap& image) { seen.push_back(firstRed(image)); });
        }
        // The renderer's bitmap goes on changing: the queued writes keep what they were given.
        fill(*source, -1.f);
        writer.finish();
        ASSERT_EQ(seen.size(), 20u);
    }
    for (int frame = 0; frame < 20; ++frame) EXPECT_EQ(seen[static_cast<size_t>(frame)], static_cast<float>(frame));
}

TEST(ImageWriter, AFullQueueHoldsTheSubmitterBack) {
    struct Case {
        const char* what;
        std::size_t maxImages, maxBytes;
        int taken; // submits that return while the first write is held
    };
    const std::size_t image = 8 * 4 * 4 * sizeof(float);
    const Case cases[] = {
        {"by count: one being written and two queued", 2, std::size_t(1) << 20, 3},
        {"by bytes: two images' pixels held", 8, 2 * image, 2},
        {"one image is always taken, however large", 8, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = floatBitmap(8, 4);
        Gate gate;
        std::atomic<int> written {0};
        std::atomic<int> submitted {0};
        maxcmd::ImageWriter writer(c.maxImages, c.maxBytes);
        std::thread submitter([&] {
            for (int i = 0; i < c.taken + 1; ++i) {
                writer.submit(*source, [&](Bitmap&) {
                    gate.wait();
                    ++written;
                });
                ++submitted;
            }
        });
        // A bound that is not kept lets the last submit return at once; a kept one never does
        // while the gate is shut.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (submitted.load() < c.taken && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(submitted.load(), c.taken);
        EXPECT_EQ(written.load(), 0);
        gate.release();
        submitter.join();
        writer.finish();
        EXPECT_EQ(written.load(), c.taken + 1);
    }
}

TEST(ImageWriter, ACopyKeepsSizeTypeGammaAndAlpha) {
    BitmapInfo bi;
    bi.SetWidth(5);
    bi.SetHeight(3);
    bi.SetType(BMM_TRUE_32);
    bi.SetGamma(2.2f);
    bi.SetAspect(1.5f);
    bi.SetFlags(MAP_HAS_ALPHA);
    host::BitmapPtr source(TheManager->Create(&bi), [](Bitmap* b) { b->DeleteThis(); });
    const BMM_Color_fl px(0.25f, 0.5f, 0.75f, 0.5f);
    source->PutPixels(4, 2, 1, &px);
    source->Display(L"frame");
    host::BitmapPtr copy(host::copyBitmap(*source), [](Bitmap* b) { b->DeleteThis(); });
    EXPECT_EQ(copy->Width(), 5);
    EXPECT_EQ(copy->Height(), 3);
    EXPECT_EQ(copy->Type(), BMM_TRUE_32);
    EXPECT_EQ(copy->Gamma(), 2.2f);
    EXPECT_EQ(copy->Aspect(), 1.5f);
    EXPECT_TRUE(copy->HasAlpha());
    EXPECT_FALSE(copy->IsDisplayed());
    BMM_Color_fl a, b;
    source->GetPixels(4, 2, 1, &a);
    copy->GetPixels(4, 2, 1, &b);
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.a, b.a);
}

} // namespace
