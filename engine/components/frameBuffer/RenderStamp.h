#pragma once
#include <mutex>

#include "base/String.h"
#include "math/Bitmap.h"
#include "math/Pixel.h"

namespace Nuvela {

class Stats;
class FontRenderer;

// The render stamp of a frame buffer: the active flag, the text mask (20 rows, column-major,
// 1 on the background, 0 on glyphs) and the extent of the stamp box. All under one lock.
// The text is expanded when applied and rasterised when the mask or the extent is first read
// after it changed: a text nobody reads is never drawn, and one drawn already is not drawn again.
class RenderStamp : public Noncopyable {
public:
    static constexpr int MASK_ROWS = 20;
    static constexpr int MIN_MASK_COLUMNS = 200;
    static constexpr Pixel TEXT_OFFSET{8, 2};

    // Expands the format and sets the mask for an image imageWidth pixels wide to be rebuilt.
    // The mask only grows; it is rebuilt even when active is false. font must outlive the stamp.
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
    // Rasterises the applied text when it is not in the mask yet; lock_ held.
    void rasterise() const;

    mutable std::mutex lock_;
    bool active_ = false;
    // The expanded text, the image width and the font of the last apply; stale_ while the mask
    // does not show them. cleared_: the extent reads (0, 0) (set up since the last apply).
    String text_;
    int imageWidth_ = 0;
    FontRenderer* font_ = nullptr;
    bool cleared_ = true;
    mutable bool stale_ = false;
    mutable Bitmap<float> mask_;
    // The text the mask shows (drawn_ once it was drawn) and its box.
    mutable bool drawn_ = false;
    mutable String drawnText_;
    mutable Pixel drawnExtent_{0, 0};
};

} // namespace Nuvela
