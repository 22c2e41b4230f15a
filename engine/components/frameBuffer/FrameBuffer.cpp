/*
 * Accumulates weighted samples into per-pixel cells for a beauty record and one record per render
 * pass, and reads them back as averaged, optionally colour-mapped and stamped pixels. Setup lays
 * out the records, the alpha image and the light-splat image under the exclusive layout lock,
 * which readers share; samples, clears and reads then work row by row under row locks. Alpha is
 * kept lazily: as long as a block of pixels has seen only opaque samples, its alpha sum equals its
 * weight sum and the weights stand for it. The colour mapping is an immutable shared state,
 * swapped whole, so it can change during a read.
 */
#include "components/frameBuffer/FrameBuffer.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <immintrin.h>
#include <mutex>

#include "api/Settings.h"
#include "components/frameBuffer/ExrDump.h"
#include "components/renderPasses/RenderPass.h"
#include "core/Stats.h"
#include "base/Exception.h"
#include "settings/EngineKinds.h"
#include "settings/SettingIds.h"
#include "filters/ImageFilterFactory.h"
#include "math/Simd.h"
#include "components/frameBuffer/FontRenderer.h"

namespace Nuvela {

namespace {

// Running weighted mean of one cell: (c w + value weight) / (w + weight), weight in lane 3.
NUVELA_FORCEINLINE void accumulate(FrameBufferCell& cell, __m128 value, __m128 weight) {
    // The load is aligned, so cells must sit on 16-byte boundaries. A cell with mean 2 and weight
    // 1 that receives 5 with weight 0.5 becomes (2 + 2.5) / 1.5 = 3 with weight 1.5; lane 3 takes
    // the new weight, since the mean formula means nothing there.
    __m128 c = _mm_load_ps(&cell.r);
    __m128 w = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 nw = _mm_add_ps(w, weight);
    __m128 mean = _mm_div_ps(_mm_add_ps(_mm_mul_ps(c, w), _mm_mul_ps(value, weight)), nw);
    _mm_store_ps(&cell.r, Simd::select(Simd::mask3(), mean, nw));
}

// Refuses, before anything is allocated, an image whose records, alpha and light-splat images
// would not fit in the machine's memory, or whose cells the int cell indices cannot address.
void checkMemory(int width, int height, int mult, const FrameBufferPass* passes, int count, bool splat) {
    // The arithmetic is in double so that huge sizes cannot overflow before they are refused. At
    // multiplier 2, one filtered and one unfiltered pass give 4 + 4 + 1 = 9 cells a pixel, plus 4
    // alpha floats; with 16-byte cells that is 160 bytes a pixel, or 332 MB for 1920 x 1080.
    const double pixels = double(width) * double(height);
    const double m2 = double(mult) * double(mult);
    double cells = m2;
    for (int j = 0; j < count; ++j) cells += passes[j].filtered ? m2 : 1.0;
    const double bytes = pixels * (cells * sizeof(FrameBufferCell) + m2 * sizeof(float) + (splat ? sizeof(Rgb) : 0));
    const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
    auto size = [](double b) {
        char text[64];
        std::snprintf(text, sizeof text, b >= 1e9 ? "%.1f GB" : "%.0f MB", b >= 1e9 ? b / 1e9 : std::max(1.0, b / 1e6));
        return std::string(text);
    };
    const std::string image = std::to_string(width) + " x " + std::to_string(height) +
                              (mult > 1 ? " at resolution multiplier " + std::to_string(mult) : std::string());
    // sysconf answers -1 for a value it cannot tell; a negative product skips this test, not the
    // index limit below.
    if (memory > 0 && bytes > memory)
        throw Exception(String("Image " + image + " needs " + size(bytes) + " of memory for its frame buffer; this machine has " +
                               size(memory) + ": lower the image size or its resolution multiplier"),
                        Exception::CODE_STOP, ErrorKind::Refusal);
    if (pixels * m2 > double(std::numeric_limits<int>::max()))
        throw Exception(String("Image " + image + " is too large: at most " +
                               std::to_string(std::numeric_limits<int>::max()) + " internal pixels; lower the image size or its resolution multiplier"),
                        Exception::CODE_STOP, ErrorKind::Refusal);
}

// One image row's part of the stamp box (the bottom-right ex x ey pixels; mask row = ey - 1 - y),
// drawn over the pixels it covers; no row when the stamp is off or the row lies above the box.
class StampRow {
public:
    // The cheap height test comes first so that rows above the box do not copy the mask. readState
    // then fetches extent and mask together, and the row is computed from that extent, so a
    // smaller new extent yields a negative row and no drawing. Row 0 is the bottom of the image:
    // with an 11-pixel-high box, y = 2 uses mask row 8.
    StampRow(const RenderStamp& stamp, bool wanted, int y, int width) : width_(width) {
        if (!wanted || !stamp.isActive()) return;
        const Pixel e = stamp.extent();
        if (y < e.y && stamp.readState(extent_, mask_)) row_ = extent_.y - 1 - y;
        if (row_ >= extent_.y) row_ = -1;
    }
    void draw(int x, Rgb& c) const {
        if (row_ < 0) return;
        const int col = x - (width_ - extent_.x);
        if (col < 0 || col >= extent_.x) return;
        // Box pixels that the mask does not cover count as background. Background (mask 1) halves
        // the colour and a glyph (mask 0) blends it half with white: 0.6 becomes 0.3 or 0.8.
        // Clamping to 1 first keeps bright pixels from washing out the text; alpha is left alone.
        const float m = row_ < mask_.getHeight() && col < mask_.getWidth() ? mask_(col, row_) : 1.0f;
        c.r = (std::min(c.r, 1.0f) + (1.0f - m)) * 0.5f;
        c.g = (std::min(c.g, 1.0f) + (1.0f - m)) * 0.5f;
        c.b = (std::min(c.b, 1.0f) + (1.0f - m)) * 0.5f;
    }

private:
    int width_;
    Pixel extent_ {0, 0};
    Bitmap<float> mask_;
    int row_ = -1;
};

// A pixel's colour: its cells (light added) mapped when map, averaged by their weights; the
// last cell's colour when no cell has weight.
template <class MapCell>
inline Rgb averageCells(const FrameBufferCell* cells, int count, __m128 light, bool map, const MapCell& mapCell) {
    // Mapping happens per cell, before averaging, so one very bright cell cannot dominate its
    // pixel. Light is added to each cell unweighted and thus appears once in the mean. Lane 3 of
    // the result holds no alpha; the caller sets that.
    __m128 sum = _mm_setzero_ps();
    float weight = 0.0f;
    for (int k = 0; k < count; ++k) {
        __m128 v = _mm_add_ps(_mm_load_ps(&cells[k].r), light);
        if (map) v = mapCell(v);
        sum = _mm_add_ps(sum, _mm_mul_ps(v, _mm_set1_ps(cells[k].w)));
        weight += cells[k].w;
    }
    if (weight > 0.0f) return Rgb(_mm_div_ps(sum, _mm_set1_ps(weight)));
    __m128 v = _mm_add_ps(_mm_load_ps(&cells[count - 1].r), light);
    return Rgb(map ? mapCell(v) : v);
}

} // namespace

// Without a Stats object, stamps and dump names are formatted from a fallback Stats(1). With
// drSlave set, pixel reads answer black.
FrameBuffer::FrameBuffer(bool drSlave) : drSlave_(drSlave) {}

FrameBuffer::FrameBuffer(Stats* stats, bool drSlave) : stats_(stats), drSlave_(drSlave) {}

FrameBuffer::~FrameBuffer() = default;

// Needs the multiplier and the new image size to be set already. A record of unchanged shape keeps
// its accumulated cells and answers false; comparing stride and height as well as count tells 200
// x 100 from 100 x 200.
bool FrameBuffer::resizeRecord(PassBuffer& r) {
    r.cellsPerPixel = r.multiplier * r.multiplier;
    const size_t count = size_t(r.cellsPerPixel) * size_t(width_) * size_t(height_);
    const int stride = r.cellsPerPixel * width_;
    if (r.cells.size() == count && r.stride == stride && r.height == height_) return false;
    ZeroPageVector<FrameBufferCell>().swap(r.cells); // the old image goes first
    ZeroPageVector<FrameBufferCell>(count).swap(r.cells);
    r.stride = stride;
    r.height = height_;
    return true;
}

// Describes the passes before taking the lock, and keeps a record for a null slot so that record j
// + 1 still belongs to pass j. The result tells whether the colour mapping changed, not whether
// the size did.
bool FrameBuffer::setup(Abstract::Settings* settings, Stack<IRenderPass*>* passes) {
    const int count = passes ? passes->size() : 0;
    std::vector<FrameBufferPass> records(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        IRenderPass* pass = (*passes)[j];
        FrameBufferPass& r = records[size_t(j)];
        if (!pass) continue; // an empty slot: a filtered record nobody writes
        r.name = pass->getName();
        r.colorMapped = pass->isColorMapped();
        if (auto* p = dynamic_cast<Abstract::RenderPass*>(pass)) r.filtered = p->filtered;
    }
    std::unique_lock<std::shared_mutex> layout(layoutLock_);
    const bool changed = setupLocked(*settings, records.data(), count);
    // Has to follow setupLocked, which empties passes_.
    for (int j = 0; j < count; ++j) passes_.push((*passes)[j]);
    return changed;
}

// Null for an index out of range, an empty slot, or a pass that does not derive from
// Abstract::RenderPass.
Abstract::RenderPass* FrameBuffer::renderPass(int n) const {
    return n >= 0 && n < passes_.size() ? dynamic_cast<Abstract::RenderPass*>(passes_[n]) : nullptr;
}

// Lays out records from descriptions alone; passes_ stays empty, so renderPass answers null
// afterwards.
bool FrameBuffer::setup(const Abstract::Settings& settings, const FrameBufferPass* passes, int count) {
    std::unique_lock<std::shared_mutex> layout(layoutLock_);
    return setupLocked(settings, passes, count);
}

// The caller holds layoutLock_ exclusively. Only running out of memory resets the buffer here;
// other exceptions pass through unchanged.
bool FrameBuffer::setupLocked(const Abstract::Settings& settings, const FrameBufferPass* passes, int count) {
    try {
        return layOut(settings, passes, count);
    } catch (const std::bad_alloc&) {
        // No half-sized buffer stays behind for a window to read.
        passes_.clear();
        records_.clear();
        filtered_.clear();
        unfiltered_.clear();
        ZeroPageVector<float>().swap(alpha_);
        ZeroPageVector<std::uint8_t>().swap(alphaStored_);
        std::vector<Rgb>().swap(lightSplat_);
        lightSplatWidth_ = lightSplatHeight_ = 0;
        const Pixel size = settings.getImageSize();
        // A zero size makes later reads fall outside the image and come back black.
        width_ = height_ = 0;
        throw Exception(String("Out of memory while allocating the frame buffer of image " + std::to_string(size.x) + " x " +
                               std::to_string(size.y) + ": the image does not fit in the memory this process can get"),
                        Exception::CODE_STOP, ErrorKind::OutOfMemory);
    }
}

// The memory check and the filter creation come before the first change of a member, so a refused
// image or filter leaves the previous layout usable.
bool FrameBuffer::layOut(const Abstract::Settings& settings, const FrameBufferPass* passes, int count) {
    const auto renderer = static_cast<RendererKind>(settings.get(SettingId::RENDERER).getInt());
    const bool splat = renderer == RendererKind::LightTracer ||
                       (renderer == RendererKind::Vcm &&
                        splatsToFrameBuffer(static_cast<VcmMode>(settings.get(SettingId::VCM_MODE).getInt())));
    checkMemory(settings.getImageSize().x, settings.getImageSize().y,
                settings.get(SettingId::FB_INTERNAL_RESOLUTION_MULT).getInt(), passes, count, splat);
    std::unique_ptr<Abstract::ImageFilter> filter = createImageFilter(settings);
    passes_.clear();
    stamp_.deactivate();
    const Pixel size = settings.getImageSize();
    width_ = size.x;
    height_ = size.y;
    filter_ = std::move(filter);
    mult_ = settings.get(SettingId::FB_INTERNAL_RESOLUTION_MULT).getInt();

    // The vector must reach its final size before pointers to its elements go into filtered_ and
    // unfiltered_; a later resize could move the records and leave those pointers dangling.
    records_.resize(size_t(count) + 1);
    filtered_.clear();
    unfiltered_.clear();
    PassBuffer& beauty = records_[0];
    beauty.multiplier = mult_;
    beauty.colorMapped = 1;
    beauty.name = String("BEAUTY");
    // Not an index into passValues: addSample handles the beauty record apart and starts its pass
    // loop at the second filtered record.
    beauty.index = -666;
    filtered_.push_back(&beauty);
    for (int j = 0; j < count; ++j) {
        PassBuffer& r = records_[size_t(j) + 1];
        r.multiplier = passes[j].filtered ? mult_ : 1;
        r.colorMapped = passes[j].colorMapped ? 1 : 0;
        r.name = passes[j].name;
        r.index = j;
        (passes[j].filtered ? filtered_ : unfiltered_).push_back(&r);
    }
    const bool beautyResized = resizeRecord(beauty);
    for (size_t i = 1; i < records_.size(); ++i) resizeRecord(records_[i]);
    // Alpha matches the beauty cells one to one, so it is replaced along with them, and the new
    // block flags start as not stored. An image of unchanged shape keeps both. The block count
    // rounds up to cover a partial last block.
    if (beautyResized || alpha_.size() != beauty.cells.size()) {
        ZeroPageVector<float>().swap(alpha_);
        ZeroPageVector<float>(beauty.cells.size()).swap(alpha_);
        alphaBlocksPerRow_ = (width_ + ALPHA_BLOCK - 1) / ALPHA_BLOCK;
        ZeroPageVector<std::uint8_t>().swap(alphaStored_);
        ZeroPageVector<std::uint8_t>(size_t(alphaBlocksPerRow_) * size_t(height_)).swap(alphaStored_);
        alphaAllStored_.store(false, std::memory_order_relaxed);
    }

    if (splat) {
        // Both dimensions are compared because the splat image is stored by columns (x * height +
        // y): a transposed image has the same element count but another layout. Unchanged
        // dimensions keep the accumulated light.
        if (lightSplatWidth_ != width_ || lightSplatHeight_ != height_ || lightSplat_.empty()) {
            lightSplat_.assign(size_t(width_) * size_t(height_), Rgb::BLACK);
            lightSplatWidth_ = width_;
            lightSplatHeight_ = height_;
        }
    } else {
        std::vector<Rgb>().swap(lightSplat_);
        lightSplatWidth_ = lightSplatHeight_ = 0;
    }
    return setColorMapping(ColorMappingParams::fromSettings(settings));
}

// Region ends are exclusive and clamped to the image; an empty region does nothing. With
// keepColors only the weights go to zero: averageCells then still shows the last cell's old
// colour, and the first new sample replaces it entirely, since the old mean enters with weight 0.
void FrameBuffer::clearRegion(const int region[4], bool keepColors) {
    const int x0 = std::max(region[0], 0), y0 = std::max(region[1], 0);
    const int x1 = std::min(region[2], width_), y1 = std::min(region[3], height_);
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = y0; y < y1; ++y) {
        RowLock lock(*this, y);
        for (PassBuffer& r : records_) {
            FrameBufferCell* c = r.cells.data() + r.pixelIndex(x0, y);
            FrameBufferCell* end = r.cells.data() + r.pixelIndex(x1, y);
            for (; c != end; ++c) {
                if (keepColors)
                    c->w = 0.0f;
                else
                    *c = FrameBufferCell{0.0f, 0.0f, 0.0f, 0.0f};
            }
        }
        const PassBuffer& beauty = records_[0];
        // Walks block by block so that blocks not stored, which hold zeros already, are not
        // touched. A stored block stays marked as stored, its zeroed alpha agreeing with the
        // zeroed weights.
        for (int x = x0; x < x1;) {
            const int blockEnd = std::min(x1, (x / ALPHA_BLOCK + 1) * ALPHA_BLOCK);
            if (alphaStored(x, y))
                std::fill(alpha_.begin() + beauty.pixelIndex(x, y), alpha_.begin() + beauty.pixelIndex(blockEnd, y), 0.0f);
            x = blockEnd;
        }
        if (!lightSplat_.empty())
            for (int x = x0; x < x1; ++x) lightSplat_[size_t(x) * height_ + y] = Rgb::BLACK;
    }
    // The scale belongs to the whole image, so clearing even a small region resets it, and light
    // outside the region reads as black until a new scale is set.
    if (!lightSplat_.empty()) setLightSplatScale(0.0f);
}

// Spreads one sample over the internal cells under the filter's footprint; null passValues updates
// the beauty record alone. It takes row locks but not layoutLock_, so setup must not run
// meanwhile.
void FrameBuffer::addSample(Vector2 position, const Rgb& color, float alpha, const Rgb* passValues) {
    const int m = mult_;
    float wx[Abstract::ImageFilter::MAX_FOOTPRINT];
    float wy[Abstract::ImageFilter::MAX_FOOTPRINT];
    const auto fp = filter_->getFootprint(Vector2(position.x * float(m), position.y * float(m)), wx, wy);
    const size_t filteredCount = passValues ? filtered_.size() : 1;

    if (fp.start.x < fp.end.x) {
        // The footprint's output columns span at most two alpha blocks; internal columns from
        // splitX on lie in the second.
        const unsigned blockPixels = unsigned(m) * ALPHA_BLOCK; // internal columns of a block
        // If blocks were 32 pixels wide, m = 2 would give 64 internal columns a block, and a
        // footprint over columns 62 to 65 would have blockFirst 0, blockLast 1 and splitX 64.
        const unsigned blockFirst = unsigned(fp.start.x) / blockPixels, blockLast = unsigned(fp.end.x - 1) / blockPixels;
        const int splitX = int((blockFirst + 1) * blockPixels);
        int Y = fp.start.y;
        while (Y < fp.end.y) {
            // All internal rows of one output row under that row's lock.
            const int row = Y / m;
            // With m = 4 and Y = 6, the output row is 1 and this pass covers internal rows 6 and
            // 7; the next one starts at 8 under the lock of row 2.
            const int rowEnd = std::min(fp.end.y, (row + 1) * m);
            RowLock lock(*this, row);
            std::uint8_t* stored = alphaStored_.data() + alphaBlockIndex(0, row);
            // Must run before the sample's weight is added, because the copied weights stand for
            // the opaque samples so far. After three samples of weight 1 and alpha 1, one with
            // alpha 0.5 sets the sum to 3 and then adds 0.5: 3.5 over a weight of 4 gives 0.875.
            if (alpha != 1.0f) {
                if (!stored[blockFirst]) storeAlphaBlock(int(blockFirst) * ALPHA_BLOCK, row);
                if (!stored[blockLast]) storeAlphaBlock(int(blockLast) * ALPHA_BLOCK, row);
            }
            const bool firstStored = stored[blockFirst] != 0, lastStored = stored[blockLast] != 0;
            // Instantiated twice, so that rows without stored alpha run the inner loop without the
            // per-cell alpha test.
            const auto splat = [&](auto anyStored) {
                for (int rowY = Y; rowY < rowEnd; ++rowY) {
                    const float rowWeight = wy[rowY - fp.start.y];
                    for (int X = fp.start.x; X < fp.end.x; ++X) {
                        const float w = rowWeight * wx[X - fp.start.x];
                        const __m128 wv = _mm_set1_ps(w);
                        // One index serves the beauty and all filtered records, which share the
                        // multiplier and hence the cell layout.
                        const int idx = records_[0].cellIndex(X, rowY);
                        accumulate(records_[0].cells[idx], color.m, wv);
                        for (size_t k = 1; k < filteredCount; ++k) {
                            PassBuffer& r = *filtered_[k];
                            accumulate(r.cells[idx], passValues[r.index].m, wv);
                        }
                        if (anyStored && (X < splitX ? firstStored : lastStored)) alpha_[size_t(idx)] += w * alpha;
                    }
                }
            };
            if ((stored[blockFirst] | stored[blockLast]) != 0)
                splat(std::true_type());
            else
                splat(std::false_type());
            Y = rowEnd;
        }
    }

    // Unfiltered records have one cell a pixel and take the value at weight 1 in the sample's own
    // pixel, whatever the filter's footprint. This is a separate lock from the splatting above, so
    // a reader may see the beauty updated first.
    if (passValues && !unfiltered_.empty()) {
        const int x = int(position.x), y = int(position.y);
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        const __m128 one = _mm_set1_ps(1.0f);
        RowLock lock(*this, y);
        for (PassBuffer* r : unfiltered_) accumulate(r->cells[r->pixelIndex(x, y)], passValues[r->index].m, one);
    }
}

// Turns the implied alpha of the block containing column x into stored sums by copying the beauty
// weights. The caller holds the lock of row y.
void FrameBuffer::storeAlphaBlock(int x, int y) {
    const PassBuffer& beauty = records_[0];
    const int x0 = x / ALPHA_BLOCK * ALPHA_BLOCK, x1 = std::min(width_, x0 + ALPHA_BLOCK);
    // A block not stored holds zeros: cells without weight stay on their zero pages.
    for (int c = beauty.pixelIndex(x0, y), end = beauty.pixelIndex(x1, y); c < end; ++c) {
        const float w = beauty.cells[size_t(c)].w;
        if (std::bit_cast<std::uint32_t>(w) != 0) alpha_[size_t(c)] = w;
    }
    alphaStored(x, y) = 1;
}

// Makes the alpha image complete for callers that use the array directly; from then on, samples
// add their alpha everywhere. Concurrent first calls are harmless, as each block's flag is checked
// under its row lock. It takes no layoutLock_, so setup must not run meanwhile.
ZeroPageVector<float>& FrameBuffer::alphaCells() {
    if (alphaAllStored_.load(std::memory_order_acquire) || records_.empty()) return alpha_;
    for (int y = 0; y < height_; ++y) {
        RowLock lock(*this, y);
        for (int x = 0; x < width_; x += ALPHA_BLOCK)
            if (!alphaStored(x, y)) storeAlphaBlock(x, y);
    }
    alphaAllStored_.store(true, std::memory_order_release);
    return alpha_;
}

void FrameBuffer::prefetchSample(Vector2 position) const {
    // The negated comparisons also reject NaN, which must not be converted to int.
    if (records_.empty() || !(position.x >= 0.0f) || !(position.y >= 0.0f)) return;
    const int x = int(position.x), y = int(position.y);
    if (x >= width_ || y >= height_) return;
    // The first cell of the pixel: the sample's own cell, or the line it shares at m > 1.
    const std::size_t idx = std::size_t(records_[0].pixelIndex(x, y));
    if (idx >= records_[0].cells.size()) return;
    _mm_prefetch(reinterpret_cast<const char*>(&records_[0].cells[idx]), _MM_HINT_T0);
}

void FrameBuffer::readPixels(Pixel start, int count, int channel, bool colorMap, bool stamp, Rgb* out,
                             float* alpha) const {
    if (colorMap)
        readMapped<CellMapping::CURVE>(start, count, 1, channel, stamp, out, alpha);
    else
        readMapped<CellMapping::NONE>(start, count, 1, channel, stamp, out, alpha);
}

// Reads every step-th pixel through the lookup table instead of the exact curve, without stamp or
// alpha. Raising step to at least 1 protects the division in readMapped.
void FrameBuffer::readDisplayPixels(Pixel start, int count, int step, int channel, Rgb* out) const {
    readMapped<CellMapping::TABLE>(start, count, std::max(step, 1), channel, false, out, nullptr);
}

// Fills out[i] from pixel start.x + i * step of row start.y. Channel -1 is the beauty, -2 the
// alpha as grey, and n >= 0 pass n, kept in record n + 1. Entries outside the image or of an
// unknown channel become black with alpha 0.
template <FrameBuffer::CellMapping mapping>
void FrameBuffer::readMapped(Pixel start, int count, int step, int channel, bool stamp, Rgb* out, float* alpha) const {
    // A window may read while the render thread sets the buffer up for another size.
    const std::shared_lock<std::shared_mutex> layout(layoutLock_);
    const bool known = channel >= -2 && (channel < 0 || size_t(channel) + 1 < records_.size());
    // Counts the requested pixels that lie in the row, rounding up: with width 10, start 3 and
    // step 4, (10 - 3 + 3) / 4 = 2, for pixels 3 and 7.
    const int inside = start.y >= 0 && start.y < height_ && start.x >= 0 && known && !drSlave_ && !records_.empty()
                           ? std::clamp((width_ - start.x + step - 1) / step, 0, std::max(count, 0))
                           : 0;
    for (int i = inside; i < count; ++i) {
        out[i] = Rgb::BLACK;
        if (alpha) alpha[i] = 0.0f;
    }
    if (inside == 0) return;
    count = inside;
    // Loaded once, so the whole span uses one mapping, which the shared pointer keeps alive if
    // setColorMapping replaces it meanwhile.
    const std::shared_ptr<const ColorMappingState> state = mapping_.load();
    const PassBuffer& beauty = records_[0];
    const PassBuffer& rec = channel >= 0 ? records_[size_t(channel) + 1] : beauty;
    const bool map = mapping != CellMapping::NONE && rec.colorMapped && state && channel != -2;
    const auto mapCell = [&](__m128 v) {
        if constexpr (mapping == CellMapping::TABLE) return state->lut.lookupLanes(v);
        else return state->mapping.applyLanes(v);
    };
    const bool splat = channel == -1 && !lightSplat_.empty();
    const float splatScale = lightSplatScale();
    const int y = start.y;

    const StampRow stampRow(stamp_, stamp, y, width_);

    // The local arrays hold the cells of one pixel, which suffices for multipliers up to 4 (4 x 4
    // = 16).
    constexpr int MAX_CELLS = 16;
    FrameBufferCell cells[MAX_CELLS];
    float beautyW[MAX_CELLS];
    float alphas[MAX_CELLS];
    for (int i = 0; i < count; ++i) {
        const int x = start.x + i * step;
        Rgb light = Rgb::BLACK;
        {
            // Cells are only copied under the lock; averaging and mapping run after it is
            // released, so samples wait as little as possible.
            RowLock lock(*this, y);
            const int bi = beauty.pixelIndex(x, y);
            const bool storedAlpha = alphaStored(x, y) != 0;
            for (int k = 0; k < beauty.cellsPerPixel; ++k) {
                beautyW[k] = beauty.cells[size_t(bi + k)].w;
                alphas[k] = storedAlpha ? alpha_[size_t(bi + k)] : beautyW[k];
            }
            if (channel != -2) {
                const FrameBufferCell* src = rec.cells.data() + rec.pixelIndex(x, y);
                std::copy(src, src + rec.cellsPerPixel, cells);
            }
            if (splat) {
                // Engines add to the splat image atomically while this reads it. The vector's
                // elements are not const objects: the const view is the member function's.
                Rgb& s = const_cast<Rgb&>(lightSplat_[size_t(x) * size_t(height_) + size_t(y)]);
                light = Rgb(std::atomic_ref<float>(s.r).load(std::memory_order_relaxed) * splatScale,
                            std::atomic_ref<float>(s.g).load(std::memory_order_relaxed) * splatScale,
                            std::atomic_ref<float>(s.b).load(std::memory_order_relaxed) * splatScale, 0.0f);
            }
        }
        float sumW = 0.0f, sumA = 0.0f;
        for (int k = 0; k < beauty.cellsPerPixel; ++k) {
            sumW += beautyW[k];
            sumA += alphas[k];
        }
        // A light-tracing render covers its pixels through the light-splat image alone: without
        // camera samples a pixel is opaque once paths were splatted (scale above 0).
        const bool splatOnly = !(sumW > 0.0f) && !lightSplat_.empty() && splatScale > 0.0f;
        // The small term avoids 0 / 0: a pixel without weight gets alpha 0.
        const float a = splatOnly ? 1.0f : sumA / (1e-6f + sumW);
        if (alpha) alpha[i] = a;
        if (channel == -2) {
            Rgb c(a, a, a, a);
            stampRow.draw(x, c);
            out[i] = c;
            continue;
        }
        Rgb result = averageCells(cells, rec.cellsPerPixel, light.m, map, mapCell);
        // Replaces the meaningless fourth lane of averageCells. The stamp is drawn last so that
        // its text is not colour-mapped.
        result.a = a;
        stampRow.draw(x, result);
        out[i] = result;
    }
}

// Keeps the current and the previous state, so switching between two mappings does not rebuild
// them: going from A to B builds B and remembers A, and going back reuses A and remembers B. The
// mutex orders writers; readers just load mapping_. False means the mapping is the same and
// nothing changed.
bool FrameBuffer::setColorMapping(const ColorMappingParams& params) {
    const ColorMapping next = ColorMapping::fromParams(params);
    std::lock_guard<std::mutex> guard(mappingLock_);
    std::shared_ptr<const ColorMappingState> current = mapping_.load();
    if (current && current->mapping.sameAs(next)) return false;
    std::shared_ptr<const ColorMappingState> state = std::move(previousMapping_);
    if (!state || !state->mapping.sameAs(next)) state = std::make_shared<const ColorMappingState>(next);
    mapping_.store(std::move(state));
    previousMapping_ = std::move(current);
    return true;
}

std::shared_ptr<const ColorMappingState> FrameBuffer::colorMapping() const { return mapping_.load(); }

void FrameBuffer::applyRenderStamp(const String& format, bool active) {
    // If loading the font throws, call_once does not count as done and the next call tries again.
    // Setting font_ last means it is filled only when everything before it succeeded.
    std::call_once(fontOnce_, [this] {
        auto font = std::make_unique<FontRenderer>();
        if (!stats_) fallbackStats_ = std::make_unique<Stats>(1);
        font_ = std::move(font);
    });
    stamp_.apply(stats_ ? *stats_ : *fallbackStats_, format, active, width_, *font_);
}

String FrameBuffer::dumpFileName(const String& path, String* error) const {
    // A local fallback, because this const method cannot create fallbackStats_, which
    // applyRenderStamp may not have made yet.
    std::optional<Stats> fallback;
    if (!stats_) fallback.emplace(1);
    const String expanded = (stats_ ? *stats_ : *fallback).formatRenderStamp(path, true);
    if (expanded.empty() && error)
        *error = String("the file name '") + path + "' holds a malformed render-stamp token";
    return expanded;
}

bool FrameBuffer::saveExr(const String& path, String* error) {
    std::string reason;
    // Qualified because the member of the same name hides the free function. The path goes on
    // unexpanded, and error is written only on failure.
    const bool saved = ::Nuvela::saveExr(*this, std::string(path.toNarrow()), &reason);
    if (!saved && error) *error = String(reason);
    return saved;
}

bool FrameBuffer::loadExr(const String& path, String* error) {
    std::string reason;
    const bool loaded = ::Nuvela::loadExr(*this, std::string(path.toNarrow()), &reason);
    if (!loaded && error) *error = String(reason);
    return loaded;
}

} // namespace Nuvela
