#pragma once
// The per-pixel samplers of the render region of an image, stored by value column by column:
// pixel (x, y) is entry (x - x0) * regionHeight + (y - y0). Each sampler is the one the whole
// image would give that pixel: the samplers of the other pixels are skipped, not built.
#include <algorithm>
#include <cstddef>
#include <new>

#include "base/Object.h"
#include "math/Pixel.h"

namespace Nuvela {

template <class T>
class PixelSamplerArray : public Noncopyable {
public:
    PixelSamplerArray() = default;
    ~PixelSamplerArray() {
        destroy();
        nuvelaFree(items_);
    }

    // The whole image: entry i as make(x, y) in column order. Negative sizes count as 0.
    template <class Make>
    void build(Pixel size, Make&& make) {
        build(size, Pixel(0, 0), size, make, [](std::size_t) {});
    }

    // Walks the image's pixels in column order (x outer, y inner): a pixel of the region
    // [start, end) (clamped to the image) gets make(x, y), and every run of n other pixels one
    // skip(n), which must advance the makers' state as n calls of make would. Reallocates only
    // when the entry count changes.
    template <class Make, class Skip>
    void build(Pixel size, Pixel start, Pixel end, Make&& make, Skip&& skip) {
        const int width = size.x > 0 ? size.x : 0;
        const int height = size.y > 0 ? size.y : 0;
        const int x0 = clampTo(start.x, width), x1 = std::max(x0, clampTo(end.x, width));
        const int y0 = clampTo(start.y, height), y1 = std::max(y0, clampTo(end.y, height));
        const std::size_t count = std::size_t(x1 - x0) * std::size_t(y1 - y0);
        destroy();
        if (count != capacity_) {
            nuvelaFree(items_);
            items_ = nullptr;
            capacity_ = 0;
            items_ = nuvelaAllocArray<T>(count);
            capacity_ = count;
        }
        x0_ = x0;
        y0_ = y0;
        height_ = std::size_t(y1 - y0);
        const std::size_t column = std::size_t(height);
        std::size_t pending = std::size_t(x0) * column; // pixels to skip before the next built one
        for (int x = x0; x < x1; ++x) {
            pending += std::size_t(y0);
            if (pending) skip(pending);
            pending = 0;
            for (int y = y0; y < y1; ++y) {
                new (items_ + count_) T(make(x, y));
                ++count_;
            }
            pending = std::size_t(height - y1);
        }
        pending += std::size_t(width - x1) * column;
        if (pending) skip(pending);
    }

    // The sampler of pixel (x, y) of the region.
    // The whole image as a region end (clamped to the image's size).
    static constexpr Pixel WHOLE_IMAGE_END = Pixel(1 << 30, 1 << 30);

    T& at(int x, int y) { return items_[std::size_t(x - x0_) * height_ + std::size_t(y - y0_)]; }
    std::size_t count() const { return count_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }

private:
    void destroy() {
        for (std::size_t i = count_; i > 0; --i) items_[i - 1].~T();
        count_ = 0;
    }

    static int clampTo(int v, int limit) { return v < 0 ? 0 : (v > limit ? limit : v); }

    T* items_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
    std::size_t height_ = 0;
    int x0_ = 0;
    int y0_ = 0;
};

} // namespace Nuvela
