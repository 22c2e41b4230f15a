#include "components/frameBuffer/RenderStamp.h"

#include <algorithm>

#include "core/Stats.h"
#include "misc/FontRenderer.h"

namespace Nuvela {

void RenderStamp::apply(const Stats& stats, const String& format, bool active, int imageWidth, FontRenderer& font) {
    std::lock_guard<std::mutex> guard(lock_);
    active_ = active;
    String text = stats.formatRenderStamp(format, false);
    if (mask_.getWidth() == 0 || mask_.getWidth() < imageWidth)
        mask_.setSize(std::max(imageWidth, MIN_MASK_COLUMNS), MASK_ROWS);
    for (;;) {
        mask_.fill(1.0f);
        Pixel e = font.renderText(text, mask_, TEXT_OFFSET);
        Pixel box(e.x + 3, e.y + 2);
        if (box.x < mask_.getWidth()) {
            extent_ = box;
            return;
        }
        mask_.setSize(box.x + 100, MASK_ROWS);
    }
}

void RenderStamp::deactivate() {
    std::lock_guard<std::mutex> guard(lock_);
    active_ = false;
    extent_ = Pixel(0, 0);
}

bool RenderStamp::isActive() const {
    std::lock_guard<std::mutex> guard(lock_);
    return active_;
}

Pixel RenderStamp::extent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return extent_;
}

bool RenderStamp::readState(Pixel& extent, Bitmap<float>& mask) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_) return false;
    extent = extent_;
    mask = mask_;
    return true;
}

Bitmap<float> RenderStamp::mask() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mask_;
}

} // namespace Nuvela
