// Sun and sky translation: the scene's sun record from a sun object, aimed by its own angles or
// by its daylight system, coloured by the sky map of the environment.
#include "parsers/SunParser.h"

#include <cmath>
#include <string>

#include "INode.h"
#include "Interface.h"
#include "Light.h"
#include "MaxWin.h"
#include "Reporting.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "base/Exception.h"
#include "parsers/SceneEnvironment.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"
#include "scene/Sun.h"

namespace Nuvela {

namespace {

constexpr int SUN_TEXTURE_SIZE = 200;

void showMessage(const std::wstring& text, const wchar_t* caption) {
    report({Severity::Warning, {}, text, {}, caption, MB_OK});
}


// The sun's direction from its Daylight system: by altitude and azimuth or by the sun's place
// around the system, in the system's parent space, never below the horizon.
Dir daylightDirection(const NodeRecord& record, IDaylightSystem2* daylight, TimeValue t) {
    INode* parent = record.node ? record.node->GetParentNode() : nullptr;
    const Matrix3 parentTm = parent ? parent->GetNodeTM(t) : Matrix3(1);
    Point3 v(0.f, 0.f, 1.f);
    switch (daylight->GetPosType()) {
    case 0: {
        float alt = 0.f, az = 0.f;
        daylight->GetAltAz(t, alt, az);
        v = parentTm.VectorTransform(
            Point3(std::sin(az) * std::cos(alt), std::cos(az) * std::cos(alt), std::sin(alt)));
        break;
    }
    case 1: {
        const AffineTm middle = record.transform.evaluate(0.5f);
        v = Point3(middle.m[0][3], middle.m[1][3], middle.m[2][3]) - parentTm.GetTrans();
        break;
    }
    case 2:
        showMessage(L"Wheather files (whatever the hell they are) are not supported.", L"Nuvela warning");
        break;
    default: throw makeStopException("parsers/NodeParser", 298);
    }
    v.z = std::fmax(v.z, 0.f);
    const float length = v.Length();
    // A sun at the origin of its system has no direction: it stands overhead.
    return length > 0.f ? Dir(v.x / length, v.y / length, v.z / length) : Dir::UNIT_Z;
}

// The sun's disc texture from the sky model, scaled as its colour is.
void drawSunTexture(Sun& sun, SkyTex* sky, float scale) {
    sun.texture.setSize(SUN_TEXTURE_SIZE, SUN_TEXTURE_SIZE);
    SkyShader shader;
    shader.init(sky ? &sky->params : nullptr, &sun);
    shader.evalSunTexture(sun.texture);
    Rgb* texels = sun.texture.data();
    for (int i = 0; i < SUN_TEXTURE_SIZE * SUN_TEXTURE_SIZE; ++i) texels[i] = texels[i] * scale;
}

} // namespace

Dir sunDirection(SunObject* sun, TimeValue t) { return sun->getStandaloneDirection(t); }

float sunDiscFactor(float size) {
    const double a = SUN_ANGULAR_RADIUS;
    return static_cast<float>((1.0 - std::cos(a)) / (1.0 - std::cos(a * static_cast<double>(size))));
}

SkyTex* findSkyTex(Texmap* map) {
    if (!map) return nullptr;
    if (map->ClassID() == ClassIdTable::SkyTex) return dynamic_cast<SkyTex*>(map);
    for (int i = 0; i < map->NumSubTexmaps(); ++i) {
        if (!map->SubTexmapOn(i)) continue;
        if (SkyTex* found = findSkyTex(map->GetSubTexmap(i))) return found;
    }
    return nullptr;
}

bool SunTranslator::translateSunNode(NodeRecord& record) {
    if (auto* sun = dynamic_cast<SunObject*>(record.object)) {
        // A sun inside a daylight system is translated through the system's node.
        if (sun->isStandaloneSun())
            translateSun(record, sun, nullptr);
        else if (record.node)
            detachedSuns_.emplace_back(record.node, sun);
        return true;
    }
    if (record.object && record.object->ClassID() == DAYLIGHT_CLASS_ID) {
        auto* daylight = dynamic_cast<IDaylightSystem2*>(record.object->GetInterface(DAYLIGHT_SYSTEM_INTERFACE2));
        auto* sun = daylight ? dynamic_cast<SunObject*>(daylight->GetSun()) : nullptr;
        if (!sun) return false;
        daylightSuns_.insert(sun);
        translateSun(record, sun, daylight);
        return true;
    }
    return false;
}

bool SunTranslator::forgetSun(INode* node) {
    if (!node || node != sunNode_) return false;
    parser_.scene().getSun().on = false;
    sunNode_ = nullptr;
    return true;
}

void SunTranslator::startWalk() {
    detachedSuns_.clear();
    daylightSuns_.clear();
}

void SunTranslator::reportDetachedSuns() {
    for (const auto& [node, sun] : detachedSuns_) {
        if (daylightSuns_.count(sun) || !sun->GetUseLight()) continue;
        const MCHAR* name = node->GetName();
        reportSkipped(L"Light", name ? name : L"",
                      L"the NuvelaSun is neither standalone (isStandalone is off) nor the sun of a Daylight system; turn "
                      L"isStandalone on to aim it by its sunRotation and height, or make it the sun of a Daylight object");
    }
    detachedSuns_.clear();
}

void SunTranslator::translateSun(NodeRecord& record, SunObject* sunObject, IDaylightSystem2* daylight) {
    RenderParams& params = parser_.params();
    const RenderContext& context = parser_.context();
    const TimeValue t = params.time;
    Rgb background;
    SkyTex* sky = context.settings ? findSkyTex(sceneEnvironmentMap(params, *context.settings, t, background)) : nullptr;
    if (!sunObject->GetUseLight()) return;

    // The same node translated again (an interactive update) is no second sun.
    const bool again = sunNode_ == record.ownerNode;
    sunNode_ = record.ownerNode;
    Sun& sun = parser_.scene().getSun();
    if (sun.on && !again) {
        const wchar_t* name = record.node ? record.node->GetName() : L"";
        showMessage(std::wstring(L"Warning: duplicate sun found: ") + name + L".\nPrevious one will be ignored.", L"Warning");
    }

    IParamBlock2* pb = sunObject->GetParamBlock(0);
    const float size = pb->GetFloat(SunPb::sizeMultiplier, t);
    const float k = sunDiscFactor(size);
    sun.on = true;
    sun.separateSampling = pb->GetInt(SunPb::separateSampling, t) != 0;

    const Dir direction = daylight ? daylightDirection(record, daylight, t) : sunDirection(sunObject, t);
    sun.direction = direction;

    Interval valid = FOREVER;
    const float intensity = sunObject->GetIntensity(t, valid);
    const Rgb colour = sunObject->getSunColor(t, sky, direction, valid);
    sun.visibleDirectly = pb->GetInt(SunPb::visibleDirectly, t) != 0;
    sun.visibleRefl = pb->GetInt(SunPb::visibleRefl, t) != 0;
    sun.visibleRefr = pb->GetInt(SunPb::visibleRefr, t) != 0;
    sun.sizeMultiplier = size;
    sun.color = colour * (intensity * k);
    sun.excluded = ExcludedNodes();
    readNodeList(pb, SunPb::excludeList, SunPb::includeMod, sun.excluded);

    if (sky) {
        Interval skyValid = FOREVER;
        sky->Update(t, skyValid);
    }
    sun.textured = pb->GetInt(SunPb::textured, 0) != 0 && pb->GetInt(SunPb::colorMode, 0) == SunPb::COLOR_FROM_SKY &&
                   (!sky || sky->params.skyModel == 2);
    if (!sun.textured) {
        sun.texture.setSize(0, 0);
        return;
    }
    drawSunTexture(sun, sky, intensity * k);
}

} // namespace Nuvela
