#pragma once
// Everything needed to build the lights of emitting primitives: the light template, the seven
// shape samplers and the three direction samplers.
#include "scene/lights/EmissionDirSamplers.h"
#include "scene/lights/GoniometricEmission.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/ReprojectedTriangle.h"
#include "scene/lights/SphereSamplers.h"
#include "scene/lights/TexturedTriangleEmission.h"
#include "scene/lights/TriangleSamplers.h"
