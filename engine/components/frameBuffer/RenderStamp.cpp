/*
 * Keeps the stamp text and draws it into the mask lazily: apply stores the expanded text and marks
 * it stale, and the first reader that needs the mask or the box calls rasterise. The public
 * methods take lock_, and rasterise expects it held, since it changes mutable state on behalf of
 * const readers.
 */
#include "components/frameBuffer/RenderStamp.h"

#include <algorithm>

#include "core/Stats.h"
#include "components/frameBuffer/FontRenderer.h"

namespace Nuvela {

void RenderStamp::apply(const Stats& stats, const String& format, bool active, int imageWidth, FontRenderer& font) {
    // Formatted before the lock is taken, so readers do not wait for the formatting.
    String text = stats.formatRenderStamp(format, false);
    std::lock_guard<std::mutex> guard(lock_);
    active_ = active;
    text_ = std::move(text);
    imageWidth_ = imageWidth;
    font_ = &font;
    cleared_ = false;
    stale_ = true;
}

void RenderStamp::rasterise() const {
    if (!stale_) return;
    stale_ = false;
    const bool wideEnough = mask_.getWidth() != 0 && mask_.getWidth() >= imageWidth_;
    // The same text in a mask wide enough: the drawing stands (the mask only grows, so its
    // size is the one it was drawn at).
    if (wideEnough && drawn_ && text_ == drawnText_) return;
    if (!wideEnough) mask_.setSize(std::max(imageWidth_, MIN_MASK_COLUMNS), MASK_ROWS);
    for (;;) {
        mask_.fill(1.0f);
        const Pixel e = font_->renderText(text_, mask_, TEXT_OFFSET);
        const Pixel box(e.x + 3, e.y + 2);
        // The text fits only if its padded end lies inside the mask. With 200 columns and an end
        // at x = 250, box.x is 253, so the mask grows to 353 columns and the text is drawn again
        // on a fresh background.
        if (box.x < mask_.getWidth()) {
            drawn_ = true;
            drawnText_ = text_;
            drawnExtent_ = box;
            return;
        }
        mask_.setSize(box.x + 100, MASK_ROWS);
    }
}

void RenderStamp::deactivate() {
    std::lock_guard<std::mutex> guard(lock_);
    active_ = false;
    cleared_ = true;
}

bool RenderStamp::isActive() const {
    std::lock_guard<std::mutex> guard(lock_);
    return active_;
}

Pixel RenderStamp::extent() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (cleared_) return Pixel(0, 0);
    rasterise();
    return drawnExtent_;
}

bool RenderStamp::readState(Pixel& extent, Bitmap<float>& mask) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_) return false;
    rasterise();
    extent = drawnExtent_; // active means applied since the last set-up
    mask = mask_;
    return true;
}

Bitmap<float> RenderStamp::mask() const {
    std::lock_guard<std::mutex> guard(lock_);
    rasterise();
    return mask_;
}

} // namespace Nuvela
