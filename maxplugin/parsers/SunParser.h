#pragma once
// The renderer's sun and sky as the core scene holds them: the one sun record, filled from a
// standalone sun node or the sun of a daylight system, shaped by the scene's sky map.
#include "MaxTypes.h"
#include "misc/math/Dir.h"

class Texmap;

namespace Nuvela {

class SkyTex;
class SunObject;

// Direction to a sun from its rotation and height (degrees): height 0 is the zenith, 90 the
// horizon.
Dir sunDirection(SunObject* sun, TimeValue t);

// The first sky map in a map tree (the map itself or a switched-on sub-map), null when none.
SkyTex* findSkyTex(Texmap* map);

// Ratio of the sun disc's solid angle at size 1 to its solid angle at `size`: a bigger disc is
// dimmer by this factor, so that its power stays the same.
float sunDiscFactor(float size);

} // namespace Nuvela
