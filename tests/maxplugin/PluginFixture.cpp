/*
 * Loads EXR files into float pixels through OpenEXR's RGBA interface and averages column ranges
 * over the full image height.
 */
#include "PluginFixture.h"

#include <ImfRgbaFile.h>
#include <ImathBox.h>

namespace plugtest {

ExrPixels readExrPixels(const fs::path& file) {
    Imf::RgbaInputFile in(file.c_str());
    const Imath::Box2i dw = in.dataWindow();
    ExrPixels image;
    // Data window bounds are inclusive: 0 to 15 is 16 columns.
    image.width = dw.max.x - dw.min.x + 1;
    image.height = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> px(static_cast<size_t>(image.width * image.height));
    // OpenEXR addresses a pixel as base + x + y * width, so the base moves back by the window's
    // origin: with origin (2, 3) and width 10 it is px - 32, putting the first pixel at px[0].
    in.setFrameBuffer(px.data() - dw.min.x - dw.min.y * image.width, 1, static_cast<size_t>(image.width));
    in.readPixels(dw.min.y, dw.max.y);
    image.px.reserve(px.size());
    for (const Imf::Rgba& p : px) image.px.push_back({float(p.r), float(p.g), float(p.b), float(p.a)});
    return image;
}

// Columns count from the data window's left edge; needs 0 <= x0 < x1 <= width.
ExrPixels::Rgba columnsMean(const fs::path& file, int x0, int x1) {
    const ExrPixels image = readExrPixels(file);
    double r = 0, g = 0, b = 0, a = 0;
    const double n = double(image.height) * (x1 - x0);
    for (int y = 0; y < image.height; ++y)
        for (int x = x0; x < x1; ++x) {
            const ExrPixels::Rgba& p = image.px[static_cast<size_t>(y * image.width + x)];
            r += p.r / n;
            g += p.g / n;
            b += p.b / n;
            a += p.a / n;
        }
    return {float(r), float(g), float(b), float(a)};
}

} // namespace plugtest
