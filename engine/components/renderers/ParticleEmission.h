#pragma once
// The start of a light path shared by the particle tracers: a light chosen by power from the
// direct-lighting core's emission list, the particle it emits, and the path's first ray.
#include "components/directLighting/DirectLightingCore.h"
#include "math/Dir.h"
#include "math/Pos.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"
#include "scene/lights/Light.h"

namespace Nuvela {

class RenderSession;
class ShadeContext;
struct PathRecord;

struct EmittedParticle {
    const Abstract::Light* light = nullptr;
    Pos position;
    Dir direction;
    // Emitted radiance (rgb).
    WideRGB power;
    // Surface normal at the point; not finite for point-like emitters.
    Dir normal;
    bool normalFinite = false;
    // Point density times the light's choice probability.
    float pointPdf = 0.0f;
    float directionPdf = 0.0f;
    // power x cos / (pointPdf x directionPdf), cos = dot(direction, normal) or 1.
    WideRGB throughput;
};

// Index of the emission entry that x in [0, 1) chooses by cumulative weight (the first whose
// cumulative weight exceeds x scaled by the last one; the last entry when none does), and x
// rescaled to [0, 1) inside it. -1 for an empty list.
int chooseEmissionEntry(const DirectLightingCore& lighting, float x, float& rescaled);

// The emission entry that pointDraw.x chooses (chooseEmissionEntry) and its light's emission
// sample at time, from the rescaled choice and pointDraw.y for the point and directionDraw for
// the direction. Null (sample untouched) for an empty list.
// Inline: next-event estimation calls it per shading point.
inline const EmissionEntry* emitFromChosenLight(const DirectLightingCore& lighting, float time, Vector2 pointDraw,
                                                Vector2 directionDraw, EmissionSample& sample) {
    float x;
    const int index = chooseEmissionEntry(lighting, pointDraw.x, x);
    if (index < 0) return nullptr;
    const EmissionEntry& entry = lighting.emission[index];
    entry.light->emit(time, Vector2(x, pointDraw.y), directionDraw, sample);
    return &entry;
}

// What an engine draws to start a particle, in order: the shutter time first or not (v.time
// stands then), then the emission point and direction pairs, the direction first or not.
struct ParticleStartDraws {
    bool time = false;
    bool directionFirst = false;
};

// Starts a light particle at the path's first vertex v: draws as `draws` says from v.sampler
// (the centres of the pairs without a sampler, time left as it is), chooses a light with the
// point pair's first value and emits from it at v.time with the rescaled choice and the pair's
// second value for the point and the direction pair, and sets v's ray from the particle's
// position along its direction. root receives the media the particle starts in. False when
// there is no light to choose.
bool startLightParticle(const RenderSession& session, ShadeContext& v, ParticleStartDraws draws, EmittedParticle& particle,
                        const PathRecord*& root);

// Whether the three components are finite.
bool finite3(const Dir& d);

} // namespace Nuvela
