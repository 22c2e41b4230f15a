#pragma once
#include <cstdint>

#include "misc/math/Pos.h"
#include "scene/HitRecord.h"
#include "scene/IShadeContext.h"
#include "scene/Ray.h"
#include "scene/materials/maps/RayType.h"

namespace Nuvela {

class RenderSession;

class ShadeContext : public IShadeContext {
public:
    std::int32_t depth;
    ShadeContext* parent;
    HitRecord hit;
    Pos rayOrigin;
    Dir rayDirection;
    float tmin;
    float tmax;
    RenderSession* session;
    float time;
    std::int32_t threadIndex;
    RayType rayType;

    std::int32_t getContextFlags() const override { return hit.primitive ? SURFACE_CONTEXT : LOOKUP_CONTEXT; }
    RayType getRayType() const override { return rayType; }
    bool isBackfaceHit() const override { return hit.primitive && hit.backface; }
    Dir getNormal() const override { return hit.getNormal(); }
    Dir getGeometricNormal() const override { return hit.getGeometricNormal(); }
    Pos getPosition() const override { return hit.getPosition(); }
    std::int32_t getDepth() const override { return depth; }

    RaySpan getRaySpan() const {
        RaySpan span;
        span.origin = rayOrigin;
        span.direction = rayDirection;
        span.minDistance = tmin;
        span.maxDistance = tmax;
        return span;
    }
    void setRay(const Pos& origin, const Dir& direction, float minDistance, float maxDistance) {
        rayOrigin = origin;
        rayDirection = direction;
        tmin = minDistance;
        tmax = maxDistance;
    }
};

} // namespace Nuvela
