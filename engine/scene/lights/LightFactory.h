#pragma once
#include <cstdint>

#include "api/Export.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;
struct LightingContext;
namespace Abstract {
class Light;
class Primitive;
class Material;
} // namespace Abstract

// Turns one emitting primitive of one scene instance into a primitive light whose shape sampler
// follows the primitive's kind, the emission map and lights.areaMethod, and whose direction
// sampler follows the material's directional settings. Built for one preparation.
class LightFactory {
public:
    const LightingContext* session;
    // Non-zero: solid-angle shape samplers; 0: uniform area samplers.
    std::int32_t areaMethod;

    LightFactory(const LightingContext* session, std::int32_t areaMethod) : session(session), areaMethod(areaMethod) {}

    // A new light owned by the caller, or null when the primitive's main material does not emit.
    // Throws the STOP exception for an instantiated primitive of no emitting kind.
    Abstract::Light* createLight(Abstract::Primitive& primitive, GeometryGroup& group, SceneInstance& instance) const;

    // Whether a material emits light: a native material whose emission is not marked as
    // not-a-light and has a map or a mean of at least 1e-6.
    static bool emits(const Abstract::Material* material);
    // Whether a material gives light at all: a native material with emission, also one shown
    // only (found by paths that hit it, never sampled as a light).
    NUVELA_API static bool glows(const Abstract::Material* material);
};

} // namespace Nuvela
