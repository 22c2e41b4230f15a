#pragma once
// The frame buffer of the core as a host sees it (ICore::createFrameBuffer): set up per render,
// cleared, read, saved as and resumed from EXR dumps.
#include "base/Object.h"
#include "base/Stack.h"
#include "base/String.h"
#include "math/Pixel.h"
#include "math/Rgb.h"

namespace Nuvela {

class IRenderPass;
struct ColorMappingParams;
namespace Abstract {
class Settings;
}

class IFrameBuffer : public Noncopyable, public Polymorphic {
public:
    // Sizes, multiplier, image filter, colour mapping and one record per pass of the list (the
    // passes stay the host's; null means none). Returns whether the colour mapping changed.
    // Throws Exception for settings it cannot take, among them an image whose buffers cannot
    // fit in this machine's memory; nothing is allocated then.
    virtual bool setup(Abstract::Settings* settings, Stack<IRenderPass*>* passes) = 0;
    // Clears the region {startX, startY, endX, endY} (output pixels, ends exclusive);
    // keepColors clears only the weights.
    virtual void clearRegion(const int region[4], bool keepColors) = 0;
    // Rebuilds the render stamp from format; readPixels draws it while active.
    virtual void applyRenderStamp(const String& format, bool active) = 0;
    // Output size (W, H).
    virtual Pixel getSize() const = 0;
    // Output pixels (start.x + i, start.y), i < count; row 0 is the bottom row. channel: -1
    // beauty, -2 alpha, n >= 0 pass n. alpha may be null.
    virtual void readPixels(Pixel start, int count, int channel, bool colorMap, bool stamp, Rgb* out,
                            float* alpha) const = 0;
    // Installs a colour mapping; false when it equals the current one.
    virtual bool setColorMapping(const ColorMappingParams& params) = 0;
    // The whole image as an EXR dump with its sample weights, to path with its render-stamp
    // tokens expanded for a file name; false when it cannot be written (or path holds a
    // malformed token), with the reason in error when given. An existing file is replaced only
    // by a complete one.
    virtual bool saveExr(const String& path, String* error = nullptr) = 0;
    // Adds the samples of an EXR dump of the same size and multiplier; false (nothing changed)
    // when it cannot be read or does not fit, with the reason in error when given.
    virtual bool loadExr(const String& path, String* error = nullptr) = 0;
    // Number of render passes.
    virtual int passCount() const = 0;
};

} // namespace Nuvela
