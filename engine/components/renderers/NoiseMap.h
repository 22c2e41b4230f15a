#pragma once
#include <cstdint>

#include "components/renderers/Renderer.h"
#include "math/Rgb.h"

namespace Nuvela {

class FrameBuffer;

// The neighbour test of the adaptive engines. Stores in snapshot the displayed beauty colour
// (colour mapping on, no stamp) of every region pixel, index (x - x0) x height + (y - y0), then
// clears marks and sets the marks of both pixels of every horizontal or vertical neighbour pair
// whose largest channel difference, relative to max(mean + mean, 0.3) / 2, exceeds threshold.
void markNoisyPixels(const FrameBuffer& frameBuffer, const RenderRegion& region, float threshold,
                                Rgb* snapshot, std::uint8_t* marks);

} // namespace Nuvela
