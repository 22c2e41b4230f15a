#pragma once
#include <memory>

#include "base/Object.h"
#include "base/String.h"
#include "math/Bitmap.h"
#include "math/Pixel.h"

namespace Nuvela {

namespace Win {
class FontRaster;
}

// Rasterises one line of text into a float mask with the platform's font: inside the text's
// cell the mask is 1 on the background and 0 on the glyphs (anti-aliased edges in between).
class FontRenderer : public Noncopyable {
public:
    // Pixel height of the font (about the height of the host's small stock font).
    static constexpr int PIXEL_SIZE = 11;

    // Loads the font; throws Exception (code 456) naming the font file when it is missing
    // or cannot be read.
    FontRenderer();
    ~FontRenderer();

    // Draws text at the origin of a raster of the mask's size (black, with the text cell
    // white and the glyphs black) and stores red / 255 of every pixel of the text's extent,
    // clipped to the mask after adding offset, into the mask. Answers offset + the clipped
    // extent; an empty text answers offset and writes nothing. Line feeds start new lines.
    Pixel renderText(const String& text, Bitmap<float>& mask, Pixel offset);

    // The font file looked up at run time.
    static const char* fontPath();

private:
    std::unique_ptr<Win::FontRaster> raster_;
};

} // namespace Nuvela
