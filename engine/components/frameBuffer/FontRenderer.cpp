/*
 * Draws a line of text through the platform rasteriser into a scratch raster, then copies the
 * visible part into a float mask.
 */
#include "components/frameBuffer/FontRenderer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "win/FontRaster.h"

namespace Nuvela {

const char* FontRenderer::fontPath() { return Win::FontRaster::fontPath(); }

FontRenderer::FontRenderer() {
    try {
        raster_ = std::make_unique<Win::FontRaster>();
    } catch (const Win::FontError& e) {
        throw Exception(String(e.what()), Exception::CODE_FILE, ErrorKind::Refusal);
    }
}

// Defaulted here because the header only forward-declares Win::FontRaster, and unique_ptr needs
// the complete type to delete it.
FontRenderer::~FontRenderer() = default;

Pixel FontRenderer::renderText(const String& text, Bitmap<float>& mask, Pixel offset) {
    if (text.empty()) return offset;
    const int rw = std::max(0, mask.getWidth());
    const int rh = std::max(0, mask.getHeight());
    std::vector<unsigned char> raster;
    int width = 0, height = 0;
    raster_->draw(text.toWide(), rw, rh, raster, width, height);

    // Copy the extent, offset applied, clipped to the mask.
    const int clipW = std::max(0, std::min(width, rw - offset.x));
    const int clipH = std::max(0, std::min(height, rh - offset.y));
    // A negative offset makes rw - offset.x exceed rw, so the extra x < rw test keeps reads inside
    // the raster row; columns left of the mask are skipped but still count in the returned extent.
    for (int x = 0; x < clipW && x < rw; ++x) {
        const int tx = offset.x + x;
        if (tx < 0) continue;
        for (int y = 0; y < clipH && y < rh; ++y) {
            const int ty = offset.y + y;
            if (ty < 0) continue;
            mask(tx, ty) = 0.003921569f * raster[static_cast<std::size_t>(y) * rw + x];
        }
    }
    return offset + Pixel(clipW, clipH);
}

} // namespace Nuvela
