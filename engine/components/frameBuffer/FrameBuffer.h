#pragma once
// FrameBuffer: the accumulation image of a render. Per output pixel and per record (the beauty
// and one per render pass) it keeps m x m sub-pixel cells (m = fb.internalResolutionMult for
// filtered records, 1 for unfiltered ones), each the running weighted mean of the samples the
// image filter spread into it. Rows grow upwards (row 0 is the bottom row).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "api/IFrameBuffer.h"
#include "components/ColorMappingTransform.h"
#include "components/frameBuffer/RenderStamp.h"
#include "components/frameBuffer/SpinWaitLock.h"
#include "base/Object.h"
#include "base/Stack.h"
#include "base/String.h"
#include "filters/ImageFilter.h"
#include "math/Pixel.h"
#include "math/Rgb.h"
#include "math/Vector2.h"

namespace Nuvela {

class Stats;
class FontRenderer;
class IRenderPass;
namespace Abstract {
class Settings;
class RenderPass;
} // namespace Abstract

// What the frame buffer needs of one render pass of the host's list.
struct FrameBufferPass {
    String name;
    bool filtered = true;
    bool colorMapped = false;
};

// Storage for the image-sized arrays: zero-filled pages from the system, which are touched
// only when written, so that a render of a small region of a large image costs memory and
// time for that region only. A value-initialised element is left as allocated (zero bits):
// containers of it are made at their size, never grown in place.
template <class T>
struct ZeroPageAllocator {
    using value_type = T;
    ZeroPageAllocator() = default;
    template <class U>
    ZeroPageAllocator(const ZeroPageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 16, "calloc aligns to 16 bytes");
        void* p = std::calloc(n, sizeof(T));
        if (!p && n) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const ZeroPageAllocator<U>&) const noexcept { return true; }
};
template <class T>
using ZeroPageVector = std::vector<T, ZeroPageAllocator<T>>;

// One cell: the weighted mean colour (r, g, b) and the sum of the weights w.
struct alignas(16) FrameBufferCell {
    float r, g, b, w;
};

// The buffer of one record (the beauty or one render pass).
struct PassBuffer {
    int multiplier = 1;    // m for filtered records, 1 for unfiltered ones
    int cellsPerPixel = 1; // multiplier^2
    int index = -666;      // -666 for the beauty, else the position in the pass list
    int colorMapped = 1;
    String name;
    ZeroPageVector<FrameBufferCell> cells; // cellsPerPixel x W x H
    int stride = 0;                     // cells per output row = cellsPerPixel x W
    int height = 0;

    // Index of the cell of internal pixel (X, Y) at this record's multiplier.
    int cellIndex(int X, int Y) const {
        const int m = multiplier;
        if (m == 1) return Y * stride + X;
        return (Y / m) * stride + cellsPerPixel * (X / m) + m * (X % m) + (Y % m);
    }
    // Index of the first cell of output pixel (x, y).
    int pixelIndex(int x, int y) const { return y * stride + cellsPerPixel * x; }
};

class FrameBuffer : public IFrameBuffer {
public:
    // drSlave: the process renders as a distributed-rendering slave; readPixels then answers black.
    explicit FrameBuffer(bool drSlave = false);
    // stats (not owned, may be null) feeds the render-stamp text.
    FrameBuffer(Stats* stats, bool drSlave);
    ~FrameBuffer() override;

    // The host's set-up: sizes and mapping from the settings, one record per pass of the list
    // (an Abstract::RenderPass gives its filtered and colorMapped flags; another IRenderPass is
    // filtered and asked for its mapping flag). The list is copied; the passes stay the host's.
    // Deactivates the render stamp.
    bool setup(Abstract::Settings* settings, Stack<IRenderPass*>* passes) override;

    // Sizes, image filter, multiplier and passes from the settings (passes: count records, not
    // owned, copied); buffers keep their content when their dimensions do not change. Returns
    // the result of setColorMapping with the settings' mapping. Throws the STOP exception for a
    // bad imageFilter value, and Exception (nothing changed) for an image whose buffers would not
    // fit in this machine's memory or exceed the cell index range.
    virtual bool setup(const Abstract::Settings& settings, const FrameBufferPass* passes, int count);

    // Clears the region {startX, startY, endX, endY} (output pixels, ends exclusive) of every
    // record: keepColors sets only the weights to 0. The alpha image is zeroed and the
    // light-splat image (when present) blackened over the region, its scale set to 0.
    void clearRegion(const int region[4], bool keepColors) override;

    // Expands format with the statistics and rebuilds the stamp mask; readPixels draws the
    // stamp box in the bottom-right corner while active. Throws the file exception when the
    // stamp font cannot be loaded.
    void applyRenderStamp(const String& format, bool active) override;

    // Output size (W, H).
    Pixel getSize() const override { return Pixel(width_, height_); }

    // Output pixels (start.x + i, start.y), i < count. channel: -1 beauty, -2 alpha, n >= 0
    // the record of pass n. alpha may be null. Safe against a concurrent setup: pixels outside
    // the size (or a pass) that the buffer has when the call runs read black.
    void readPixels(Pixel start, int count, int channel, bool colorMap, bool stamp, Rgb* out,
                    float* alpha) const override;
    // readPixels as the window displays it, of the pixels (start.x + i x step, start.y): the
    // cells of a colour-mapped record are mapped through the mapping's lookup table, each cell
    // before the cells are averaged; no stamp. For the library's own window only.
    void readDisplayPixels(Pixel start, int count, int step, int channel, Rgb* out) const;

    // Installs the mapping of params; false (and nothing changes) when it equals the current one.
    // The mapping installed before the current one is kept with its table: a host that switches
    // between two mappings every frame (the settings' one and its window's) builds no table anew.
    bool setColorMapping(const ColorMappingParams& params) override;

    // path with its render-stamp tokens expanded in file-name mode, the name the dump writers
    // (saveExr, writeExr of ExrDump.h) write to; empty, with the reason in error when given,
    // when path holds a malformed token.
    String dumpFileName(const String& path, String* error = nullptr) const;
    // The whole image as an EXR dump (no statistics attribute) to dumpFileName(path).
    bool saveExr(const String& path, String* error = nullptr) override;
    // Merges an EXR dump file; false (nothing changed) when it cannot be read or does not fit.
    bool loadExr(const String& path, String* error = nullptr) override;

    // Number of render passes (records minus the beauty).
    int passCount() const override { return static_cast<int>(records_.size()) - 1; }

    // The pass list of the last list set-up (empty after a set-up from FrameBufferPass records).
    const Stack<IRenderPass*>& renderPasses() const { return passes_; }
    // Pass n of that list as a render pass of the engines; null when it is not one.
    Abstract::RenderPass* renderPass(int n) const;
    const RenderStamp& renderStamp() const { return stamp_; }
    Stats* stats() const { return stats_; }

    // Splats a sample at film position (output pixels): beauty colour, alpha and, when
    // passValues is not null, one value per render pass in pass-list order. Thread-safe.
    void addSample(Vector2 position, const Rgb& color, float alpha, const Rgb* passValues);
    // Starts loading the beauty cells a sample at film position will update (a hint:
    // no effect on the image); called when the position is known, before the sample is traced.
    void prefetchSample(Vector2 position) const;

    // Records: 0 is the beauty; record n + 1 belongs to pass n.
    int recordCount() const { return static_cast<int>(records_.size()); }
    PassBuffer& record(int i) { return records_[i]; }
    const PassBuffer& record(int i) const { return records_[i]; }
    // The records added without the image filter.
    const std::vector<PassBuffer*>& unfilteredRecords() const { return unfiltered_; }

    // m = fb.internalResolutionMult of the last setup.
    int multiplier() const { return mult_; }
    bool isDrSlave() const { return drSlave_; }

    // Alpha image: sum of weight x alpha per beauty cell, same indices as the beauty record.
    // It is kept per block of ALPHA_BLOCK pixels of a row: a block whose samples all had alpha 1
    // stores nothing (its sums are its beauty weights, bit for bit) until a sample of another
    // alpha lands in it. alphaCells stores every block first, taking each row lock in turn:
    // never call it holding a row lock unless an earlier call (or exrViewOf) stored them.
    static constexpr int ALPHA_BLOCK = 64;
    ZeroPageVector<float>& alphaCells();

    // Light-splat image: W x H linear colours, index x x H + y; empty when the render does not
    // splat light paths. Engines add to it atomically per component.
    bool hasLightSplat() const { return !lightSplat_.empty(); }
    Rgb* lightSplat() { return lightSplat_.data(); }
    const Rgb* lightSplat() const { return lightSplat_.data(); }
    float lightSplatScale() const { return lightSplatScale_.load(std::memory_order_relaxed); }
    void setLightSplatScale(float s) { lightSplatScale_.store(s, std::memory_order_relaxed); }

    // The current mapping and its lookup table (null before the first setup or setColorMapping).
    std::shared_ptr<const ColorMappingState> colorMapping() const;

    // Holds the layout (size, records, passes, filter) against a concurrent setup, which takes
    // this lock exclusively: threads other than the host's (the distributed-rendering merge)
    // hold it while they read or merge the buffer.
    std::shared_lock<std::shared_mutex> lockLayout() const { return std::shared_lock<std::shared_mutex>(layoutLock_); }

    // Every update of a cell of output row y (in any record, and the alpha image) happens while
    // holding this row's lock; code that changes or reads whole cells outside addSample (merges
    // of dumps) holds it too. Hold one row lock at a time. A waiter spins briefly, then sleeps:
    // the holder may be a preempted idle-priority worker.
    class RowLock : public Noncopyable {
    public:
        RowLock(const FrameBuffer& fb, int outputRow) : lock_(fb.rowLock(outputRow)) { lock_.lock(); }
        ~RowLock() { lock_.unlock(); }

    private:
        SpinWaitLock& lock_;
    };

private:
    static constexpr int LOCK_STRIPES = 256;
    struct alignas(64) Stripe {
        SpinWaitLock lock;
    };
    SpinWaitLock& rowLock(int outputRow) const { return stripes_[outputRow & (LOCK_STRIPES - 1)].lock; }

    // How readPixels maps the cells of a colour-mapped record.
    enum class CellMapping { NONE, CURVE, TABLE };
    // Output i is pixel (start.x + i x step, start.y), step >= 1.
    template <CellMapping mapping>
    void readMapped(Pixel start, int count, int step, int channel, bool stamp, Rgb* out, float* alpha) const;

    // setup with layoutLock_ held; when the memory runs out the buffer is left empty and the
    // error names the image size.
    bool setupLocked(const Abstract::Settings& settings, const FrameBufferPass* passes, int count);
    // What setupLocked does.
    bool layOut(const Abstract::Settings& settings, const FrameBufferPass* passes, int count);
    // Reallocates and zeroes the cells when the record's dimensions change; true then.
    bool resizeRecord(PassBuffer& record);
    // The stored flag of the alpha block of output pixel x in row y; read and changed under
    // row y's lock.
    std::uint8_t& alphaStored(int x, int y) { return alphaStored_[alphaBlockIndex(x, y)]; }
    std::uint8_t alphaStored(int x, int y) const { return alphaStored_[alphaBlockIndex(x, y)]; }
    size_t alphaBlockIndex(int x, int y) const { return size_t(y) * size_t(alphaBlocksPerRow_) + size_t(x / ALPHA_BLOCK); }
    // Stores the alpha block of output pixel x in row y (its beauty weights); row y's lock held.
    void storeAlphaBlock(int x, int y);

    Stats* stats_ = nullptr;
    Stack<IRenderPass*> passes_;
    RenderStamp stamp_;
    // Created by the first applyRenderStamp; fallbackStats_ stands in for a null stats_.
    std::once_flag fontOnce_;
    std::unique_ptr<FontRenderer> font_;
    std::unique_ptr<Stats> fallbackStats_;
    bool drSlave_;
    int width_ = 0;
    int height_ = 0;
    int mult_ = 1;
    std::unique_ptr<Abstract::ImageFilter> filter_;
    std::vector<PassBuffer> records_;
    std::vector<PassBuffer*> filtered_;
    std::vector<PassBuffer*> unfiltered_;
    ZeroPageVector<float> alpha_;                   // zero pages where no block is stored
    ZeroPageVector<std::uint8_t> alphaStored_;      // per row, one flag per alpha block
    int alphaBlocksPerRow_ = 0;
    std::atomic<bool> alphaAllStored_{false};
    std::vector<Rgb> lightSplat_;
    int lightSplatWidth_ = 0;
    int lightSplatHeight_ = 0;
    std::atomic<float> lightSplatScale_{0.0f};
    std::atomic<std::shared_ptr<const ColorMappingState>> mapping_; // published whole
    std::mutex mappingLock_; // serialises setColorMapping; guards previousMapping_
    std::shared_ptr<const ColorMappingState> previousMapping_;
    mutable std::shared_mutex layoutLock_;
    mutable Stripe stripes_[LOCK_STRIPES];
};

} // namespace Nuvela
