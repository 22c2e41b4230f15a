/*
 * Renders text into a float mask at an offset and returns the lower right corner of the part that
 * fits. The text is first drawn at the origin of an internal raster the size of the mask, then
 * copied across with the offset applied. The FreeType face, its glyph slot and the raster are
 * shared by all calls on one object, so a lock is held from measuring to the end of the copy.
 * Construction opens the library, the face and the size in that order.
 */
#include "win/FontRenderer.h"

#include <algorithm>
#include <vector>

#include "misc/Exception.h"
#include "win/CriticalSection.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Nuvela {

namespace {

// The one place that names the system font.
constexpr const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

[[noreturn]] void throwFontError(const char* problem) {
    throw Exception(String(problem) + " '" + FONT_FILE + "' (package fonts-dejavu-core)", Exception::CODE_FILE);
}

} // namespace

const char* FontRenderer::fontPath() { return FONT_FILE; }

struct FontRenderer::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Win::CriticalSection lock;
    // Row-major 8-bit raster of the last mask size.
    std::vector<unsigned char> raster;

    // Closing the library frees its faces too, so the face must be released before it.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // Horizontal advance of one character in whole pixels (0 when the font cannot load it).
    int advance(wchar_t c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) != 0) return 0;
        return static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
};

// The destructor does not run when a constructor throws, so the catch block frees the partly built
// state itself.
FontRenderer::FontRenderer() : impl_(new Impl) {
    try {
        if (FT_Init_FreeType(&impl_->library) != 0) throwFontError("Cannot start FreeType for the font");
        if (FT_New_Face(impl_->library, FONT_FILE, 0, &impl_->face) != 0) throwFontError("Cannot open the font file");
        if (FT_Set_Pixel_Sizes(impl_->face, 0, PIXEL_SIZE) != 0) throwFontError("Cannot size the font");
    } catch (...) {
        delete impl_;
        throw;
    }
}

FontRenderer::~FontRenderer() { delete impl_; }

Pixel FontRenderer::renderText(const String& text, Bitmap<float>& mask, Pixel offset) {
    // Empty text leaves the mask untouched and takes no lock.
    if (text.empty()) return offset;
    Impl& im = *impl_;
    im.lock.enter();
    // Releases the lock on return and on exceptions alike.
    struct Leave {
        Win::CriticalSection& lock;
        ~Leave() { lock.leave(); }
    } leave{im.lock};

    const FT_Size_Metrics& metrics = im.face->size->metrics;
    // FreeType metrics are in 1/64 pixel; adding 63 before the shift rounds up, so a fraction of a
    // pixel still gets a full row.
    const int ascender = static_cast<int>((metrics.ascender + 63) >> 6);
    const int lineHeight = std::max(1, static_cast<int>((metrics.height + 63) >> 6));

    // Measure: the widest line and the number of lines.
    int width = 0, lines = 1, lineWidth = 0;
    for (wchar_t c : text) {
        if (c == L'\n') {
            width = std::max(width, lineWidth);
            lineWidth = 0;
            ++lines;
        } else {
            lineWidth += im.advance(c);
        }
    }
    // The last line has no line feed after it, so its width is taken into account here.
    width = std::max(width, lineWidth);
    const int height = lines * lineHeight;

    // Raster of the mask's size: black, the text cell white, glyphs drawn black over it.
    const int rw = std::max(0, mask.getWidth());
    const int rh = std::max(0, mask.getHeight());
    im.raster.assign(static_cast<std::size_t>(rw) * rh, 0);
    // The cell also bounds the glyph pixels below, which keeps every raster index in range.
    const int cellW = std::min(width, rw), cellH = std::min(height, rh);
    for (int y = 0; y < cellH; ++y) std::fill_n(im.raster.begin() + static_cast<std::ptrdiff_t>(y) * rw, cellW, 255);

    int penX = 0, baseline = ascender;
    for (wchar_t c : text) {
        if (c == L'\n') {
            penX = 0;
            baseline += lineHeight;
            continue;
        }
        // A character that cannot be loaded is left out without a gap, because measuring counted
        // it as 0.
        if (FT_Load_Char(im.face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = im.face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        // Glyphs in another pixel format are not drawn, but the pen still moves past them.
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned int j = 0; j < bm.rows; ++j) {
                const int y = baseline - g->bitmap_top + static_cast<int>(j);
                if (y < 0 || y >= cellH) continue;
                // Rows are stepped by the pitch, which may differ from the width when rows are
                // padded.
                const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(j) * bm.pitch;
                for (unsigned int i = 0; i < bm.width; ++i) {
                    const int x = penX + g->bitmap_left + static_cast<int>(i);
                    if (x < 0 || x >= cellW) continue;
                    unsigned char& dst = im.raster[static_cast<std::size_t>(y) * rw + x];
                    // Inverts coverage, so full ink gives 0 and none gives 255; the minimum stops
                    // a glyph's blank edge from erasing its neighbour.
                    dst = std::min<unsigned char>(dst, static_cast<unsigned char>(255 - src[i]));
                }
            }
        }
        penX += static_cast<int>((g->advance.x + 32) >> 6);
    }

    // Copy the extent, offset applied, clipped to the mask.
    const int clipW = std::max(0, std::min(width, rw - offset.x));
    const int clipH = std::max(0, std::min(height, rh - offset.y));
    for (int x = 0; x < clipW && x < rw; ++x) {
        const int tx = offset.x + x;
        // A negative offset drops the leading columns instead of shifting the text.
        if (tx < 0) continue;
        for (int y = 0; y < clipH && y < rh; ++y) {
            const int ty = offset.y + y;
            if (ty < 0) continue;
            // The factor is about 1/255, mapping the raster's 0 to 255 onto 0 to 1.
            mask(tx, ty) = 0.003921569f * im.raster[static_cast<std::size_t>(y) * rw + x];
        }
    }
    return offset + Pixel(clipW, clipH);
}


} // namespace Nuvela
