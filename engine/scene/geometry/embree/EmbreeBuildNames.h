#pragma once
#include <cstdint>

#include <embree3/rtcore.h>

#include "base/String.h"

namespace Nuvela {

namespace Abstract {
class Settings;
}

// The type strings of one Embree build, as logged, and the Embree 3 scene flags and build
// quality they stand for.
struct EmbreeBuildNames {
    String triangleAccel;
    String builder;
    String intersector;
    String motionIntersector;
    String topAccel;
    // Key count minus 1 of the last animated triangle seen (0 for one key); -1 before any.
    std::int32_t motionSegments = -1;

    // From accelerationStructure (2 to 5) and embree.triangles (0 to 2); any other value throws
    // the STOP exception of the Embree scene unit (line 111 for the structure, 128 for the
    // triangle layout).
    static EmbreeBuildNames fromSettings(std::int32_t accelerationStructure, std::int32_t triangles);
    static EmbreeBuildNames fromSettings(const Abstract::Settings& settings);

    // ".triangle4" none, ".triangle4v" robust, ".triangle4i" compact.
    RTCSceneFlags sceneFlags() const;
    // "objectsplit" medium, "spatialsplit" high, "default" medium.
    RTCBuildQuality buildQuality() const;
};

} // namespace Nuvela
