/*
 * Weak fallbacks that let the module link without settings or render elements; strong definitions
 * win. With a class count of 0 no index is valid, so asking for a descriptor throws.
 */
#include "core/PluginClasses.h"

#include "misc/Exception.h"

namespace Nuvela {

__attribute__((weak)) void registerPluginSettings() {}
__attribute__((weak)) int renderElementClassCount() { return 0; }
__attribute__((weak)) ClassDesc* getRenderElementClassDesc(int) { throw makeStopException("maxApi/RenderElements", 1); }

} // namespace Nuvela

namespace Nuvela {
__attribute__((weak)) std::unique_ptr<ElementPassBinding> bindElementPasses(RenderContext&, RenderParams&) { return nullptr; }
} // namespace Nuvela
