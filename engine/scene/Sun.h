#pragma once
#include <cstdint>

#include "base/Stack.h"
#include "math/Bitmap.h"
#include "math/Dir.h"
#include "math/Rgb.h"
#include "scene/materials/maps/ExcludedNodes.h"

namespace Nuvela {

// The sun description every scene holds inline; the host fills it, the shading point hands it
// to shaders unchanged. Owns only its texture bitmap and its node list.
class Sun : public Object {
public:
    Dir direction = Dir::UNIT_Z;
    Rgb color = Rgb::BLACK;
    float sizeMultiplier = 1.0f;
    bool on = false;
    bool visibleDirectly = true;
    bool visibleRefl = true;
    bool visibleRefr = true;
    bool separateSampling = true;
    bool textured = false;
    Bitmap<Rgb, 1> texture;
    ExcludedNodes excluded;
};

} // namespace Nuvela
