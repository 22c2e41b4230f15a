#pragma once
// A frame buffer that holds nothing and refuses what it is asked to do: the tests' doubles
// derive from it and override what they watch.
#include "api/IFrameBuffer.h"

namespace Nuvela {

class InertFrameBuffer : public IFrameBuffer {
public:
    bool setup(Abstract::Settings*, Stack<IRenderPass*>*) override { return false; }
    void clearRegion(const int[4], bool) override {}
    void applyRenderStamp(const String&, bool) override {}
    void readPixels(Pixel, int, int, bool, bool, Rgb*, float*) const override {}
    bool setColorMapping(const ColorMappingParams&) override { return false; }
    bool saveExr(const String&, String*) override { return false; }
    bool loadExr(const String&, String*) override { return false; }
    int passCount() const override { return 0; }
};

} // namespace Nuvela
