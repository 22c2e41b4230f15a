#pragma once
// What the module registers besides the renderer: the plug-in's own settings and the render
// elements. Defaults here answer "none" until those units are linked in; their definitions
// replace these.
#include <memory>

class ClassDesc;

namespace Nuvela {

// Registers the plug-in's property descriptors and its parameter-block descriptor.
void registerPluginSettings();
// Number of render-element classes the module offers (developer mode included).
int renderElementClassCount();
// Descriptor of render element i (0 .. renderElementClassCount() - 1).
ClassDesc* getRenderElementClassDesc(int index);

} // namespace Nuvela

namespace Nuvela {
struct RenderContext;
class RenderParams;
class IFrameBuffer;

// The render elements' passes of one render: created into the context's passes when bound,
// copied into the elements' bitmaps after the render.
class ElementPassBinding {
public:
    virtual ~ElementPassBinding() = default;
    virtual void copyPasses(IFrameBuffer& frameBuffer, const int region[4]) = 0;
};
std::unique_ptr<ElementPassBinding> bindElementPasses(RenderContext& context, RenderParams& params);

} // namespace Nuvela
