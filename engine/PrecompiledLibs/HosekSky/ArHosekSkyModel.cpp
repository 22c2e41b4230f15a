/*
 * Evaluates sky radiance per tristimulus channel and the spectral radiance of the solar disc from
 * fitted tables. Both initialisers clamp the turbidity into the state; the tristimulus one also
 * reduces the sky tables to nine coefficients and one scale per channel, which the sky evaluation
 * then uses without touching the tables. The solar evaluations keep only turbidity and radius in
 * the state and read their tables on each call, blending between neighbouring turbidities and
 * bands. An initialiser must therefore run before any evaluation, and the sky evaluation needs the
 * tristimulus one.
 */
#include "PrecompiledLibs/HosekSky/ArHosekSkyModel.h"

#include <cmath>

#include "PrecompiledLibs/HosekSky/ArHosekSkyModelData.h"
#include "base/Assert.h"
#include "math/Constants.h"

namespace Nuvela {

namespace {

// Range clamps of the datasets; NaN goes to the lower end.
inline float clampTurbidity(float t) { return std::fmin(std::fmax(t, 1.0f), 10.0f); }
inline float clampElevation(float e) { return std::fmin(std::fmax(e, 0.0f), HALF_PI); }
inline float clampAlbedo(float a) { return std::fmin(std::fmax(a, 0.0f), 1.0f); }

// Degree-5 Bernstein weights of x = (elevation / (pi/2))^(1/3).
void bezierWeights(float elevation, float w[6]) {
    // The clamped elevation from interpolate keeps x in 0..1, so the weights are non-negative and
    // sum to 1; at elevation 0 only w[0] is non-zero.
    float x = std::cbrt(elevation / HALF_PI);
    float y = 1.0f - x;
    float x2 = x * x, y2 = y * y;
    w[0] = y2 * y2 * y;
    w[1] = 5.0f * x * y2 * y2;
    w[2] = 10.0f * x2 * y2 * y;
    w[3] = 10.0f * x2 * x * y2;
    w[4] = 5.0f * x2 * x2 * y;
    w[5] = x2 * x2 * x;
}

// count values per control point; blocks of 6 * count per turbidity and 60 * count per albedo.
// out[i] blends the Bezier sums of value i over albedo and turbidity.
void interpolate(const float* dataset, int count, float turbidity, float albedo, float elevation, float* out) {
    float t = clampTurbidity(turbidity);
    float a = clampAlbedo(albedo);
    float w[6];
    bezierWeights(clampElevation(elevation), w);
    int ti = static_cast<int>(t);
    float tf = t - static_cast<float>(ti);
    const int turbidityBlock = 6 * count;
    const int albedoBlock = 10 * turbidityBlock;
    // The six control points of a value lie count floats apart. With count 9, albedo index 1 and
    // turbidity index 3, the block starts at 540 + 2 * 54 = 648.
    auto bezier = [&](int albedoIndex, int turbidityIndex, int i) {
        const float* block = dataset + albedoIndex * albedoBlock + (turbidityIndex - 1) * turbidityBlock + i;
        float s = 0.0f;
        for (int k = 0; k < 6; ++k) s += w[k] * block[k * count];
        return s;
    };
    for (int i = 0; i < count; ++i) {
        float v = (1.0f - a) * (1.0f - tf) * bezier(0, ti, i) + a * (1.0f - tf) * bezier(1, ti, i);
        // At turbidity 10 tf is 0 and no next block exists: index 11 would run into the other
        // albedo's data or past the end of the table.
        if (ti != 10) v += (1.0f - a) * tf * bezier(0, ti + 1, i) + a * tf * bezier(1, ti + 1, i);
        out[i] = v;
    }
}

// Turbidity index 0..8 and weight of the next index; turbidity 10 is index 8 with weight 1.
inline void turbidityIndex(float turbidity, int& ti, float& tf) {
    float t = clampTurbidity(turbidity);
    int whole = static_cast<int>(t);
    ti = whole - 1;
    tf = t - static_cast<float>(whole);
    // Callers read ti + 1 unconditionally, so the top end is expressed as full weight on the last
    // index instead of a separate case.
    if (ti == 9) {
        ti = 8;
        tf = 1.0f;
    }
}

// Band 0..9 and weight of the next band of a wavelength in [320, 720]; 720 nm is band 9 with weight 1.
inline void bandIndex(float wavelength, int& b, float& bf) {
    b = static_cast<int>((wavelength - 320.0f) / 40.0f);
    // The remainder can be taken of the wavelength itself because 320 is a multiple of 40: 500 nm
    // gives band 4 and weight 20 / 40 = 0.5.
    bf = std::fmod(wavelength, 40.0f) / 40.0f;
    if (b == 10) {
        b = 9;
        bf = 1.0f;
    }
}

// The limb-darkening position mu of gamma on the disc.
inline float limbPosition(const HosekSkyState& state, float gamma) {
    float sinGamma = std::sin(gamma);
    float sinRadius = std::sin(state.solarRadius);
    // 1 at the disc centre, falling to 0 at its edge; the clamp keeps the root real for gamma past
    // the edge.
    return std::sqrt(std::fmax(0.0f, 1.0f - (sinGamma * sinGamma) / (sinRadius * sinRadius)));
}

// The elevation piece of the solar datasets and the elevation past its start.
inline void solarPiece(float elevation, int& piece, float& x) {
    float e = clampElevation(elevation);
    // The 45 pieces are equally wide in the cube root of elevation, hence narrower near the
    // horizon. Elevation pi/16 gives a cube root of 0.5, so 22.5 and piece 22.
    piece = static_cast<int>(std::cbrt(e / HALF_PI) * 45.0f);
    // Elevation pi/2 yields 45, one past the last piece.
    if (piece > 44) piece = 44;
    float start = static_cast<float>(piece) / 45.0f;
    x = e - start * start * start * HALF_PI;
}

inline float solarCubic(int turbidityIndex, int band, int piece, float x) {
    const float* d = HosekData::SOLAR + band * HosekData::SOLAR_BAND_SIZE + turbidityIndex * 180 + piece * 4;
    // Horner's scheme with the highest power first in the table; x is the offset from the piece's
    // start, not the elevation.
    return d[3] + x * (d[2] + x * (d[1] + x * d[0]));
}

} // namespace

void hosekConfiguration(const float* dataset, float turbidity, float albedo, float elevation, float out[9]) {
    interpolate(dataset, 9, turbidity, albedo, elevation, out);
}

float hosekRadianceScale(const float* dataset, float turbidity, float albedo, float elevation) {
    float out;
    interpolate(dataset, 1, turbidity, albedo, elevation, &out);
    return out;
}

void initHosekTristimulus(HosekSkyState& state, float turbidity, const float albedo[3], float elevation) {
    for (int c = 0; c < 3; ++c) {
        hosekConfiguration(HosekData::XYZ_CONFIGS[c], turbidity, albedo[c], elevation, state.configs[c]);
        state.radiances[c] = hosekRadianceScale(HosekData::XYZ_RADIANCES[c], turbidity, albedo[c], elevation);
    }
    // interpolate clamps for itself, but the solar functions index by this stored value, so a
    // state set up here serves them too.
    state.turbidity = clampTurbidity(turbidity);
    state.solarRadius = HOSEK_SOLAR_RADIUS;
}

void initHosekSolar(HosekSkyState& state, float turbidity) {
    // Leaves configs and radiances untouched.
    state.turbidity = clampTurbidity(turbidity);
    state.solarRadius = HOSEK_SOLAR_RADIUS;
}

float hosekTristimulusRadiance(const HosekSkyState& state, float cosTheta, float gamma, int channel) {
    const float* p = state.configs[channel];
    float cosGamma = std::cos(gamma);
    float cos2Gamma = cosGamma * cosGamma;
    float mieBase = 1.0f + p[8] * p[8] - 2.0f * p[8] * cosGamma;
    // The base to the power 1.5, without a call to pow.
    float mie = (1.0f + cos2Gamma) / (mieBase * std::sqrt(mieBase));
    // cosTheta must not be negative, or the root is NaN; the 0.01 below keeps the exponent finite
    // at the horizon.
    float zenith = std::sqrt(cosTheta);
    float value = (1.0f + p[0] * std::exp(p[1] / (cosTheta + 0.01f))) *
                  (p[2] + p[3] * std::exp(p[4] * gamma) + p[5] * cos2Gamma + p[6] * mie + p[7] * zenith);
    return value * state.radiances[channel];
}

float hosekSolarBand(const HosekSkyState& state, int turbidityIndex, int band, float elevation) {
    int piece;
    float x;
    solarPiece(elevation, piece, x);
    return solarCubic(turbidityIndex, band, piece, x);
}

float hosekSolarRadiance(const HosekSkyState& s, float wavelength, float elevation, float gamma) {
    // Written as a negated range test so that a NaN wavelength also returns 0.
    if (!(wavelength >= 320.0f && wavelength <= 720.0f)) return 0.0f;
    const HosekSkyState* state = &s;
    NUVELA_ASSERT("PrecompiledLibs\\HosekSky\\ArHosekSkyModel", 555,
                  wavelength >= 320.0f && wavelength <= 720.0f && state->turbidity >= 1.0f && state->turbidity <= 10.0f);

    int ti, b;
    float tf, bf;
    turbidityIndex(state->turbidity, ti, tf);
    bandIndex(wavelength, b, bf);

    // Bilinear blend over turbidity and band; ti is at most 8 and b at most 9, so the + 1
    // neighbours stay inside the table.
    float direct = (1.0f - tf) * ((1.0f - bf) * hosekSolarBand(s, ti, b, elevation) + bf * hosekSolarBand(s, ti, b + 1, elevation)) +
                   tf * ((1.0f - bf) * hosekSolarBand(s, ti + 1, b, elevation) + bf * hosekSolarBand(s, ti + 1, b + 1, elevation));

    const float* l0 = HosekData::LIMB_DARKENING + b * HosekData::LIMB_SIZE;
    const float* l1 = l0 + HosekData::LIMB_SIZE;
    float mu = limbPosition(s, gamma);
    float darkening = 0.0f;
    // Blending the coefficients before Horner's scheme equals blending the two bands' polynomials,
    // which is what hosekSolarSpectrum does.
    for (int i = 5; i >= 0; --i) darkening = darkening * mu + ((1.0f - bf) * l0[i] + bf * l1[i]);
    return direct * darkening;
}

void hosekSolarSpectrum(const HosekSkyState& state, float elevation, float gamma, float first, float step, int count, float* out) {
    constexpr int BANDS = HosekData::SOLAR_BANDS;
    int ti;
    float tf;
    turbidityIndex(state.turbidity, ti, tf);
    float mu = limbPosition(state, gamma);
    int piece;
    float x;
    solarPiece(elevation, piece, x);
    // Per band: the cubics of both turbidity indices and the darkening.
    float low[BANDS], high[BANDS], darkening[BANDS];
    // All bands are evaluated up front, whatever wavelengths are asked for, so each output below
    // costs only blends.
    for (int b = 0; b < BANDS; ++b) {
        low[b] = solarCubic(ti, b, piece, x);
        high[b] = solarCubic(ti + 1, b, piece, x);
        const float* l = HosekData::LIMB_DARKENING + b * HosekData::LIMB_SIZE;
        float d = 0.0f;
        for (int i = 5; i >= 0; --i) d = d * mu + l[i];
        darkening[b] = d;
    }
    for (int k = 0; k < count; ++k) {
        // Computed from k rather than accumulated, so rounding errors do not build up along the
        // spectrum.
        float wavelength = first + step * static_cast<float>(k);
        if (!(wavelength >= 320.0f && wavelength <= 720.0f)) {
            out[k] = 0.0f;
            continue;
        }
        // Band and weight as bandIndex, without its remainder (320 is a multiple of 40).
        float position = (wavelength - 320.0f) / 40.0f;
        // For 550 nm the position is 5.75: band 5 (520 nm) with weight 0.25 and band 6 (560 nm)
        // with 0.75.
        int b = static_cast<int>(position);
        float bf = position - static_cast<float>(b);
        if (b == 10) {
            b = 9;
            bf = 1.0f;
        }
        float direct = (1.0f - tf) * ((1.0f - bf) * low[b] + bf * low[b + 1]) + tf * ((1.0f - bf) * high[b] + bf * high[b + 1]);
        out[k] = direct * ((1.0f - bf) * darkening[b] + bf * darkening[b + 1]);
    }
}

} // namespace Nuvela
