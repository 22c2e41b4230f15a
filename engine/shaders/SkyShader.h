#pragma once
// The daylight sky and the sun disc, evaluated for the plug-ins: three sky models (Preetham,
// Sorla, Hosek-Wilkie) over a shared ground, horizon band and sun disc.
#include <cmath>
#include <memory>

#include "api/Export.h"
#include "base/Object.h"
#include "math/Bitmap.h"
#include "math/Constants.h"
#include "math/Dir.h"
#include "math/Rgb.h"
#include "scene/Sun.h"

namespace Nuvela {

// Angular radius of the sun at size multiplier 1 (half of 0.51 degrees), radians.
inline constexpr float SUN_ANGULAR_RADIUS = 0.0044505894f;

// Parameters of a sky; the constructor sets the defaults.
struct SkyParams {
    // 0 Preetham, 1 Sorla, 2 Hosek-Wilkie.
    int skyModel;
    // Scale of the sky radiance (not of the sun disc).
    float intensityMultiplier;
    // Half-width, in the direction's z, of the band in which ground and sky blend.
    float horizonBlur;
    // Ground albedo (affectGround), else the ground's radiance scale.
    Rgb groundColor;
    // The ground radiance follows from the sky's irradiance.
    bool affectGround;
    // Atmospheric turbidity (models 0 and 2), 1 to 10.
    float turbidity;
    // Model 0: blend towards an overcast sky, 0 to 1.
    float overcastAmount;
    // Model 0: weight of the Perez horizon-brightening term.
    float horizonAmount;
    // Model 1: colours at the zenith and at the horizon, glows around the sun, the glows'
    // share of the sun colour and the exponent of the sun colour's shift towards red.
    Rgb sorlafakeZenithColor;
    Rgb sorlafakeHorizonColor;
    float sorlafakeSundiskAmount;
    float sorlafakeSunsideAmount;
    float sorlafakeSunbleedAmount;
    float sorlafakeSunFalloff;

    NUVELA_API SkyParams();
};

// Sine of the sun's zenith angle used by the sun texture layout, from the sun's z and the disc
// radius: sqrt(1 - z^2) capped at pi / radius and kept at least radius / pi (and 1e-6), so
// that a sun at the zenith still spreads the texture's columns over at most one turn.
// The painter of a sun texture and every reader of it use this same function.
inline float sunTextureSine(float sunZ, float discRadius) {
    float s = std::sqrt(std::fmax(0.0f, 1.0f - sunZ * sunZ));
    s = std::fmin(s, PI / discRadius);
    return std::fmax(s, std::fmax(discRadius / PI, 1e-6f));
}

class SkyShaderData;

// One sky with one sun. init must precede every evaluation; evaluations only read the state
// and may run concurrently, init may not overlap any other call.
class SkyShader : public Noncopyable {
public:
    NUVELA_API SkyShader();
    NUVELA_API ~SkyShader();

    // Copies the parameters and the sun (null selects the defaults) and derives the state of
    // all three models.
    NUVELA_API void init(const SkyParams* params, const Sun* sun);
    // Radiance arriving from the unit direction: sky, ground and sun disc.
    NUVELA_API Rgb evalSky(Dir direction) const;
    // Mean radiance colour of the sun disc.
    NUVELA_API Rgb avgSunColor() const;
    // Paints the sun disc into the bitmap (element x * height + y), whatever its size.
    NUVELA_API void evalSunTexture(Bitmap<Rgb, 1>& texture) const;

private:
    std::unique_ptr<SkyShaderData> data_;
};

} // namespace Nuvela
