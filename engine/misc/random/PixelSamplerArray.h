#pragma once
// The per-pixel samplers of an image, stored by value column by column: pixel (x, y) is entry
// x * height + y.
#include <cstddef>
#include <new>

#include "misc/Object.h"
#include "misc/math/Pixel.h"

namespace Nuvela {

template <class T>
class PixelSamplerArray : public Noncopyable {
public:
    PixelSamplerArray() = default;
    ~PixelSamplerArray() {
        destroy();
        nuvelaFree(items_);
    }

    // Sizes the array to width x height entries of the full image (reallocating only when the
    // count changes) and constructs them in array order, entry i as make(x, y). Negative sizes
    // count as 0.
    template <class Make>
    void build(Pixel size, Make&& make) {
        const std::size_t width = size.x > 0 ? std::size_t(size.x) : 0;
        const std::size_t height = size.y > 0 ? std::size_t(size.y) : 0;
        const std::size_t count = width * height;
        destroy();
        if (count != capacity_) {
            nuvelaFree(items_);
            items_ = nullptr;
            capacity_ = 0;
            items_ = nuvelaAllocArray<T>(count);
            capacity_ = count;
        }
        height_ = height;
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t y = 0; y < height; ++y) {
                new (items_ + count_) T(make(int(x), int(y)));
                ++count_;
            }
        }
    }

    T& at(int x, int y) { return items_[std::size_t(x) * height_ + std::size_t(y)]; }
    std::size_t count() const { return count_; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }

private:
    void destroy() {
        for (std::size_t i = count_; i > 0; --i) items_[i - 1].~T();
        count_ = 0;
    }

    T* items_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
    std::size_t height_ = 0;
};

} // namespace Nuvela
