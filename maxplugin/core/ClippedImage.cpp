/*
 * Measures how much of a rendered region is pure white and warns when that is more than half. The
 * share is counted row by row from the frame buffer's colour-mapped pixels, and the warning is
 * decided from that share alone.
 */
#include "core/ClippedImage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/IFrameBuffer.h"
#include "parsers/SkipReport.h"

namespace Nuvela {

double clippedWhiteShare(const IFrameBuffer& frameBuffer, const int region[4]) {
    const Pixel size = frameBuffer.getSize();
    const int x0 = std::max(0, region[0]), y0 = std::max(0, region[1]);
    const int x1 = std::min(region[2], size.x), y1 = std::min(region[3], size.y);
    if (x1 <= x0 || y1 <= y0) return 0.0;
    const int width = x1 - x0;
    std::vector<Rgb> row(static_cast<std::size_t>(width));
    std::int64_t clipped = 0;
    for (int y = y0; y < y1; ++y) {
        frameBuffer.readPixels(Pixel(x0, y), width, -1, true, false, row.data(), nullptr);
        for (const Rgb& c : row) clipped += c.r >= 1.f && c.g >= 1.f && c.b >= 1.f;
    }
    // Converted to double before multiplying, so a large region cannot overflow an int product.
    return double(clipped) / (double(width) * double(y1 - y0));
}

bool reportClippedWhite(const IFrameBuffer& frameBuffer, const int region[4]) {
    // Exactly half is not enough: of 10000 pixels, 5000 white ones give 0.5 and no warning, 5001
    // give one.
    if (clippedWhiteShare(frameBuffer, region) <= 0.5) return false;
    reportRenderWarning(L"More than half of the image is clipped white (at or above 1 in every channel after the exposure "
                        L"and colour mapping): lower the exposure with colorMappingexponent (stops; -5.5 for a default sun "
                        L"and sky) or turn on the photographic exposure cameraExposure with dofFStop, mbshutterSpeed and iso");
    return true;
}

} // namespace Nuvela
