#pragma once
// The start of a light path shared by the particle tracers: a light chosen by power from the
// direct-lighting core's emission list, and the particle it emits.
#include "math/Dir.h"
#include "math/Pos.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"

namespace Nuvela {

class DirectLightingCore;
struct EmissionEntry;
namespace Abstract {
class Light;
}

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

// The light emission start step: a light chosen with u47.x, emit with (rescaled, u47.y) and
// u49. False when there is no light to choose.
bool emitParticle(const DirectLightingCore& lighting, float time, Vector2 u47, Vector2 u49, EmittedParticle& out);

// Whether the three components are finite.
bool finite3(const Dir& d);

} // namespace Nuvela
