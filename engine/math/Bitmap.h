#pragma once
// Bitmap<T, N>: an image of width x height pixels of type T (Rgb for colour, float for alpha
// and masks; N is 1 in every use), stored column by column: pixel (x, y) is element
// x * height + y. The storage is a Stack<T> whose buffer holds exactly width x height pixels.
#include <cstdint>

#include "base/Stack.h"
#include "math/Pixel.h"

namespace Nuvela {

template <class T, int N = 1>
class Bitmap : public Object {
public:
    Bitmap() = default;
    Bitmap(int width, int height) { setSize(width, height); }

    // Sets the size. The storage is reallocated only when width x height differs from the
    // current pixel count; its first min(old, new) pixels are kept, the others are undefined.
    // A negative side or a pixel count beyond the storage's 32-bit range throws the allocator's
    // bad-allocation exception and leaves the bitmap as it was.
    void setSize(int width, int height) {
        const std::int64_t wide = std::int64_t(width) * height;
        if (width < 0 || height < 0 || wide > INT32_MAX) nuvelaMalloc(UINT64_MAX);
        const int count = static_cast<int>(wide);
        if (count != pixels_.size()) {
            pixels_.reallocate(count);
            pixels_.resize(count);
        }
        width_ = width;
        height_ = height;
    }
    void setSize(const Pixel& size) { setSize(size.x, size.y); }

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    Pixel getSize() const { return Pixel(width_, height_); }
    int getPixelCount() const { return pixels_.size(); }
    bool isEmpty() const { return pixels_.size() == 0; }

    // Element index of pixel (x, y).
    int index(int x, int y) const { return x * height_ + y; }
    T& operator()(int x, int y) { return pixels_[x * height_ + y]; }
    const T& operator()(int x, int y) const { return pixels_[x * height_ + y]; }
    T& operator[](const Pixel& p) { return pixels_[p.x * height_ + p.y]; }
    const T& operator[](const Pixel& p) const { return pixels_[p.x * height_ + p.y]; }
    const T& getPixel(int x, int y) const { return (*this)(x, y); }
    void setPixel(int x, int y, const T& value) { (*this)(x, y) = value; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // The pixels of column x (height contiguous elements).
    T* column(int x) { return pixels_.data() + static_cast<std::int64_t>(x) * height_; }
    const T* column(int x) const { return pixels_.data() + static_cast<std::int64_t>(x) * height_; }
    T* data() { return pixels_.data(); }
    const T* data() const { return pixels_.data(); }
    const Stack<T>& getStorage() const { return pixels_; }

    void fill(const T& value) {
        for (int i = 0; i < pixels_.size(); ++i) pixels_[i] = value;
    }

private:
    Stack<T> pixels_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

} // namespace Nuvela
