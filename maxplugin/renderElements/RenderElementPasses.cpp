#include "renderElements/RenderElementPasses.h"

#include <cctype>
#include <string>

// The host's render parameters before the core's headers, whose shade context has the same name.
#include "maxApi/RenderParams.h"

#include "Bitmap.h"
#include "api/Settings.h"
#include "components/renderPasses/RenderPass.h"
#include "core/FbWindow.h"
#include "maxApi/RenderContext.h"
#include "settings/SettingIds.h"
#include "scene/materials/maps/Map.h"
#include "renderElements/RenderElements.h"

namespace Nuvela {

namespace {

// The render parameters' command that answers non-zero when no elements are to be rendered.
constexpr int NO_RENDER_ELEMENTS_COMMAND = 200;

} // namespace

IRenderElementMgr* activeRenderElements(RenderParams& params) {
    if (params.Execute(NO_RENDER_ELEMENTS_COMMAND) != 0) return nullptr;
    IRenderElementMgr* manager = params.GetRenderElementMgr();
    return manager && manager->GetElementsActive() ? manager : nullptr;
}

RenderElementPasses::RenderElementPasses(RenderContext& context, RenderParams& params) {
    IRenderElementMgr* manager = activeRenderElements(params);
    if (!manager) return;
    Abstract::Settings& settings = *context.settings;
    if (manager->GetDisplayElements() && settings.get(SettingId::VFB_TYPE).getInt() != 1) manager->SetDisplayElements(FALSE);
    const int count = manager->NumRenderElements();
    if (count <= 0) return;
    elements_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* element = dynamic_cast<GenericRenderElement*>(manager->GetRenderElement(i));
        if (!element || !element->IsEnabled()) continue;
        RenderPassData data;
        element->describePass(params, data);
        if (data.type.empty()) continue;
        IRenderPass* pass = context.core->createRenderPass(data);
        if (!pass) {
            // A kind the core does not know renders nothing; its map stays ours.
            delete data.texmap;
            continue;
        }
        element->colorMapped = pass->isColorMapped();
        // The id pass's modes 1 and 2 show group and instance numbers.
        std::string type = data.type.toNarrow();
        for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (type == "id" && (data.idMode == 1 || data.idMode == 2)) showsSceneNumbers_ = true;
        context.passes.push(pass);
        elements_.push_back(element);
    }
}

void RenderElementPasses::copyPasses(IFrameBuffer& frameBuffer, const int region[4]) const {
    const float gamma = displayGamma();
    for (size_t i = 0; i < elements_.size(); ++i) {
        PBBitmap* target = nullptr;
        elements_[i]->GetPBBitmap(target);
        if (!target || !target->bm) continue;
        copyFrameBufferRows(frameBuffer, *target->bm, static_cast<int>(i), region, elements_[i]->colorMapped ? gamma : 1.f, false);
    }
}

} // namespace Nuvela
