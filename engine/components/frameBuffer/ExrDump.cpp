/*
 * Saves the accumulated frame buffer as a multi-channel float EXR and adds such a dump back into a
 * frame buffer. Both directions go through RegionArrays, whose slices tell OpenEXR where each
 * sample lives, so writer and reader have to agree on its layout. Writing copies the cells under
 * row locks and encodes them afterwards. Merging checks the header, reads the pixels into arrays,
 * checks the values, runs the merge once without storing and only then stores it, so a refused
 * dump leaves the frame buffer as it was. The entry points taking a FrameBuffer wrap it in a view
 * that borrows its cells.
 */
#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/ExrInputStream.h"

#include "io/ExrFileInputStream.h"
#include "io/ExrOutputStream.h"
#include "io/TemporaryFile.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>
#include <Iex.h>


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace Nuvela {

namespace {

// Names that the merge looks up again, so changing one cuts the reader off from dumps already
// written. The weights channel is also what marks a file as a dump.
const char* const kWeights = "NUVELA_FB_WEIGHTS";
const char* const kStats = "NuvelaStats";
const char* const kGaps = "NuvelaGaps";
// The writer's multiplier, so that a refused resume can name the image size the user chose.
const char* const kMultiplier = "NuvelaMultiplier";
const char* const kRgb[3] = {"R", "G", "B"};

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Record 0 gets the bare names R, G and B, which image viewers show as the picture; other records
// get their name as a layer prefix. The header and the slices of both directions use this
// function, and channels are keyed by name, so record names have to be distinct.
std::string channelName(const ExrBufferView& fb, size_t record, int c) {
    if (record == 0) return kRgb[c];
    return fb.records[record].name + "." + kRgb[c];
}

// Arrays of one dumped region: A, weights, then R, G, B per record; row-major in EXR order
// (the top row first), each row from the left, so that scan lines are contiguous.
struct RegionArrays {
    ExrRegion r;  // output pixels, resolved
    std::vector<std::vector<float>> arrays;

    // Alpha and weights get m * m floats per output pixel, a record only the square of its own
    // multiplier. A region of 10 x 5 pixels at m = 2 takes 200 floats for alpha and 50 per colour
    // for a record of multiplier 1.
    RegionArrays(const ExrBufferView& fb, ExrRegion region) : r(region) {
        arrays.resize(2 + 3 * fb.records.size());
        const size_t pixels = size_t(r.endX - r.startX) * size_t(r.endY - r.startY);
        const size_t mm = size_t(fb.multiplier) * fb.multiplier;
        arrays[0].assign(pixels * mm, 0.0f);
        arrays[1].assign(pixels * mm, 0.0f);
        for (size_t i = 0; i < fb.records.size(); ++i) {
            const size_t rm = size_t(fb.records[i].multiplier) * fb.records[i].multiplier;
            for (int c = 0; c < 3; ++c) arrays[2 + 3 * i + c].assign(pixels * rm, 0.0f);
        }
    }

    // Blue of record 1 is array 2 + 3 + 2 = 7.
    std::vector<float>& rgb(size_t record, int c) { return arrays[2 + 3 * record + c]; }

    // Element of sample (X, Y) at multiplier mult (internal cells for m, output pixels for 1).
    size_t at(int X, int Y, int mult) const {
        // X and Y are absolute and Y grows upwards, while row 0 of the array is the region's top.
        // With mult 2, startX 1, endX 4 and endY 5 a row has 6 elements; sample (3, 8) lies in row
        // 1, column 1, which is element 7.
        return size_t(mult * r.endY - 1 - Y) * size_t(mult * (r.endX - r.startX)) + size_t(X - mult * r.startX);
    }

    // Registers one slice per channel so that EXR sample (X, Y) maps onto the element written for it.
    void addSlices(const ExrBufferView& fb, Imf::FrameBuffer& out) {
        const int m = fb.multiplier;
        // OpenEXR finds a sample at base + (x / sampling) * xStride + (y / sampling) * yStride
        // with absolute coordinates, so base is moved back by the region's origin. With m = 4,
        // mult 1 and startX 10 the window starts at x = 40, and 40 / 4 = 10 cancels x0 to reach
        // element 0. This needs mult to divide m. The final 0.0 is what a channel missing from a
        // file reads as.
        auto slice = [&](std::vector<float>& a, int mult) {
            const size_t yStride = sizeof(float) * size_t(r.endX - r.startX) * size_t(mult);
            const int sampling = m / mult;  // 1 for cells, m for output pixels
            const int x0 = r.startX * mult;
            const int y0 = r.startY * mult;
            char* base = reinterpret_cast<char*>(a.data()) - ptrdiff_t(x0) * ptrdiff_t(sizeof(float)) -
                         ptrdiff_t(y0) * ptrdiff_t(yStride);
            return Imf::Slice(Imf::FLOAT, base, sizeof(float), yStride, sampling, sampling, 0.0);
        };
        out.insert("A", slice(arrays[0], m));
        out.insert(kWeights, slice(arrays[1], m));
        for (size_t i = 0; i < fb.records.size(); ++i)
            for (int c = 0; c < 3; ++c) out.insert(channelName(fb, i, c), slice(rgb(i, c), fb.records[i].multiplier));
    }
};

std::string sizeText(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// Why a dump of dumpW x dumpH internal pixels, written at multiplier dumpM (0: not recorded),
// does not fit an image of W x H at multiplier m, in the image sizes and multipliers the user
// chose. Without a recorded multiplier the dump is taken as written at m when that divides its
// size, else at the smallest multiplier that does.
std::string sizeMismatch(int dumpW, int dumpH, int dumpM, int W, int H, int m) {
    // A recorded multiplier counts only when it is in range and divides both sizes. Otherwise one
    // is derived, and since 1 divides any size the search always ends with a usable divisor for
    // the line below.
    if (dumpM < 1 || dumpM > 4 || dumpW % dumpM != 0 || dumpH % dumpM != 0) {
        dumpM = 0;
        if (dumpW % m == 0 && dumpH % m == 0) dumpM = m;
        for (int k = 1; k <= 4 && dumpM == 0; ++k)
            if (dumpW % k == 0 && dumpH % k == 0) dumpM = k;
    }
    const std::string dumpSize = sizeText(dumpW / dumpM, dumpH / dumpM);
    // With equal multipliers only the image size can differ, so the multiplier stays out of the
    // message.
    if (dumpM == m) return "the dump is a " + dumpSize + " image, this render is " + sizeText(W, H);
    const std::string multipliers = "resolution multiplier " + std::to_string(dumpM);
    // A 3840 x 2160 dump recorded at 2, read into a 1920 x 1080 render at 1, is the same image, so
    // the message names only the multipliers as the difference.
    if (dumpW == dumpM * W && dumpH == dumpM * H)
        return "the dump is this " + dumpSize + " image at " + multipliers + ", this render uses " + std::to_string(m);
    return "the dump is a " + dumpSize + " image at " + multipliers + ", this render is " + sizeText(W, H) +
           " at multiplier " + std::to_string(m);
}

std::string numberText(float v) {
    char text[32];
    // Six significant digits with an exponent where needed keep even the largest float, such as
    // -3.40282e+38, well within the 32 bytes.
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

bool withinValueRange(float v) { return v >= -kMaxDumpValue && v <= kMaxDumpValue; }  // NaN fails

std::string valueRangeText() {
    return "; a render's values lie within +-" + numberText(kMaxDumpValue);
}

// Largest weight or weight x value a merge may leave in a cell: a quarter of single precision,
// so that the running mean's products stay finite while the render goes on.
constexpr double kMaxMergedMagnitude = 3.4028234663852886e38 / 4.0;

// The cell after adding N of the dump's mean (r, g, b); the arithmetic of the merge itself.
FrameBufferCell mergedCell(const FrameBufferCell& cell, float N, float r, float g, float b) {
    // Cells hold a running mean and its weight, so the merge is a weighted mean. A cell of 0.5
    // with weight 3 and a dump value of 0.9 with weight 1 give (1.5 + 0.9) / 4 = 0.6 with weight
    // 4.
    const float P = cell.w;
    if (N == 0.0f) return cell;                                      // nothing to add: bit for bit
    if (P == 0.0f && N > 0.0f) return FrameBufferCell{r, g, b, N};  // same mean, without rounding
    // A weight sum that is zero, negative or NaN has no usable mean. The cell stays as it is
    // instead of being divided by that sum.
    if (!(P + N > 0.0f)) return cell;
    return FrameBufferCell{(P * cell.r + N * r) / (P + N), (P * cell.g + N * g) / (P + N), (P * cell.b + N * b) / (P + N),
                           P + N};
}

bool fitsSinglePrecision(const FrameBufferCell& c) {
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.w)) return false;
    // The floor of 1 makes one comparison cover both the weight itself and weight x value. A
    // weight of 1e10 with a value of 1e30 is refused although both are finite, because their
    // product would not fit a float; the test uses double so that it cannot overflow itself.
    const double largest = std::max({1.0, std::fabs(double(c.r)), std::fabs(double(c.g)), std::fabs(double(c.b))});
    return std::fabs(double(c.w)) * largest <= kMaxMergedMagnitude;
}

bool validView(const ExrBufferView& fb, std::string* error) {
    if (fb.width <= 0 || fb.height <= 0 || fb.multiplier < 1 || fb.records.empty() || !fb.alpha) {
        setError(error, "frame buffer is not set up");
        return false;
    }
    return true;
}

// Whether n bytes lie at pos of size: pos comes from the dump itself and may be anything.
bool within(uint64_t pos, int n, uint64_t size) { return n >= 0 && pos <= size && uint64_t(n) <= size - pos; }

}  // namespace

// Borrows the bytes without copying them, so they have to outlive the stream. The name given here
// is what fileName() puts into the merge's error messages.
MyInputStream::MyInputStream(const unsigned char* data, size_t size)
    : Imf::IStream("{memory}"), data_(data), size_(size) {}

bool MyInputStream::read(char c[], int n) {
    // The bounds are tested before anything moves, so a failed read leaves the position where it
    // was.
    if (!within(pos_, n, size_)) throw Iex::InputExc("Unexpected end of file.");
    if (n > 0) std::memcpy(c, data_ + pos_, size_t(n));
    pos_ += uint64_t(n);
    // False means that this read consumed the last byte, not that it failed; a short read throws
    // instead.
    return pos_ < size_;
}

char* MyInputStream::readMemoryMapped(int n) {
    if (!within(pos_, n, size_)) throw Iex::InputExc("Unexpected end of file.");
    // Hands out a pointer into the borrowed buffer. The const is dropped only because the
    // interface returns char*, so the bytes behind it must not be written.
    char* p = const_cast<char*>(reinterpret_cast<const char*>(data_ + pos_));
    pos_ += uint64_t(n);
    return p;
}

// Works in three stages: validate the view and region, copy the cells into arrays, then encode
// from those arrays. The row locks are released before any file access, so slow output does not
// hold them.
bool writeExrDump(const ExrBufferView& fb, const std::string& path, const std::string* statsText, ExrRegion region,
                  std::string* error, const std::string* gapsText) {
    if (!validView(fb, error)) return false;
    // Two zero ends stand for the full image size. The start values are kept and go through the
    // range check below.
    if (region.endX == 0 && region.endY == 0) {
        region.endX = fb.width;
        region.endY = fb.height;
    }
    if (region.startX < 0 || region.startY < 0 || region.endX > fb.width || region.endY > fb.height ||
        region.startX >= region.endX || region.startY >= region.endY) {
        setError(error, "region lies outside the image or is empty");
        return false;
    }
    const int m = fb.multiplier;
    const int W = fb.width;
    RegionArrays ra(fb, region);

    for (int y = region.startY; y < region.endY; ++y) {
        // One lock covers the alpha and the cells of each record for this output row, so a pixel's
        // channels belong to the same state. It is released at the end of each iteration; a view
        // without rowLocks is read unlocked.
        std::optional<FrameBuffer::RowLock> lock;
        if (fb.rowLocks) lock.emplace(*fb.rowLocks, y);
        for (int Y = m * y; Y < m * (y + 1); ++Y)
            for (int X = m * region.startX; X < m * region.endX; ++X) {
                const size_t k = ra.at(X, Y, m);
                const size_t idx = exrCellIndex(X, Y, m, W);
                // Weights come from record 0 and are indexed at the full multiplier m, so record 0
                // has to be stored at m.
                const float w = fb.records[0].cells[idx].w;
                // The buffer holds alpha as a weighted sum, while the file gets the mean. A sum of
                // 3 at weight 4 is written as 0.75, and the merge multiplies by the weight to get
                // 3 again. The lower bound avoids a division by zero in cells without samples.
                ra.arrays[0][k] = fb.alpha[idx] / std::max(w, 1e-6f);
                ra.arrays[1][k] = w;
            }
        for (size_t i = 0; i < fb.records.size(); ++i) {
            const int rm = fb.records[i].multiplier;
            const FrameBufferCell* cells = fb.records[i].cells;
            for (int Y = rm * y; Y < rm * (y + 1); ++Y)
                for (int X = rm * region.startX; X < rm * region.endX; ++X) {
                    const size_t j = ra.at(X, Y, rm);
                    const FrameBufferCell& cell = cells[exrCellIndex(X, Y, rm, W)];
                    // Colours are already means and go out undivided. Their weights are not
                    // written per record; the merge derives them from the weights channel.
                    ra.rgb(i, 0)[j] = cell.r;
                    ra.rgb(i, 1)[j] = cell.g;
                    ra.rgb(i, 2)[j] = cell.b;
                }
        }
    }

    // EXR windows include their last pixel, hence the - 1. For a 100-pixel-wide image at m = 2 and
    // a region from x = 10 to 20, the display window spans 0 to 199 and the data window 20 to 39.
    Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(m * W - 1, m * fb.height - 1));
    Imath::Box2i data(Imath::V2i(m * region.startX, m * region.startY),
                      Imath::V2i(m * region.endX - 1, m * region.endY - 1));
    Imf::Header header(display, data, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
    header.channels().insert("A", Imf::Channel(Imf::FLOAT, 1, 1, false));
    header.channels().insert(kWeights, Imf::Channel(Imf::FLOAT, 1, 1, false));
    for (size_t i = 0; i < fb.records.size(); ++i) {
        // A record coarser than m is stored as a subsampled channel. EXR wants the window's origin
        // and size to be multiples of the sampling, which holds because the region is given in
        // whole output pixels.
        const int s = m / fb.records[i].multiplier;
        for (int c = 0; c < 3; ++c) header.channels().insert(channelName(fb, i, c), Imf::Channel(Imf::FLOAT, s, s, false));
    }
    if (statsText) header.insert(kStats, Imf::StringAttribute(*statsText));
    // An empty text is left out, which reads the same later: exrDumpGaps returns an empty string
    // for a missing attribute.
    if (gapsText && !gapsText->empty()) header.insert(kGaps, Imf::StringAttribute(*gapsText));
    header.insert(kMultiplier, Imf::IntAttribute(m));

    Imf::FrameBuffer slices;
    ra.addSlices(fb, slices);

    ReplacingFile out;
    if (!out.open(path)) {
        setError(error, "cannot write EXR dump '" + path + "': " + out.error());
        return false;
    }
    ExrOutputStream stream(out, path.c_str());
    try {
        Imf::OutputFile file(stream, header, Imf::globalThreadCount());
        file.setFrameBuffer(slices);
        // The count is in internal rows: 10 output rows at m = 2 make 20 scan lines.
        file.writePixels(m * (region.endY - region.startY));
    } catch (const std::bad_alloc&) {
        // Running out of memory is passed on to the caller rather than reported as a file error,
        // so this function can throw.
        throw;
    } catch (const std::exception& e) {
        // When the output itself failed, its own reason is reported in preference to the library's
        // text.
        setError(error, "cannot write EXR dump '" + path + "': " + (out.failed() ? out.error() : e.what()));
        return false;
    }
    // The offset table goes out while the file object closes; its errors show only here.
    if (!stream.flush() || !out.commit()) {
        setError(error, "cannot write EXR dump '" + path + "': " + out.error());
        return false;
    }
    return true;
}

namespace {

// The region a dump's header covers, in output pixels; false, with the reason, when the dump
// does not belong to this image or lacks the weights.
bool dumpRegion(const ExrBufferView& fb, const Imf::Header& header, ExrRegion& region, std::string* error) {
    // An image without weights is no dump, whatever its size.
    if (!header.channels().findChannel(kWeights)) {
        setError(error, std::string("EXR dump has no ") + kWeights + " channel");
        return false;
    }
    const int m = fb.multiplier;
    const Imath::Box2i& display = header.displayWindow();
    if (display.min.x != 0 || display.min.y != 0 || display.max.x != m * fb.width - 1 ||
        display.max.y != m * fb.height - 1) {
        // The recorded multiplier only improves the message; the decision rests on the display
        // window alone.
        const auto* written = header.findTypedAttribute<Imf::IntAttribute>(kMultiplier);
        setError(error, sizeMismatch(display.max.x - display.min.x + 1, display.max.y - display.min.y + 1,
                                     written ? written->value() : 0, fb.width, fb.height, m));
        return false;
    }
    const Imath::Box2i& dw = header.dataWindow();
    // The window has to lie inside the image and start and end on output pixel borders. At m = 2 a
    // window of 20 to 39 becomes pixels 10 to 20, while 19 to 39 is refused, as the divisions
    // below would cut through a pixel and shift the slices.
    if (dw.min.x < 0 || dw.min.y < 0 || dw.max.x > display.max.x || dw.max.y > display.max.y ||
        dw.min.x > dw.max.x || dw.min.y > dw.max.y || dw.min.x % m || dw.min.y % m || (dw.max.x + 1) % m ||
        (dw.max.y + 1) % m) {
        setError(error, "EXR dump has a misplaced data window");
        return false;
    }
    region = ExrRegion{dw.min.x / m, dw.min.y / m, (dw.max.x + 1) / m, (dw.max.y + 1) / m};
    return true;
}

// " at pixel (x, y)" of element k of an array at multiplier mult, from the image's top left.
std::string pixelText(const ExrBufferView& fb, const ExrRegion& r, size_t k, int mult) {
    // Reverses RegionArrays::at, but counts rows from the top of the whole image. With mult 2,
    // height 10, startX 1, endX 4 and endY 5, element 7 is column 3 and row 11, which is pixel (1,
    // 5).
    const size_t rowLength = size_t(mult) * size_t(r.endX - r.startX);
    const int X = mult * r.startX + int(k % rowLength);
    const int top = mult * (fb.height - r.endY) + int(k / rowLength);
    return " at pixel (" + std::to_string(X / mult) + ", " + std::to_string(top / mult) + ")";
}

// Whether every weight, alpha and colour read from a dump lies in what a render can write.
bool checkDumpValues(const ExrBufferView& fb, RegionArrays& ra, std::string* error) {
    const int m = fb.multiplier;
    const std::vector<float>& wf = ra.arrays[1];
    const std::vector<float>& af = ra.arrays[0];
    for (size_t k = 0; k < wf.size(); ++k) {
        if (!(wf[k] >= 0.0f && wf[k] <= kMaxDumpWeight)) {  // NaN fails both
            setError(error, std::string("EXR dump has a weight of ") + numberText(wf[k]) + " in " + kWeights +
                                pixelText(fb, ra.r, k, m) + "; a render gathers from 0 to " +
                                numberText(kMaxDumpWeight) + " per sample cell");
            return false;
        }
        // Alpha is skipped where the weight is 0, because the writer divides by 1e-6 there and a
        // harmless leftover may look huge. A NaN or infinite alpha in such a cell still fails in
        // mergeCells, since 0 times it is NaN.
        if (wf[k] > 0.0f && !withinValueRange(af[k])) {
            setError(error,
                     "EXR dump has an alpha of " + numberText(af[k]) + pixelText(fb, ra.r, k, m) + valueRangeText());
            return false;
        }
    }
    for (size_t i = 0; i < fb.records.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            // Colours are checked whatever their weight, so a bad value is refused even in a cell
            // that would add nothing.
            const std::vector<float>& v = ra.rgb(i, c);
            for (size_t k = 0; k < v.size(); ++k)
                if (!withinValueRange(v[k])) {
                    setError(error, "EXR dump has a value of " + numberText(v[k]) + " in " + channelName(fb, i, c) +
                                        pixelText(fb, ra.r, k, fb.records[i].multiplier) + valueRangeText());
                    return false;
                }
        }
    return true;
}

// Per-output-pixel weight sums, for the unfiltered records (at most m^2 kMaxDumpWeight), in
// the order of their arrays.
std::vector<float> pixelWeights(const ExrBufferView& fb, const RegionArrays& ra) {
    const int m = fb.multiplier;
    const ExrRegion& r = ra.r;
    const std::vector<float>& wf = ra.arrays[1];
    std::vector<float> pixelWeight(size_t(r.endX - r.startX) * size_t(r.endY - r.startY), 0.0f);
    // Adds up the m x m cells of each output pixel: weights 1, 2, 0 and 1 at m = 2 give 4. Going
    // down in Y reads the weight array from front to back.
    for (int Y = m * r.endY - 1; Y >= m * r.startY; --Y)
        for (int X = m * r.startX; X < m * r.endX; ++X) pixelWeight[ra.at(X / m, Y / m, 1)] += wf[ra.at(X, Y, m)];
    return pixelWeight;
}

// Every cell of the region as the merge leaves it: with store false only computed and checked
// (false, with the reason, when a sum would leave single precision with no room for the samples
// still to come), with store true written.
bool mergeCells(ExrBufferView& fb, RegionArrays& ra, const std::vector<float>& pixelWeight, bool store,
                std::string* error) {
    // Both modes run the same arithmetic, so the dry run judges the very results that storing
    // produces. Storing makes no checks and therefore has to follow a successful dry run on the
    // same arrays.
    const int m = fb.multiplier;
    const int W = fb.width;
    const ExrRegion& r = ra.r;
    const std::vector<float>& wf = ra.arrays[1];
    const std::vector<float>& af = ra.arrays[0];
    for (int y = r.startY; y < r.endY; ++y) {
        std::optional<FrameBuffer::RowLock> lock;
        // The alpha and the records of a row change under one lock, so another holder of that lock
        // does not see a half-merged pixel.
        if (fb.rowLocks) lock.emplace(*fb.rowLocks, y);
        for (int Y = m * y; Y < m * (y + 1); ++Y)
            for (int X = m * r.startX; X < m * r.endX; ++X) {
                const size_t k = ra.at(X, Y, m);
                float& alpha = fb.alpha[exrCellIndex(X, Y, m, W)];
                const float merged = alpha + wf[k] * af[k];
                if (store) {
                    alpha = merged;
                } else if (!std::isfinite(merged) || std::fabs(merged) > kMaxMergedMagnitude) {
                    setError(error, "merging the EXR dump would overflow the alpha" + pixelText(fb, r, k, m));
                    return false;
                }
            }
        for (size_t i = 0; i < fb.records.size(); ++i) {
            const int rm = fb.records[i].multiplier;
            FrameBufferCell* cells = fb.records[i].cells;
            for (int Y = rm * y; Y < rm * (y + 1); ++Y)
                for (int X = rm * r.startX; X < rm * r.endX; ++X) {
                    const size_t j = ra.at(X, Y, rm);
                    // A record at m has a weight for each cell, while an unfiltered one uses the
                    // sum over its output pixel. pixelWeight has one element per output pixel, so
                    // rm has to be either m or 1.
                    const float N = rm == m ? wf[j] : pixelWeight[j];
                    FrameBufferCell& cell = cells[exrCellIndex(X, Y, rm, W)];
                    const FrameBufferCell merged =
                        mergedCell(cell, N, ra.rgb(i, 0)[j], ra.rgb(i, 1)[j], ra.rgb(i, 2)[j]);
                    if (store) {
                        cell = merged;
                    } else if (!fitsSinglePrecision(merged)) {
                        setError(error, "merging the EXR dump would overflow " +
                                            (i == 0 ? std::string("the image") : "the pass " + fb.records[i].name) +
                                            pixelText(fb, r, j, rm));
                        return false;
                    }
                }
        }
    }
    return true;
}

}  // namespace

// The frame buffer changes only in the second mergeCells call; each failure before it returns
// false with the cells untouched. stats and weight are likewise set only after a successful merge.
bool mergeExrDump(ExrBufferView& fb, Imf::IStream& in, std::string* stats, std::string* error, double* weight) {
    if (!validView(fb, error)) return false;
    try {
        Imf::InputFile file(in, Imf::globalThreadCount());
        const Imf::Header& header = file.header();
        ExrRegion r;
        if (!dumpRegion(fb, header, r, error)) return false;
        const auto* statsAttribute = header.findTypedAttribute<Imf::StringAttribute>(kStats);
        const std::optional<std::string> statsText =
            statsAttribute ? std::optional<std::string>(statsAttribute->value()) : std::nullopt;

        // The region has been checked against the image, so the size of these arrays is bounded by
        // the frame buffer and not by what the file claims.
        RegionArrays ra(fb, r);
        Imf::FrameBuffer slices;
        ra.addSlices(fb, slices);
        file.setFrameBuffer(slices);
        // Both line numbers are inclusive and count internal rows, matching the data window.
        file.readPixels(fb.multiplier * r.startY, fb.multiplier * r.endY - 1);

        // Everything is read; check it before any cell changes.
        if (!checkDumpValues(fb, ra, error)) return false;
        const std::vector<float> pixelWeight = pixelWeights(fb, ra);
        if (!mergeCells(fb, ra, pixelWeight, false, error)) return false;
        mergeCells(fb, ra, pixelWeight, true, error);
        if (stats && statsText) *stats = *statsText;
        if (weight) {
            // Summed in double, because a float total would start to lose small weights over a
            // large image.
            double sum = 0.0;
            for (float w : ra.arrays[1]) sum += w;
            *weight = sum;
        }
        return true;
    } catch (const std::exception& e) {
        // Exceptions from the library and failed allocations alike end here as a false result,
        // unlike in writeExrDump.
        setError(error, std::string("cannot read EXR dump '") + in.fileName() + "': " + e.what());
        return false;
    }
}

bool mergeExrDumpFile(ExrBufferView& fb, const std::string& path, std::string* stats, std::string* error) {
    try {
        // The handler below serves failures to open the file; read errors are already turned into
        // a message and false by mergeExrDump.
        ExrFileInputStream in(path);
        return mergeExrDump(fb, in, stats, error, nullptr);
    } catch (const std::exception& e) {
        setError(error, "cannot open EXR dump '" + path + "': " + e.what());
        return false;
    }
}

bool mergeExrDumpBytes(ExrBufferView& fb, const unsigned char* data, size_t size, std::string* stats,
                       std::string* error, double* weight) {
    // The header is walked before OpenEXR parses the bytes, so an attribute size that does not fit
    // the data is refused up front.
    if (!checkExrDumpHeader(data, size, error)) return false;
    MyInputStream in(data, size);
    return mergeExrDump(fb, in, stats, error, weight);
}

namespace {

std::uint32_t littleEndian32(const unsigned char* p) {
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters. The
    // bytes 76 2F 31 01 (hex) give 20000630.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A name of the header as a message shows it: printable characters only.
std::string shownName(const std::string& name) {
    std::string shown;
    // Names come from the file, and control characters could garble a message or terminal. Bytes
    // from 0x80 up become '?' whether char is signed or not.
    for (char c : name) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return shown;
}

}  // namespace

// Steps through the attributes (name, type, four-byte size, value) until an empty name ends the
// list. Values are skipped unread, and pos stays at or below size throughout, which keeps each
// size - pos from wrapping around.
bool checkExrDumpHeader(const unsigned char* data, size_t size, std::string* error) {
    // Magic number 20000630, then the version and its flags (EXR file layout).
    constexpr std::uint32_t kMagic = 20000630, kTiled = 0x200, kLongNames = 0x400, kDeep = 0x800, kMultiPart = 0x1000;
    constexpr int kMaxAttributes = 1024;
    if (!data || size < 8 || littleEndian32(data) != kMagic) {
        setError(error, "EXR dump is not an EXR image");
        return false;
    }
    const std::uint32_t version = littleEndian32(data + 4);
    // The low byte is the format version, the rest are flags. 0x402 (version 2 with long names)
    // passes and so does the tiled flag; 0x1002 (multi-part) and unknown flags are refused.
    if ((version & 0xFF) != 2 || (version & ~std::uint32_t(0xFF | kTiled | kLongNames | kDeep | kMultiPart)) != 0 ||
        (version & (kDeep | kMultiPart)) != 0) {
        setError(error, "EXR dump is not a single-part EXR image (version " + std::to_string(version) + ")");
        return false;
    }
    const size_t maxName = (version & kLongNames) ? 255 : 31;
    size_t pos = 8;
    // A zero-terminated name of at most maxName characters at pos.
    auto readName = [&](std::string& name) {
        name.clear();
        while (pos < size && data[pos] != 0) {
            // Tested before appending, so a name of exactly maxName characters is accepted if its
            // terminating zero follows.
            if (name.size() == maxName) return false;
            name += char(data[pos++]);
        }
        if (pos == size) return false;
        ++pos;
        return true;
    };
    for (int count = 0;; ++count) {
        std::string name, type;
        if (!readName(name)) {
            setError(error, "EXR dump has a damaged header");
            return false;
        }
        if (name.empty()) return true;  // the end of the header
        // The limit is tested after a non-empty name was read, so 1024 attributes pass and the
        // next one is refused.
        if (count == kMaxAttributes || !readName(type) || type.empty() || size - pos < 4) {
            setError(error, "EXR dump has a damaged header at attribute \"" + shownName(name) + "\"");
            return false;
        }
        const std::int32_t declared = std::int32_t(littleEndian32(data + pos));
        pos += 4;
        // Sizes from 2^31 up arrive as negative numbers and fail first, which makes the casts that
        // follow valid. The comparison uses the bytes left: with 200 bytes and pos at 180, a
        // declared 40 exceeds the 20 that remain.
        if (declared < 0 || declared > kMaxDumpAttributeBytes || size_t(declared) > size - pos) {
            setError(error, "EXR dump attribute \"" + shownName(name) + "\" declares " + std::to_string(declared) +
                                " bytes; " + std::to_string(size - pos) + " follow it and an attribute holds at most " +
                                std::to_string(kMaxDumpAttributeBytes));
            return false;
        }
        pos += size_t(declared);
    }
}

// An empty result can mean no gaps, no such attribute or an unreadable dump; only the error text
// tells the last case apart. Just the header is needed, so one thread is enough.
std::string exrDumpGaps(const unsigned char* data, size_t size, std::string* error) {
    if (!checkExrDumpHeader(data, size, error)) return std::string();
    try {
        MyInputStream in(data, size);
        Imf::InputFile file(in, 1);
        if (const auto* a = file.header().findTypedAttribute<Imf::StringAttribute>(kGaps)) return a->value();
    } catch (const std::exception& e) {
        // A damaged dump says nothing; its merge refuses it.
        setError(error, std::string("cannot read EXR dump: ") + e.what());
    }
    return std::string();
}

// The view points into the frame buffer's own cells and uses the buffer itself for the row locks.
// It has to be dropped before the buffer goes away or reallocates its cells.
ExrBufferView exrViewOf(FrameBuffer& fb) {
    ExrBufferView v;
    const Pixel size = fb.getSize();
    v.width = size.x;
    v.height = size.y;
    v.multiplier = fb.multiplier();
    for (int i = 0; i < fb.recordCount(); ++i) {
        PassBuffer& rec = fb.record(i);
        v.records.push_back({rec.name.toNarrow(), rec.multiplier, rec.cells.data()});
    }
    v.alpha = fb.alphaCells().data();
    v.rowLocks = &fb;
    return v;
}

bool saveExr(FrameBuffer& fb, const std::string& path, std::string* error) {
    return writeExr(fb, path, nullptr, ExrRegion{}, error);
}

bool writeExr(FrameBuffer& fb, const std::string& path, const std::string* statsText, ExrRegion region,
              std::string* error) {
    String reason;
    const String expanded = fb.dumpFileName(String(path), &reason);
    // An empty name signals that the file name could not be formed; nothing has been written by
    // then.
    if (expanded.empty()) {
        if (error) *error = reason.toNarrow();
        return false;
    }
    return writeExrDump(exrViewOf(fb), expanded.toNarrow(), statsText, region, error);
}

// The path is used as given, without the dumpFileName step that writeExr applies.
bool loadExr(FrameBuffer& fb, const std::string& path, std::string* error) {
    ExrBufferView v = exrViewOf(fb);
    return mergeExrDumpFile(v, path, nullptr, error);
}

// An empty byte vector needs no test of its own: the header check refuses anything shorter than 8
// bytes.
bool accumulateFromExr(FrameBuffer& fb, const std::vector<unsigned char>& bytes, std::string* stats,
                       std::string* error, double* weight) {
    ExrBufferView v = exrViewOf(fb);
    return mergeExrDumpBytes(v, bytes.data(), bytes.size(), stats, error, weight);
}

}  // namespace Nuvela
