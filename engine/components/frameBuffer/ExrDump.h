#pragma once
// EXR dumps of the frame buffer's cells with their sample weights: writing, and merging a
// dump (from a file or from memory) into a frame buffer of the same size and multiplier.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/Export.h"
#include "components/frameBuffer/FrameBuffer.h"

namespace Nuvela {

// One record of the frame buffer (the beauty record first): cells in the frame buffer's
// layout for its multiplier (m for filtered records, 1 for unfiltered ones).
struct ExrRecordView {
    std::string name;  // "BEAUTY" for the first record; channel prefix of the others
    int multiplier = 1;
    FrameBufferCell* cells = nullptr;
};

// The frame buffer's storage as the dump code sees it; the memory is not owned.
struct ExrBufferView {
    int width = 0;       // output pixels
    int height = 0;
    int multiplier = 1;  // internal resolution multiplier m
    std::vector<ExrRecordView> records;
    float* alpha = nullptr;  // one float per beauty cell: sum of weight x alpha
    const FrameBuffer* rowLocks = nullptr;  // when set, each output row is read or changed under its lock
};

// The view of a set-up frame buffer's records and alpha image, with its row locks.
ExrBufferView exrViewOf(FrameBuffer& fb);

// Region in output pixels, ends exclusive; an end of (0, 0) means the whole image.
struct ExrRegion {
    int startX = 0, startY = 0, endX = 0, endY = 0;
};

// Index of the cell of internal pixel (x, y) for a record with multiplier m in an image W wide.
inline size_t exrCellIndex(int x, int y, int m, int width) {
    return size_t(y / m) * size_t(m) * m * width + size_t(m) * m * (x / m) + size_t(m) * (x % m) + (y % m);
}

// What a dump may claim. Every sample adds at most 1 to a cell's weight (the box, tent and
// Gaussian filters peak at 1, unfiltered records add 1), and a single-precision sum stops
// growing at 2^24; merged dumps of many nodes and repeated resumes add to that, for which 2^16
// times as much leaves ample room. A cell's mean is multiplied by its weight when the next
// sample or dump is added: values up to 1e24 keep that product (at most 1.1e36) far inside
// single precision (3.4e38), and no light or material comes near such a radiance.
inline constexpr float kMaxDumpWeight = 1099511627776.0f; // 2^40
inline constexpr float kMaxDumpValue = 1e24f;

// Writes the region as a dump. The file is written under a temporary name in the same folder
// and renamed to path when complete. statsText (optional) becomes the "NuvelaStats" attribute,
// gapsText (optional, when not empty) the "NuvelaGaps" attribute: what the writer's render of the
// scene lacked, one item a line. False with a message in error when the file cannot be written.
bool writeExrDump(const ExrBufferView& fb, const std::string& path, const std::string* statsText,
                             ExrRegion region, std::string* error = nullptr, const std::string* gapsText = nullptr);
// What one attribute of a dump's header may declare: a render's dump holds short texts (its
// statistics, the list of what its render lacked) and its channel list.
inline constexpr std::int32_t kMaxDumpAttributeBytes = 4 << 20;

// Checks the header of a dump in memory before the EXR library reads it: the magic number, a
// single-part scan-line or tiled image, and every attribute's declared size within the bytes
// that follow it and within kMaxDumpAttributeBytes. False with the reason in error.
bool checkExrDumpHeader(const unsigned char* data, size_t size, std::string* error = nullptr);
// The "NuvelaGaps" text of a dump in memory; empty when it has none or cannot be read (error,
// when given, then says why).
std::string exrDumpGaps(const unsigned char* data, size_t size, std::string* error = nullptr);

// Merges a dump into fb. Nothing changes unless the whole dump is read and valid; a dump of
// another size or multiplier, a misplaced data window, a missing weights channel, weights
// outside [0, kMaxDumpWeight], colours or alphas beyond +-kMaxDumpValue, or a dump whose sum
// with the image would leave single precision are refused. stats (optional) receives the "NuvelaStats" text when present,
// weight (optional, bytes only) the beauty weight merged.
bool mergeExrDumpFile(ExrBufferView& fb, const std::string& path, std::string* stats = nullptr,
                                 std::string* error = nullptr);
bool mergeExrDumpBytes(ExrBufferView& fb, const unsigned char* data, size_t size,
                                  std::string* stats = nullptr, std::string* error = nullptr, double* weight = nullptr);

// The frame buffer's dump operations over exrViewOf: the whole image (saveExr) or a region
// with an optional statistics text (writeExr), a file (loadExr) or bytes received over the
// network (accumulateFromExr, stats receiving the "NuvelaStats" text and weight, when given,
// the beauty weight merged). saveExr and writeExr expand the render-stamp tokens of path
// (FrameBuffer::dumpFileName); loadExr reads path as given.
bool saveExr(FrameBuffer& fb, const std::string& path, std::string* error = nullptr);
bool writeExr(FrameBuffer& fb, const std::string& path, const std::string* statsText, ExrRegion region,
                         std::string* error = nullptr);
bool loadExr(FrameBuffer& fb, const std::string& path, std::string* error = nullptr);
bool accumulateFromExr(FrameBuffer& fb, const std::vector<unsigned char>& bytes,
                                  std::string* stats = nullptr, std::string* error = nullptr, double* weight = nullptr);

}  // namespace Nuvela
