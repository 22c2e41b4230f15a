#pragma once
// The binding of the host's render elements to core passes for one render.
#include <vector>

class IRenderElementMgr;

namespace Nuvela {
struct RenderContext;
class RenderParams;
class IFrameBuffer;
class GenericRenderElement;

// The render's element manager when its elements are to be rendered, else null.
IRenderElementMgr* activeRenderElements(RenderParams& params);

class RenderElementPasses {
public:
    // Creates one core pass per enabled element of ours into context.passes (elements whose
    // kind names no pass get none).
    RenderElementPasses(RenderContext& context, RenderParams& params);
    RenderElementPasses(const RenderElementPasses&) = delete;
    RenderElementPasses& operator=(const RenderElementPasses&) = delete;

    // Copies every pass into its element's bitmap inside the render region.
    void copyPasses(IFrameBuffer& frameBuffer, const int region[4]) const;
    // Whether a pass shows the core's group or instance numbers, which start again at 0 with
    // every render: a scene kept for the next frame would number its new groups twice.
    bool showsSceneNumbers() const { return showsSceneNumbers_; }

private:
    std::vector<GenericRenderElement*> elements_; // parallel to the context's passes
    bool showsSceneNumbers_ = false;
};

} // namespace Nuvela
