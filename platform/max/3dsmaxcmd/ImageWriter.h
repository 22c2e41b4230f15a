#pragma once
// Writes finished images on a thread of its own while the next frame renders.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "RenderDriver.h"

namespace maxcmd {

// A bounded queue of image writes served by one thread, in the order submitted. Each write
// gets its own copy of the pixels, so the renderer may go on with the bitmap at once. submit
// waits while the queue is full: at most maxImages images wait, and the pixels held (waiting
// or being written) stay within maxBytes, but for one image, which is always taken.
class ImageWriter {
public:
    using Write = std::function<void(Bitmap& image)>;

    // Starts the writer thread; std::bad_alloc when there is no room for it.
    ImageWriter(std::size_t maxImages, std::size_t maxBytes);
    // Finishes every queued write first.
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Copies the image's pixels and queues write(copy). The write runs on the writer thread
    // and must not throw.
    void submit(const Bitmap& image, Write write);
    // Returns once every submitted write has run.
    void finish();

private:
    struct Item {
        host::BitmapPtr image;
        Write write;
        std::size_t bytes;
    };
    void run();

    const std::size_t maxImages_, maxBytes_;
    std::mutex lock_;
    std::condition_variable changed_; // an item queued or done, or the end asked for
    std::deque<Item> queue_;
    std::size_t queuedBytes_ = 0; // pixels held: waiting or being written
    bool busy_ = false; // the thread runs a write (taken off the queue)
    bool ending_ = false;
    std::thread thread_;
};

} // namespace maxcmd
