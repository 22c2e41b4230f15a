/*
 * Draws text lines into an 8-bit raster through one FreeType face that lives as long as the
 * object. The constructor opens the library, then the face, then sets the size, and throws if a
 * step fails. Drawing first measures the text, then fills its cell white, then renders each glyph
 * over it. The face holds a single glyph slot that each load overwrites, so a lock covers the
 * whole drawing.
 */
#include "win/FontRaster.h"

#include <algorithm>
#include <memory>

#include "win/CriticalSection.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Nuvela::Win {

namespace {

// The one place that names the system font.
constexpr const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

[[noreturn]] void throwFontError(const char* problem) {
    throw FontError(std::string(problem) + " '" + FONT_FILE + "' (package fonts-dejavu-core)");
}

} // namespace

const char* FontRaster::fontPath() { return FONT_FILE; }

struct FontRaster::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    CriticalSection lock;

    // The face goes first, because closing the library also frees its faces. Null tests cover a
    // constructor that stopped halfway.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // Horizontal advance of one character in whole pixels (0 when the font cannot load it).
    int advance(wchar_t c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0) return 0;
        // Advances are in 1/64 pixel; adding 32 rounds to nearest. 6.5 pixels is 416, and 448 >> 6
        // gives 7.
        return static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
};

FontRaster::FontRaster() {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) throwFontError("Cannot start FreeType for the font");
    if (FT_New_Face(impl->library, FONT_FILE, 0, &impl->face) != 0) throwFontError("Cannot open the font file");
    if (FT_Set_Pixel_Sizes(impl->face, 0, PIXEL_SIZE) != 0) throwFontError("Cannot size the font");
    // Ownership passes to the raw pointer only after every step succeeded; until then a throw
    // frees everything through the unique pointer.
    impl_ = impl.release();
}

FontRaster::~FontRaster() { delete impl_; }

void FontRaster::draw(const std::wstring& text, int rw, int rh, std::vector<unsigned char>& raster, int& textWidth,
                      int& textHeight) {
    Impl& im = *impl_;
    im.lock.enter();
    // Unlocks on every way out, including an exception when the raster cannot be allocated.
    struct Leave {
        CriticalSection& lock;
        ~Leave() { lock.leave(); }
    } leave{im.lock};

    const FT_Size_Metrics& metrics = im.face->size->metrics;
    // Rounds up to whole pixels: 10.25 is 656 in 1/64 units, and 719 >> 6 gives 11.
    const int ascender = static_cast<int>((metrics.ascender + 63) >> 6);
    const int lineHeight = std::max(1, static_cast<int>((metrics.height + 63) >> 6));

    // Measure: the widest line and the number of lines.
    int width = 0, lines = 1, lineWidth = 0;
    // A line feed at the end still counts as a new line, and empty text measures zero wide and one
    // line high.
    for (wchar_t c : text) {
        if (c == L'\n') {
            width = std::max(width, lineWidth);
            lineWidth = 0;
            ++lines;
        } else {
            lineWidth += im.advance(c);
        }
    }
    width = std::max(width, lineWidth);
    const int height = lines * lineHeight;
    textWidth = width;
    textHeight = height;

    // Black, the text cell white, glyphs drawn black over it.
    rw = std::max(0, rw);
    rh = std::max(0, rh);
    raster.assign(static_cast<std::size_t>(rw) * rh, 0);
    // Only the filled cell is clipped to the raster; the reported size above is not.
    const int cellW = std::min(width, rw), cellH = std::min(height, rh);
    for (int y = 0; y < cellH; ++y) std::fill_n(raster.begin() + static_cast<std::ptrdiff_t>(y) * rw, cellW, 255);

    int penX = 0, baseline = ascender;
    for (wchar_t c : text) {
        if (c == L'\n') {
            penX = 0;
            baseline += lineHeight;
            continue;
        }
        // A character that fails to load moves the pen by nothing, as in the measuring pass.
        if (FT_Load_Char(im.face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = im.face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned int j = 0; j < bm.rows; ++j) {
                // bitmap_top is the height of the glyph's top row above the baseline: with
                // baseline 11 and top 8, drawing starts at row 3.
                const int y = baseline - g->bitmap_top + static_cast<int>(j);
                if (y < 0 || y >= cellH) continue;
                const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(j) * bm.pitch;
                for (unsigned int i = 0; i < bm.width; ++i) {
                    const int x = penX + g->bitmap_left + static_cast<int>(i);
                    if (x < 0 || x >= cellW) continue;
                    unsigned char& dst = raster[static_cast<std::size_t>(y) * rw + x];
                    // Coverage 200 gives 55. Taking the minimum keeps the darker value where
                    // neighbouring glyphs overlap.
                    dst = std::min<unsigned char>(dst, static_cast<unsigned char>(255 - src[i]));
                }
            }
        }
        penX += static_cast<int>((g->advance.x + 32) >> 6);
    }
}

} // namespace Nuvela::Win
