#include "renderElements/RenderElementPasses.h"

#include <cctype>
#include <string>

// The host's render parameters before the core's headers, whose shade context has the same name.
#include "maxApi/RenderParams.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "Bitmap.h"
#include "api/Settings.h"
#include "components/renderPasses/RenderPass.h"
#include "core/FbWindow.h"
#include "maxApi/RenderContext.h"
#include "settings/SettingIds.h"
#include "parsers/SkipReport.h"
#include "scene/materials/maps/Map.h"
#include "renderElements/RenderElements.h"

namespace Nuvela {

namespace {

// The render parameters' command that answers non-zero when no elements are to be rendered.
constexpr int NO_RENDER_ELEMENTS_COMMAND = 200;

std::wstring number(float v) {
    std::wostringstream text;
    text << std::setprecision(4) << v;
    return text.str();
}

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
        const bool depth = data.type == ZDEPTH_PASS_TYPE;
        depthRanges_.push_back(DepthRange {depth ? data.zDepthMin : 0.f, depth ? data.zDepthMax : 0.f});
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

void RenderElementPasses::reportDepthOutsideRange() const {
    for (size_t i = 0; i < elements_.size(); ++i) {
        const DepthRange range = depthRanges_[i];
        const float span = range.maxZ - range.minZ;
        if (span == 0.f) continue;
        PBBitmap* target = nullptr;
        elements_[i]->GetPBBitmap(target);
        if (!target || !target->bm) continue;
        ::Bitmap& bitmap = *target->bm;
        const int width = bitmap.Width(), height = bitmap.Height();
        std::vector<BMM_Color_fl> row(static_cast<size_t>(std::max(width, 0)));
        // Pixels without a hit are 0; the others map distance d to 1 - (d - minZ) / span.
        float nearest = std::numeric_limits<float>::max(), farthest = -nearest;
        bool outside = false;
        for (int y = 0; y < height; ++y) {
            if (!bitmap.GetPixels(0, y, width, row.data())) break;
            for (const BMM_Color_fl& p : row) {
                if (p.r == 0.f || !std::isfinite(p.r)) continue;
                outside = outside || p.r > 1.001f || p.r < -0.001f;
                const float d = range.minZ + (1.f - p.r) * span;
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
            }
        }
        if (!outside) continue;
        reportRenderWarning(L"Render element \"" + std::wstring(elements_[i]->ElementName()) + L"\" (" + elements_[i]->classDesc().ClassName() +
                            L"): the scene lies about " + number(nearest) + L" .. " + number(farthest) +
                            L" from the camera, outside the element's range minZ " + number(range.minZ) + L" .. maxZ " +
                            number(range.maxZ) + L" (depth 1 at minZ, 0 at maxZ, negative beyond): set minZ and maxZ to the "
                            L"scene's distances");
    }
}

} // namespace Nuvela
