#pragma once
// The analytic sky model of Hosek and Wilkie (2012) on its CIE XYZ datasets, with the
// solar-radiance extension (2013): the tristimulus sky radiance of one channel for a view
// direction and the spectral radiance of the solar disc with limb darkening. Single precision.
//
// The datasets cover turbidity 1 to 10, albedo 0 to 1 and solar elevations 0 to pi/2; inputs
// outside are clamped into those ranges, so no evaluation reads outside the tables.

namespace Nuvela {

// Angular radius of the solar disc (half of 0.51 degrees), radians.
inline constexpr float HOSEK_SOLAR_RADIUS = 0.0044505894f;

struct HosekSkyState {
    // Nine model coefficients of channel X, Y, Z.
    float configs[3][9];
    // Radiance scale of each channel.
    float radiances[3];
    float turbidity;
    float solarRadius;
};

// Interpolates the configurations and radiance scales of the three channels for turbidity,
// per-channel ground albedo and solar elevation (radians).
void initHosekTristimulus(HosekSkyState& state, float turbidity, const float albedo[3], float elevation);
// Prepares a state for hosekSolarRadiance.
void initHosekSolar(HosekSkyState& state, float turbidity);

// Radiance of one channel (0 X, 1 Y, 2 Z) for the cosine of the view zenith angle and the
// angle gamma between the view direction and the sun.
float hosekTristimulusRadiance(const HosekSkyState& state, float cosTheta, float gamma, int channel);
// Spectral radiance of the solar disc at the wavelength (nm), for the solar elevation of the
// point on the disc and its angle gamma from the disc centre. 0 outside 320..720 nm. gamma
// beyond the solar radius is not tested: the darkening there is the constant coefficient.
float hosekSolarRadiance(const HosekSkyState& state, float wavelength, float elevation, float gamma);
// hosekSolarRadiance at count wavelengths first, first + step, ... for one point of the disc,
// with the elevation and limb terms evaluated once (equal up to rounding).
void hosekSolarSpectrum(const HosekSkyState& state, float elevation, float gamma, float first, float step, int count, float* out);

// The interpolation steps, on one channel's configuration or radiance dataset.
void hosekConfiguration(const float* dataset, float turbidity, float albedo, float elevation, float out[9]);
float hosekRadianceScale(const float* dataset, float turbidity, float albedo, float elevation);
// The cubic of one solar band (0..10) for turbidity index 0..9 at a solar elevation.
float hosekSolarBand(const HosekSkyState& state, int turbidityIndex, int band, float elevation);

} // namespace Nuvela
