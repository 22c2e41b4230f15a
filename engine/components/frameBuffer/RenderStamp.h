#pragma once
#include <mutex>

#include "misc/String.h"
#include "misc/math/Bitmap.h"
#include "misc/math/Pixel.h"

namespace Nuvela {

class Stats;
class FontRenderer;

// The render stamp of a frame buffer: the active flag, the text mask (20 rows, column-major,
// 1 on the background, 0 on glyphs) and the extent of the stamp box. All under one lock.
class RenderStamp : public Noncopyable {
public:
    static constexpr int MASK_ROWS = 20;
    static constexpr int MIN_MASK_COLUMNS = 200;
    static constexpr Pixel TEXT_OFFSET{8, 2};

    // Expands the format and rebuilds the mask for an image imageWidth pixels wide. The mask
    // only grows; it is rebuilt even when active is false.
    void apply(const Stats& stats, const String& format, bool active, int imageWidth, FontRenderer& font);
    // Deactivates the stamp and sets the extent to (0, 0) (a new frame-buffer set-up).
    void deactivate();

    // Copies of the state, read under the lock.
    bool isActive() const;
    Pixel extent() const;
    Bitmap<float> mask() const;
    // The active flag, and when set the extent and the mask, all read under one lock.
    bool readState(Pixel& extent, Bitmap<float>& mask) const;

private:
    mutable std::mutex lock_;
    bool active_ = false;
    Bitmap<float> mask_;
    Pixel extent_{0, 0};
};

} // namespace Nuvela
