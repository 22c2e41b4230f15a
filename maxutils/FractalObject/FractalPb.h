#pragma once
// The volume fractal object's parameter ids and how its block becomes the core's fractal
// record. Shared with the renderer plug-in, which reads the block of an object of this class
// (the ids and value meanings are a stored format).
#include "ParamBlock2.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

enum FractalParam : ParamID {
    fractalFormulaPower = 120,
    fractalRaymarchingSteps = 121,
    fractalIterations = 122,
    fractalPrecisionIterations = 123,
    fractalCdgEpsilon = 124,
    fractalValueAdaptivity = 125,
    fractalPrevizType = 126,
    fractalPointPrevizCount = 127,
    fractalPrevizResolution = 128,
    fractalType = 129,
    fractalBoxS = 130,
    fractalBoxR = 131,
    fractalBoxF = 132,
};

// Display modes of previzType.
inline constexpr int FRACTAL_PREVIZ_SPHERE = 0;
inline constexpr int FRACTAL_PREVIZ_FULL = 1;
inline constexpr int FRACTAL_PREVIZ_POINTS = 2;

// The fractal record at t: the record's defaults, then every field from the block; each read
// narrows valid.
inline VolumeFractalData readVolumeFractalData(IParamBlock2* pb, TimeValue t, Interval& valid) {
    VolumeFractalData data;
    data.materialSlot = -1;
    data.faceId = -1;
    if (!pb) return data;
    pb->GetValue(fractalCdgEpsilon, t, data.cdgEpsilon, valid);
    int v = 0;
    pb->GetValue(fractalIterations, t, v, valid);
    data.iterations = v;
    pb->GetValue(fractalType, t, v, valid);
    data.fractalType = v;
    pb->GetValue(fractalFormulaPower, t, v, valid);
    data.formulaPower = v;
    pb->GetValue(fractalBoxS, t, data.boxS, valid);
    pb->GetValue(fractalBoxR, t, data.boxR, valid);
    pb->GetValue(fractalBoxF, t, data.boxF, valid);
    pb->GetValue(fractalPrecisionIterations, t, v, valid);
    data.precisionIterations = v;
    pb->GetValue(fractalRaymarchingSteps, t, v, valid);
    data.raymarchingSteps = v;
    pb->GetValue(fractalValueAdaptivity, t, data.valueAdaptivity, valid);
    return data;
}

} // namespace Nuvela
