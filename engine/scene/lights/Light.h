#pragma once
#include <cstdint>

#include "base/Object.h"
#include "math/Dir.h"
#include "math/Pos.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"
#include "scene/Ray.h"
#include "scene/lights/ExcludeSet.h"
#include "scene/lights/LightEstimates.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;

// Bits of the flags byte of a light sample.
enum LightSampleFlag : std::uint8_t {
    // Environment sample whose density is re-weighted with pdfRay after the shadow ray.
    PortalMix = 0x10,
    // The reflect component of the BSDF receives nothing from the sample.
    NoReflect = 0x40,
    // The refract component receives nothing.
    NoRefract = 0x80,
};

// One batch of light samples for one shading point. A light fills entries 0..count-1 of the
// four arrays; solvers hand each light a copy whose pointers are advanced to its run.
struct LightSampleBatch {
    // Shutter time of the shading point, 0..1.
    float time;
    Pos position;
    // Shading normal.
    Dir normal;
    // Node handle of the shaded instance, tested against each light's excluded set.
    std::uint64_t node;
    // One uniform pair in [0, 1) per sample.
    const Vector2* random;
    // Out: the point on the light (far outside the scene for environment and sun lights).
    Pos* samplePos;
    // Out: rgb radiance arriving at position; w solid-angle density at position.
    WideRGB* radiance;
    // Out: the light's rayFlags, plus PortalMix where it applies.
    std::uint8_t* flags;
};

// A light path's start, filled by Light::emit.
struct EmissionSample {
    Pos position;
    // Direction light leaves in.
    Dir direction;
    // rgb emitted radiance; the fourth lane carries no contract.
    WideRGB radiance;
    // Surface normal at the origin (primitive lights).
    Dir normal;
    // Density of direct-light sampling producing this emission (area or solid angle).
    float pdfDirect;
    // The remaining factor of the emission density.
    float pdfEmit;
};

namespace Abstract {

// Everything that emits light. Owned by the direct-lighting core; immutable after construction
// except for the three indices, which the core and the solver rewrite at every preparation.
// Read by all render threads at once.
class Light : public Polymorphic {
public:
    ExcludeSet excluded;
    // Position in the core's emission list (the entry that chooses the light by its power).
    std::int32_t emissionIndex = -1;
    // Position in the solver's list of lights with positive weight; -1: never picked.
    std::int32_t solverIndex = -1;
    // Position of the light's group in the grouping solver; -1: not grouped.
    std::int32_t groupIndex = -1;
    // NoReflect / NoRefract, copied into every sample.
    std::uint8_t rayFlags = 0;
    // The emitting instance; null for the environment and sun lights.
    SceneInstance* instance = nullptr;
    // Camera rays see the emitting surface (its instance has a material for them).
    bool directlyVisible = true;

    // Total emitted power, used to choose where light paths start.
    virtual float getPower() const = 0;
    // Weight used by the light-choice solvers.
    virtual float getChoiceWeight() const { return getPower(); }
    // A representative position at shutter time 0.5.
    virtual void getCenter(Pos& out) const = 0;
    // Unnormalised estimate of the contribution at p with shading normal n.
    virtual float estimateAt(float time, const Pos& p, const Dir& n) const = 0;
    // Radiance from onLight towards viewer (rgb) and the solid-angle density at viewer of
    // this light's own sampling producing onLight (w).
    virtual void evalHit(WideRGB& out, float time, const Pos& onLight, const Pos* viewer) const = 0;
    // evalHit for a ray of the given kind: emission whose maps answer per ray kind shows what
    // that kind selects; the density stays that of the light's own sampling.
    virtual void evalHitSeen(WideRGB& out, float time, const Pos& onLight, const Pos* viewer, int rayType) const {
        evalHit(out, time, onLight, viewer);
    }
    // Fills count samples of the batch from its first count random pairs.
    virtual void sampleBatch(LightSampleBatch& batch, int count) const = 0;
    // Starts a light path.
    virtual void emit(float time, Vector2 uPos, Vector2 uDir, EmissionSample& out) const = 0;
    // Radiance leaving r.origin along r.direction, and the two emission densities.
    virtual void evalEmission(WideRGB& out, float time, const Ray& r, float& pdfDirect, float& pdfEmit) const = 0;
    virtual bool isEnviro() const { return false; }

    // Whether a shading point of this node is linked away from the light.
    bool rejects(std::uint64_t node) const { return excluded.rejects(node); }
};

// The environment and sun lights.
class EnviroLight : public Light {
public:
    bool isEnviro() const override { return true; }
    // Radiance of the environment for a ray that left the scene (direction = travel of light);
    // w = (1 - f) own density + f portalPdf.
    virtual void evalRay(WideRGB& out, float time, const Ray& r, float portalPdf) const = 0;
    // samplePdf with the own direction density replaced by the portal mixture.
    virtual float pdfRay(const LightSampleBatch& batch, const Dir& dir, float samplePdf, float portalPdf) const = 0;
};

} // namespace Abstract

// An element of the core's light list: the owned light and its emitting group (null for the
// environment and sun lights).
struct LightEntry {
    Abstract::Light* light;
    GeometryGroup* group;
};

} // namespace Nuvela
