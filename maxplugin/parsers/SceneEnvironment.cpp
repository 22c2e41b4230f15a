// What a scene gets besides its nodes: the environment with its per-ray overrides, the global
// medium and, for material-editor samples, the host's default lights.
#include <cmath>
#include <cwchar>
#include <string>

#include "Interface.h"
#include "NativeMtl.h"
#include "ParamBlock2.h"
#include "Render.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"
#include "maxApi/MaxMap.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "settings/PropertyDescriptor.h"
#include "colors/ColorSpaces.h"
#include "parsers/MaterialFactory.h"
#include "parsers/SceneEnvironment.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"
#include "scene/IShadeContext.h"
#include "scene/materials/maps/RaySwitcherMap.h"

namespace Nuvela {

namespace {

enum EnvironmentSetting {
    CUSTOM_MAT_ED = 160,
    COLOR_BACKGROUND = 192,
    USE_GLOBAL_MEDIUM = 1043,
    GLOBAL_MEDIUM = 1044,
    USE_BG_DIRECT = 151,
    USE_BG_REFLECT = 153,
    USE_BG_REFRACT = 172,
    BG_DIRECT = 190,
    BG_REFLECT = 191,
    BG_REFRACT = 189,
    USE_MAX_BACKGROUND = 1017,
    USE_MAIN_BG_TEXMAP = 1013,
    BG_TEXMAP = 1001,
    USE_DIRECT_TEXMAP = 1014,
    USE_REFLECT_TEXMAP = 1015,
    USE_REFRACT_TEXMAP = 1016,
    DIRECT_TEXMAP = 1002,
    REFLECT_TEXMAP = 1003,
    REFRACT_TEXMAP = 1012,
};

// A colour setting at t (animated in the renderer's block).
Rgb settingRgb(const Abstract::Settings& settings, int id, const Rgb& fallback, TimeValue t = 0) {
    if (!PropertyDescriptor::get(id)) return fallback;
    if (const auto* store = dynamic_cast<const MaxSettings*>(&settings)) {
        Interval valid = FOREVER;
        return store->getAtTime(id, t, valid, 0).getRgb();
    }
    return settings.get(id).getRgb();
}

// A texmap parameter of the renderer's parameter block, when the block has it.
Texmap* rendererTexmap(const RenderParams& params, int id, TimeValue t) {
    if (!params.renderer) return nullptr;
    IParamBlock2* pb = params.renderer->GetParamBlock(0);
    return pb ? pb->GetTexmap(static_cast<ParamID>(id), t) : nullptr;
}

} // namespace

// The environment: the host's background and map unless the renderer's own are chosen.
Texmap* sceneEnvironmentMap(const RenderParams& params, const Abstract::Settings& settings, TimeValue t, Rgb& colour) {
    const auto* store = dynamic_cast<const MaxSettings*>(&settings);
    if (store && PropertyDescriptor::get(USE_MAX_BACKGROUND)) {
        Color c;
        Texmap* map = store->getEnvironment(t, c);
        colour = Rgb(c.r, c.g, c.b);
        return map;
    }
    if (PropertyDescriptor::get(USE_MAX_BACKGROUND) && !settings.get(USE_MAX_BACKGROUND).getBool()) {
        colour = settingRgb(settings, COLOR_BACKGROUND, Rgb::BLACK);
        return settingBool(settings, USE_MAIN_BG_TEXMAP, false) ? rendererTexmap(params, BG_TEXMAP, t) : nullptr;
    }
    Interface* ip = GetCOREInterface();
    Interval valid = FOREVER;
    const Point3 bg = ip->GetBackGround(t, valid);
    colour = Rgb(bg.x, bg.y, bg.z);
    return ip->GetUseEnvironmentMap() ? ip->GetEnvironmentMap() : nullptr;
}

ColorOrMap environmentColorOrMap(const RenderParams& params, Texmap* map, const Rgb& colour) {
    return MaterialFactory::createColorOrMap(params, map, colour, MaxMap::IGNORE_ALPHA, 1.f, 1.f);
}

MaxDefaultLight::MaxDefaultLight(const Pos& position_, const WideRGB& colour_) : position(position_), color(colour_) {}

void MaxDefaultLight::illuminate(const IShadeContext& context, BsdfComponents& contribution, WideRGB& visibility) const {
    visibility = WideRGB(1.f, 1.f, 1.f, 1.f);
    contribution.diffuse = contribution.translucency = contribution.reflect = contribution.refract = WideRGB::BLACK;
    const Dir n = context.getNormal();
    const Pos p = context.getPosition();
    float dx = position.x - p.x, dy = position.y - p.y, dz = position.z - p.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.f)) return;
    dx /= length;
    dy /= length;
    dz /= length;
    const float c = dx * n.x + dy * n.y + dz * n.z;
    if (context.isBackfaceHit() || c < 1e-6f) return;
    BsdfComponents bsdf;
    float pdf = 0.f;
    context.evalBsdf(Dir(dx, dy, dz), bsdf, pdf);
    const WideRGB scale = color * (c * 3.14159265f);
    contribution.diffuse = bsdf.diffuse * scale;
    contribution.translucency = bsdf.translucency * scale;
    contribution.reflect = bsdf.reflect * scale;
    contribution.refract = bsdf.refract * scale;
}

namespace {

// The first map of the tree (the map itself, then its sub-maps in use) whose image could not be
// loaded; null when every one loaded. The maps have loaded their files when the
// render began; this asks them nothing more.
Texmap* unloadableMap(Texmap* map, int depth = 0) {
    if (!map || depth > 32) return nullptr;
    if (auto* bitmap = dynamic_cast<host::BitmapTexture*>(map); bitmap && !bitmap->loadError().empty()) return map;
    for (int i = 0; i < map->NumSubTexmaps(); ++i)
        if (map->SubTexmapOn(i))
            if (Texmap* failed = unloadableMap(map->GetSubTexmap(i), depth + 1)) return failed;
    return nullptr;
}

// An environment map that cannot be loaded would leave the scene black where it should light
// and back it: its colour stands in for it, and the render says so.
Texmap* loadableEnvironment(Texmap* map, const Rgb& colour, const wchar_t* role, const wchar_t* colourName) {
    Texmap* failed = unloadableMap(map);
    if (!failed) return map;
    wchar_t rgb[96];
    std::swprintf(rgb, sizeof rgb / sizeof rgb[0], L"%g, %g, %g", double(colour.r), double(colour.g), double(colour.b));
    std::wstring name = failed->GetName().c_str();
    if (name.empty()) {
        MSTR className;
        failed->GetClassName(className);
        name = className.c_str();
    }
    // The bitmap has said why when it failed to load (naming its file); this says what it means.
    std::wstring text = std::wstring(L"The ") + role + L" map \"" + name + L"\" cannot be loaded";
    text += std::wstring(L": the ") + colourName + L" (" + rgb + L") stands in for it";
    reportRenderWarning(text);
    return nullptr;
}

} // namespace

void SceneParser::translateEnvironment() {
    const Abstract::Settings& settings = *context_->settings;
    const TimeValue t = params_.time;
    const bool inMtlEdit = params_.rendParams.inMtlEdit != FALSE;
    const bool customMatEd = settingBool(settings, CUSTOM_MAT_ED, false);

    if (inMtlEdit && !customMatEd) {
        for (int i = 0; i < params_.defaultLights.size(); ++i) {
            const ::DefaultLight& light = *params_.defaultLights[i];
            const Point3 pos = light.tm.GetTrans();
            const Color c = light.ls.color * light.ls.intens;
            const WideRGB wide(linRGB2linWideRGBMatrix.applyPoint(_mm_setr_ps(c.r, c.g, c.b, 1.f)));
            scene_->addLight(new MaxDefaultLight(Pos(pos.x, pos.y, pos.z), wide));
        }
    }

    Mtl* medium = nullptr;
    if (params_.renderer)
        if (IParamBlock2* pb = params_.renderer->GetParamBlock(0))
            medium = pb->GetMtl(GLOBAL_MEDIUM, t);
    if (medium && settingBool(settings, USE_GLOBAL_MEDIUM, false)) {
        // Only the main material is used; the medium is translated as seen by every ray.
        scene_->setGlobalMaterial(MaterialFactory::mainOf(MaterialFactory::createFromMtl(medium, ObjState(), params_, nullptr)));
    } else {
        scene_->setGlobalMaterial(nullptr);
    }

    if (inMtlEdit) {
        if (customMatEd) return;
        scene_->setEnvironment(environmentColorOrMap(params_, params_.rendParams.envMap,
                                                     settingRgb(settings, COLOR_BACKGROUND, Rgb(0.25f, 0.25f, 0.25f))));
        return;
    }
    Rgb colour;
    Texmap* map = loadableEnvironment(sceneEnvironmentMap(params_, settings, t, colour), colour, L"environment", L"background colour");
    const ColorOrMap base = environmentColorOrMap(params_, map, colour);
    const bool useDirect = settingBool(settings, USE_BG_DIRECT, false);
    const bool useReflect = settingBool(settings, USE_BG_REFLECT, false);
    const bool useRefract = settingBool(settings, USE_BG_REFRACT, false);
    if (!useDirect && !useReflect && !useRefract) {
        scene_->setEnvironment(base);
        return;
    }
    auto* switcher = new RaySwitcherMap(base);
    const struct {
        bool on;
        int useTexmap, texmap, colour;
        RayType type;
    } overrides[3] = {{useDirect, USE_DIRECT_TEXMAP, DIRECT_TEXMAP, BG_DIRECT, RAY_DIRECT},
                      {useReflect, USE_REFLECT_TEXMAP, REFLECT_TEXMAP, BG_REFLECT, RAY_REFLECT},
                      {useRefract, USE_REFRACT_TEXMAP, REFRACT_TEXMAP, BG_REFRACT, RAY_REFRACT}};
    for (const auto& o : overrides) {
        if (!o.on) continue;
        const Rgb overrideColour = settingRgb(settings, o.colour, Rgb::BLACK, t);
        Texmap* texmap = settingBool(settings, o.useTexmap, false) ? rendererTexmap(params_, o.texmap, t) : nullptr;
        texmap = loadableEnvironment(texmap, overrideColour, L"background override", L"override colour");
        switcher->addOverride(environmentColorOrMap(params_, texmap, overrideColour), o.type);
    }
    scene_->setEnvironment(ColorOrMap(Rgb::RED, switcher));
}

} // namespace Nuvela
