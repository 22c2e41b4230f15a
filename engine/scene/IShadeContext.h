#pragma once
#include <cstdint>

#include "misc/Object.h"
#include "misc/math/Dir.h"
#include "misc/math/Pos.h"
#include "scene/materials/maps/RayType.h"

namespace Nuvela {

// A shading point as materials, maps and shaders see it. Nobody deletes a shading point
// through this interface. The shade context completes the set of operations.
class NUVELA_API IShadeContext : public Object {
public:
    // Context kinds of getContextFlags.
    static constexpr std::int32_t SURFACE_CONTEXT = 38;
    static constexpr std::int32_t LOOKUP_CONTEXT = 93;

    virtual std::int32_t getContextFlags() const = 0;
    virtual RayType getRayType() const = 0;
    virtual bool isBackfaceHit() const = 0;
    virtual Dir getNormal() const = 0;
    virtual Dir getGeometricNormal() const = 0;
    virtual Pos getPosition() const = 0;
    virtual std::int32_t getDepth() const = 0;
};

} // namespace Nuvela
