// What a scene gets besides its nodes: the environment with its per-ray overrides, the global
// medium and, for material-editor samples, the host's default lights.
#include <cmath>

#include "Interface.h"
#include "ParamBlock2.h"
#include "Render.h"
#include "core/PluginSettings.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "misc/PropertyDescriptor.h"
#include "misc/colors/ColorSpaces.h"
#include "parsers/MaterialTranslation.h"
#include "parsers/SceneEnvironment.h"
#include "parsers/SceneParser.h"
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
};

Rgb settingRgb(const Abstract::Settings& settings, int id, const Rgb& fallback) {
    return PropertyDescriptor::get(id) ? settings.get(id).getRgb() : fallback;
}

// The environment colour: the host's background unless the renderer's own colour is chosen.
Rgb environmentColour(const Abstract::Settings& settings, TimeValue t) {
    if (PropertyDescriptor::get(USE_MAX_BACKGROUND) && !settings.get(USE_MAX_BACKGROUND).getBool())
        return settingRgb(settings, COLOR_BACKGROUND, Rgb::BLACK);
    Interval valid = FOREVER;
    const Point3 bg = GetCOREInterface()->GetBackGround(t, valid);
    return Rgb(bg.x, bg.y, bg.z);
}

} // namespace

ColorOrMap environmentColorOrMap(const RenderParams&, Texmap*, const Rgb& colour) { return ColorOrMap(colour); }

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

void SceneParser::translateEnvironment() {
    const Abstract::Settings& settings = *context_.settings;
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
            if (PropertyDescriptor::get(GLOBAL_MEDIUM)) medium = pb->GetMtl(GLOBAL_MEDIUM, t);
    if (medium && settingBool(settings, USE_GLOBAL_MEDIUM, false)) {
        MaterialKey key;
        key.material = medium;
        scene_->setGlobalMaterial(translateMaterial(medium, key, params_, nullptr).main);
    } else {
        scene_->setGlobalMaterial(nullptr);
    }

    if (inMtlEdit) {
        if (customMatEd) return;
        scene_->setEnvironment(environmentColorOrMap(params_, params_.rendParams.envMap,
                                                     settingRgb(settings, COLOR_BACKGROUND, Rgb(0.25f, 0.25f, 0.25f))));
        return;
    }
    const ColorOrMap base = environmentColorOrMap(params_, nullptr, environmentColour(settings, t));
    const bool useDirect = settingBool(settings, USE_BG_DIRECT, false);
    const bool useReflect = settingBool(settings, USE_BG_REFLECT, false);
    const bool useRefract = settingBool(settings, USE_BG_REFRACT, false);
    if (!useDirect && !useReflect && !useRefract) {
        scene_->setEnvironment(base);
        return;
    }
    auto* switcher = new RaySwitcherMap(base);
    if (useDirect) switcher->addOverride(environmentColorOrMap(params_, nullptr, settingRgb(settings, BG_DIRECT, Rgb::BLACK)), RAY_DIRECT);
    if (useReflect) switcher->addOverride(environmentColorOrMap(params_, nullptr, settingRgb(settings, BG_REFLECT, Rgb::BLACK)), RAY_REFLECT);
    if (useRefract) switcher->addOverride(environmentColorOrMap(params_, nullptr, settingRgb(settings, BG_REFRACT, Rgb::BLACK)), RAY_REFRACT);
    scene_->setEnvironment(ColorOrMap(Rgb::RED, switcher));
}

} // namespace Nuvela
