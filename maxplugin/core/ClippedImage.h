#pragma once
// A frame that comes out mostly white: the exposure is far too high for the scene's light (a
// sun and sky without exposure gives radiances of thousands).

namespace Nuvela {
class IFrameBuffer;

// The share of the region's pixels {x0, y0, x1, y1} (output pixels, ends exclusive, clipped to
// the image) whose colour-mapped beauty is at or above 1 in every channel; 0 for an empty region.
double clippedWhiteShare(const IFrameBuffer& frameBuffer, const int region[4]);

// More than half of the region clipped white: the render's warning, once per render, naming
// the exposure settings. Answers whether the region was clipped so.
bool reportClippedWhite(const IFrameBuffer& frameBuffer, const int region[4]);

} // namespace Nuvela
