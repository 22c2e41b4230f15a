// Standard and photometric host lights: the light translation and the core light over the
// host light's render-time descriptor.
#include "parsers/MaxLight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ClassIdTable.h"
#include "INode.h"
#include "Interface.h"
#include "Light.h"
#include "Reporting.h"
#include "core/MaxEnvironment.h"
#include "maxApi/MaxShadeContext.h"
#include "maxApi/RenderParams.h"
#include "colors/ColorSpaces.h"
#include "nuvelaApi/MaxLogger.h"
#include "parsers/HostLightGaps.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"
#include "parsers/UnreadParams.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace {

constexpr float PI = 3.1415927f;

const wchar_t* const WRONG_SHADOW_TYPE_TEXT =
    L"You need to either set shadows to NuvelaShadows or disable them for all default/photometric 3dsmax lights";

// The host's render context for the descriptor's update.
class MyRendContext : public RendContext {
public:
    int Progress(int, int) const override { return 1; }
    Color GlobalLightLevel() const override { return Color(1.f, 1.f, 1.f); }
};

// The node and all its descendants, parents before children.
void appendWithDescendants(INode* node, Stack<std::uint64_t>& out) {
    host::forEachBelow(node, [&out](INode* n) { out.push(nodeHandle(n)); });
}

// Characters outside ASCII become '?', one for each wide character, and a null text gives an empty
// string.
std::string narrow(const wchar_t* text) {
    std::string out;
    for (const wchar_t* p = text; p && *p; ++p) out += *p < 128 ? static_cast<char>(*p) : '?';
    return out;
}

// A light that will light nothing: one line in the plug-in's log and on standard output.
void reportDisabledLight(INode* node, const char* why) {
    const std::string line =
        "Light \"" + narrow(node ? node->GetName() : L"") + "\" lights nothing: " + why;
    // The plug-in state or its logger may be missing; the line still reaches standard output.
    if (PluginState* state = pluginState())
        if (state->logger) state->logger->log(String(line.c_str()), Abstract::Logger::LOG_ERROR);
    std::printf("Nuvela: %s\n", line.c_str());
    // Flushed at once so that the line isn't held back in the stream's buffer.
    std::fflush(stdout);
}

} // namespace

bool MaxLight::multiplierOf(const Class_ID& cid, float& multiplier) {
    // Standard lights are recognised as a range: part B is zero and part A lies between the omni
    // and the target directional id, both included.
    if (cid.PartB() == 0 && cid.PartA() >= OMNI_LIGHT_CLASS_ID.PartA() && cid.PartA() <= TDIR_LIGHT_CLASS_ID.PartA()) {
        multiplier = STANDARD_MULTIPLIER;
        return true;
    }
    if (cid == PHOTOMETRIC_TARGET_LIGHT_CLASS_ID || cid == PHOTOMETRIC_FREE_LIGHT_CLASS_ID) {
        multiplier = PHOTOMETRIC_MULTIPLIER;
        return true;
    }
    return false;
}

// Both early returns below leave lightDesc empty. That is the state disabled() reports and
// illuminate() answers with no light, so the object stays usable even when setup stops halfway.
MaxLight::MaxLight(GenLight* light_, INode* node_, const RenderParams* params, float multiplier_)
    : node(node_), light(light_), renderParams(params), multiplier(multiplier_) {
    if (node && (!params || !params->inMtlEdit)) reportUnreadParameters(light, L"Light", node->GetName(), params ? params->time : 0);
    if (light->GetShadow()) {
        Interface* ip = GetCOREInterface();
        // A light on global settings takes the host's shared shadow generator instead of its own.
        // Without a host interface that counts as having no shadow type, which only warns, while a
        // foreign shadow type disables the light.
        ShadowType* shadow = light->GetUseGlobal() ? (ip ? ip->GetGlobalShadowGenerator() : nullptr) : light->GetShadowGenerator();
        if (shadow && shadow->ClassID() != ClassIdTable::Shadows) {
            report({Severity::Warning, {}, WRONG_SHADOW_TYPE_TEXT, {}, L"Nuvela Warning", MB_OK});
            reportDisabledLight(node, "its shadow type is not NuvelaShadows (set NuvelaShadows or switch its shadows off)");
            return;
        }
        // Without a shadow type nothing is occluded: said, since the light is set to cast shadows.
        if (!shadow && node && (!params || !params->inMtlEdit))
            reportRenderWarning(L"Light \"" + std::wstring(node->GetName()) +
                                L"\" casts shadows but has no shadow type: it lights without shadows (give it NuvelaShadows as its "
                                L"shadowGenerator, or switch its shadows off)");
    }
    const TimeValue t = params ? params->time : 0;
    // The projector map has to be loaded and updated for the frame time before the descriptor
    // evaluates it during shading.
    if (Texmap* projector = light->GetProjMap()) {
        projector->LoadMapFiles(t);
        Interval valid = FOREVER;
        projector->Update(t, valid);
    }
    // The host's calls take a non-const context, hence the cast; null params stay null.
    RenderGlobalContext* rgc = const_cast<RenderParams*>(params);
    lightDesc.reset(light->CreateLightDesc(rgc, node, FALSE));
    if (!lightDesc) {
        reportDisabledLight(node, "the light gives no render-time descriptor");
        return;
    }
    const MyRendContext rc;
    // The descriptor is brought up to date here, once, because illuminate() is const and only
    // queries it.
    lightDesc->Update(t, rc, rgc, TRUE, TRUE);
    lightDesc->UpdateViewDepParams(Matrix3());
    lightDesc->UpdateGlobalLightLevel(Color(1.f, 1.f, 1.f));

    // The list counts only if it is flagged to affect illumination. The include flag turns it from
    // the nodes the light skips into the only nodes it lights. Each listed node brings its
    // descendants along, so naming a group's head covers its members too.
    if (ExclList* list = lightDesc->GetExclList(); list && list->TestFlag(NT_AFFECT_ILLUM)) {
        excluded.include = list->TestFlag(NT_INCLUDE) != 0;
        for (int i = 0; i < list->Count(); ++i) appendWithDescendants((*list)[i], excluded.nodes);
    }
}

MaxLight::~MaxLight() = default;

// The outputs start as unoccluded and black, so each early return below means "no contribution"
// without further work. Otherwise the host descriptor supplies colour, direction and shadowing,
// the core supplies the surface response, and the two are multiplied for each BSDF component.
void MaxLight::illuminate(const IShadeContext& context, BsdfComponents& contribution, WideRGB& visibility) const {
    visibility = WideRGB::WHITE;
    contribution = BsdfComponents::BLACK;
    if (!lightDesc) return;
    const Dir n = context.getNormal();
    LightShadeContext sc(&context, renderParams);
    // Starts white so that visibility stays full when the host's shadow evaluation writes nothing
    // to it.
    sc.shadowTransmission = WideRGB::WHITE;
    Point3 normal(n.x, n.y, n.z);
    Color c(0.f, 0.f, 0.f);
    Point3 d(0.f, 0.f, 0.f);
    float dotNL = 0.f, diffuseCoef = 0.f;
    const BOOL lit = lightDesc->Illuminate(sc, normal, c, d, dotNL, diffuseCoef);
    // The host's colour is linear RGB; the core works in the wide space, so it is converted before
    // the brightness test and the product.
    const WideRGB colour(linRGB2linWideRGBMatrix.applyPoint(_mm_setr_ps(c.r, c.g, c.b, 1.f)));
    if (!lit || (colour.r + colour.g + colour.b) / 3.f < 1e-6f) return;
    visibility = sc.shadowTransmission;
    const Dir towards(d.x, d.y, d.z);
    BsdfComponents bsdf;
    float pdf = 0.f;
    context.evalBsdf(towards, bsdf, pdf);
    // Written as a negated comparison so that a NaN pdf is rejected as well.
    if (!(pdf > 1e-6f)) return;
    // The absolute value keeps light arriving from behind the surface, which would otherwise weigh
    // negatively in the translucent and refracted parts.
    const float cosine = std::abs(n.x * d.x + n.y * d.y + n.z * d.z);
    // For a cosine of 0.5 the factor is 0.5 * PI = 1.571 for a standard light and about 0.0476 for
    // a photometric one.
    const WideRGB scale = colour * (cosine * PI * multiplier);
    contribution.diffuse = bsdf.diffuse * scale;
    contribution.translucency = bsdf.translucency * scale;
    contribution.reflect = bsdf.reflect * scale;
    contribution.refract = bsdf.refract * scale;
}

// One light is kept per node: registering the same node again replaces the earlier entry.
void SceneParser::registerNodeLight(INode* node, Abstract::LightShader* light) { nodeLights_[node] = light; }

void SceneParser::reportHostLightGaps() {
    if (nodeLights_.empty() || !context_->settings) return;
    const std::vector<HostLightGap> gaps = hostLightGaps(*context_->settings);
    if (gaps.empty()) return;
    std::vector<std::wstring> names;
    for (const auto& entry : nodeLights_) {
        const MCHAR* name = entry.first ? entry.first->GetName() : nullptr;
        names.emplace_back(name ? name : L"");
    }
    // The map is ordered by node pointer, which can differ between runs; sorting by name keeps the
    // notes in a stable order.
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names)
        for (const HostLightGap& gap : gaps)
            reportRenderNote(String(gap.part).toWide() + L": the light \"" + name + L"\" " + String(gap.loss).toWide() + L" (" +
                             String(gap.reason).toWide() + L")");
}

// False means the record isn't a light this translation handles; true means it is dealt with,
// which includes a light that is switched off and adds nothing.
bool SceneParser::translateLight(NodeRecord& record) {
    auto* light = dynamic_cast<GenLight*>(record.object);
    if (!light) return false;
    if (!light->GetUseLight()) return true; // switched off by the user
    float multiplier = 0.f;
    if (!MaxLight::multiplierOf(light->ClassID(), multiplier)) return false;
    // The shader keeps the address of params_ and reads it while shading, so the parameters must
    // outlive the light. A light that ends up disabled is still registered and added; it just
    // contributes black.
    auto* shader = new MaxLight(light, record.node, &params_, multiplier);
    registerNodeLight(record.ownerNode, shader);
    scene_->addLight(shader);
    return true;
}

} // namespace Nuvela
