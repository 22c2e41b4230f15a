/*
 * Translates two numeric settings into the names of an Embree build, and those names into Embree's
 * scene flags and build quality. The strings are the only link between the two steps, so changing
 * a suffix or builder word here also changes what sceneFlags and buildQuality return.
 */
#include "scene/geometry/embree/EmbreeBuildNames.h"

#include "api/Settings.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"

namespace Nuvela {

namespace {
constexpr const char* SCENE_UNIT = "scene/geometry/embree/EmbreeScene";

bool endsWith(const String& text, const char* suffix) {
    std::string narrow = text.toNarrow();
    std::string s(suffix);
    // The size check must come first, because the unsigned subtraction would wrap for a text
    // shorter than the suffix.
    return narrow.size() >= s.size() && narrow.compare(narrow.size() - s.size(), s.size(), s) == 0;
}
} // namespace

EmbreeBuildNames EmbreeBuildNames::fromSettings(std::int32_t accelerationStructure, std::int32_t triangles) {
    EmbreeBuildNames names;
    const char* word;
    switch (accelerationStructure) {
    case 2: word = "bvh2"; names.builder = "objectsplit"; break;
    case 3: word = "bvh2"; names.builder = "spatialsplit"; break;
    case 4: word = "bvh4"; names.builder = "objectsplit"; break;
    case 5: word = "bvh4"; names.builder = "spatialsplit"; break;
    default: NUVELA_STOP(SCENE_UNIT, 111);
    }
    // Both names start from the same word and only the triangle one gets a layout suffix:
    // structure 4 with triangles 1 gives "bvh4" and "bvh4.triangle4v".
    names.topAccel = word;
    names.triangleAccel = word;
    switch (triangles) {
    case 0:
        names.triangleAccel += ".triangle4";
        names.intersector = "fast.moeller";
        break;
    case 1:
        names.triangleAccel += ".triangle4v";
        names.intersector = "fast.pluecker";
        break;
    case 2:
        names.triangleAccel += ".triangle4i";
        names.intersector = "fast.moeller";
        break;
    default: NUVELA_STOP(SCENE_UNIT, 128);
    }
    names.motionIntersector = names.intersector;
    return names;
}

EmbreeBuildNames EmbreeBuildNames::fromSettings(const Abstract::Settings& settings) {
    std::int32_t structure = settings.get(SettingId::ACCELERATION_STRUCTURE).getInt();
    std::int32_t triangles = settings.get(SettingId::EMBREE_TRIANGLES).getInt();
    return fromSettings(structure, triangles);
}

RTCSceneFlags EmbreeBuildNames::sceneFlags() const {
    if (endsWith(triangleAccel, ".triangle4v")) return RTC_SCENE_FLAG_ROBUST;
    if (endsWith(triangleAccel, ".triangle4i")) return RTC_SCENE_FLAG_COMPACT;
    return RTC_SCENE_FLAG_NONE;
}

RTCBuildQuality EmbreeBuildNames::buildQuality() const {
    // Any builder other than "spatialsplit", including an unset one, gets medium quality.
    return builder.toNarrow() == "spatialsplit" ? RTC_BUILD_QUALITY_HIGH : RTC_BUILD_QUALITY_MEDIUM;
}

} // namespace Nuvela
