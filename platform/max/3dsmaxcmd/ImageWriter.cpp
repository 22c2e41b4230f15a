/*
 * Hands copies of images to one background thread, which runs the caller's write on each in queue
 * order. submit reserves the bytes, copies the pixels and queues the item; run takes items off the
 * front, writes them with the lock released and then gives the bytes back. lock_ guards the queue,
 * the byte count and the two flags, while changed_ wakes all waiters, and each tests its own
 * condition again.
 */
#include "ImageWriter.h"

#include <system_error>
#include <utility>

#include "threads/ThreadStart.h"

namespace maxcmd {

ImageWriter::ImageWriter(std::size_t maxImages, std::size_t maxBytes) : maxImages_(maxImages > 0 ? maxImages : 1), maxBytes_(maxBytes) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        Nuvela::failThreadStart(e.code().value(), "cannot start the image writer's thread");
    }
}

ImageWriter::~ImageWriter() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ImageWriter::submit(const Bitmap& image, Write write) {
    // Four floats a pixel: 1920 x 1080 comes to 33,177,600 bytes.
    const std::size_t bytes = static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height()) * 4 * sizeof(float);
    // Waits for room before the copy is made: no more than the bound is ever held.
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] {
            // An image larger than maxBytes_ gets in once nothing else is held; without the first
            // test it would wait forever.
            return queuedBytes_ == 0 || (queue_.size() < maxImages_ && queuedBytes_ + bytes <= maxBytes_);
        });
        queuedBytes_ += bytes;
    }
    Item item {host::BitmapPtr(nullptr, [](Bitmap* b) { b->DeleteThis(); }), std::move(write), bytes};
    try {
        item.image.reset(host::copyBitmap(image));
    } catch (...) {
        std::lock_guard<std::mutex> guard(lock_);
        queuedBytes_ -= bytes;
        throw;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(std::move(item));
    }
    changed_.notify_all();
}

void ImageWriter::finish() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return queue_.empty() && !busy_; });
}

void ImageWriter::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) return; // ending, and nothing left to write
        Item item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        guard.unlock();
        changed_.notify_all(); // a place in the queue is free
        item.write(*item.image);
        // The pixels are freed before their bytes are given back, so the count never falls below
        // what is held.
        item.image.reset();
        guard.lock();
        busy_ = false;
        queuedBytes_ -= item.bytes;
        changed_.notify_all();
    }
}

} // namespace maxcmd
