#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace Nuvela::Win {

// The font could not be started, opened or sized; the text names the font file.
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rasterises lines of text with FreeType and the system's DejaVu Sans font. Calls from several
// threads are serialised.
class FontRaster {
public:
    // Pixel height of the font (about the height of the host's small stock font).
    static constexpr int PIXEL_SIZE = 11;

    // Loads the font; throws FontError when it is missing or cannot be read.
    FontRaster();
    ~FontRaster();
    FontRaster(const FontRaster&) = delete;
    FontRaster& operator=(const FontRaster&) = delete;

    // Draws text at the origin of a row-major 8-bit raster of width x height: 0 outside the
    // text's cell, 255 inside it, glyphs drawn dark over it. textWidth and textHeight receive the
    // unclipped size of the cell. Line feeds start new lines.
    void draw(const std::wstring& text, int width, int height, std::vector<unsigned char>& raster, int& textWidth,
              int& textHeight);

    // The font file looked up at run time.
    static const char* fontPath();

private:
    struct Impl;
    Impl* impl_;
};

} // namespace Nuvela::Win
