#pragma once
// The light that stands for one of the host's default lights, and the environment's channels.
#include "MaxTypes.h"
#include "math/Pos.h"
#include "math/Rgb.h"
#include "math/WideRGB.h"
#include "scene/LightShader.h"
#include "scene/materials/maps/ColorOrMap.h"

class Texmap;

namespace Nuvela {

class RenderParams;
namespace Abstract {
class Settings;
}

// A shadowless point light reaching every node; colour in the wide working space.
class MaxDefaultLight : public Abstract::LightShader {
public:
    MaxDefaultLight(const Pos& position, const WideRGB& colour);
    void illuminate(const IShadeContext& context, BsdfComponents& contribution, WideRGB& visibility) const override;

    Pos position;
    WideRGB color;
};

// The environment map at t (the host's or the renderer's own, by the settings), and the
// background colour; null when no map is used.
Texmap* sceneEnvironmentMap(const RenderParams& params, const Abstract::Settings& settings, TimeValue t, Rgb& colour);

// A channel of the environment: the host map (alpha ignored) over the colour.
ColorOrMap environmentColorOrMap(const RenderParams& params, Texmap* map, const Rgb& colour);

} // namespace Nuvela
