#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PrecompiledLibs/HosekSky/ArHosekSkyModel.h"
#include "PrecompiledLibs/HosekSky/ArHosekSkyModelData.h"
#include "math/Constants.h"

namespace Nuvela {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

HosekSkyState tristimulus(float turbidity, float albedo, float elevation) {
    HosekSkyState state;
    const float a[3] = {albedo, albedo, albedo};
    initHosekTristimulus(state, turbidity, a, elevation);
    return state;
}

HosekSkyState solar(float turbidity) {
    HosekSkyState state;
    initHosekSolar(state, turbidity);
    return state;
}

// Published checks of the datasets: clear sky at turbidity 3, albedo 0.1 and a sun at 45
// degrees has a zenith of Y about 3.87 at chromaticity (0.240, 0.247); the solar centre at
// turbidity 2, elevation 60 degrees and 480 nm is about 2.3e4.
TEST(HosekSkyModel, ReproducesPublishedReferenceValues) {
    HosekSkyState state = tristimulus(3.0f, 0.1f, 45.0f * DEG_TO_RAD);
    float gamma = 45.0f * DEG_TO_RAD;
    float X = hosekTristimulusRadiance(state, 1.0f, gamma, 0);
    float Y = hosekTristimulusRadiance(state, 1.0f, gamma, 1);
    float Z = hosekTristimulusRadiance(state, 1.0f, gamma, 2);
    EXPECT_NEAR(Y, 3.87f, 0.01f);
    EXPECT_NEAR(X / (X + Y + Z), 0.240f, 0.001f);
    EXPECT_NEAR(Y / (X + Y + Z), 0.247f, 0.001f);

    EXPECT_NEAR(hosekSolarRadiance(solar(2.0f), 480.0f, 60.0f * DEG_TO_RAD, 0.0f), 2.3e4f, 0.05e4f);
}

// Expected blend of configuration coefficient i of channel c at control point cp.
float configEntry(int c, int albedo, int turbidity, int cp, int i) {
    return HosekData::XYZ_CONFIGS[c][albedo * 540 + (turbidity - 1) * 54 + cp * 9 + i];
}
float radianceEntry(int c, int albedo, int turbidity, int cp) {
    return HosekData::XYZ_RADIANCES[c][albedo * 60 + (turbidity - 1) * 6 + cp];
}

// Elevation 0 selects control point 0 and elevation pi/2 control point 5; integer turbidity and
// albedo 0 or 1 select one block; values outside the data are clamped into it.
TEST(HosekSkyModel, ConfigurationSelectsAndClampsDatasetBlocks) {
    struct Case {
        float turbidity, albedo, elevation;
        int blockAlbedo, blockTurbidity, controlPoint;
    };
    const Case cases[] = {
        {.turbidity = 10.0f, .albedo = 0.0f, .elevation = HALF_PI, .blockAlbedo = 0, .blockTurbidity = 10, .controlPoint = 5},
        {.turbidity = 1.0f, .albedo = 1.0f, .elevation = 0.0f, .blockAlbedo = 1, .blockTurbidity = 1, .controlPoint = 0},
        {.turbidity = 4.0f, .albedo = 0.0f, .elevation = 0.0f, .blockAlbedo = 0, .blockTurbidity = 4, .controlPoint = 0},
        {.turbidity = 7.0f, .albedo = 1.0f, .elevation = HALF_PI, .blockAlbedo = 1, .blockTurbidity = 7, .controlPoint = 5},
        {.turbidity = 12.0f, .albedo = 0.0f, .elevation = 0.0f, .blockAlbedo = 0, .blockTurbidity = 10, .controlPoint = 0},
        {.turbidity = 0.5f, .albedo = 1.0f, .elevation = HALF_PI, .blockAlbedo = 1, .blockTurbidity = 1, .controlPoint = 5},
        {.turbidity = NaN, .albedo = 0.0f, .elevation = 0.0f, .blockAlbedo = 0, .blockTurbidity = 1, .controlPoint = 0},
        {.turbidity = 3.0f, .albedo = 1.7f, .elevation = -0.3f, .blockAlbedo = 1, .blockTurbidity = 3, .controlPoint = 0},
        {.turbidity = 3.0f, .albedo = -1.0f, .elevation = 2.5f, .blockAlbedo = 0, .blockTurbidity = 3, .controlPoint = 5},
    };
    for (const Case& k : cases) {
        HosekSkyState state = tristimulus(k.turbidity, k.albedo, k.elevation);
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 9; ++i)
                EXPECT_FLOAT_EQ(state.configs[c][i], configEntry(c, k.blockAlbedo, k.blockTurbidity, k.controlPoint, i))
                    << "T " << k.turbidity << " albedo " << k.albedo << " elevation " << k.elevation << " c " << c << " i " << i;
            EXPECT_FLOAT_EQ(state.radiances[c], radianceEntry(c, k.blockAlbedo, k.blockTurbidity, k.controlPoint));
        }
        EXPECT_GE(state.turbidity, 1.0f);
        EXPECT_LE(state.turbidity, 10.0f);
        EXPECT_FLOAT_EQ(state.solarRadius, 0.0044505894f);
    }
}

// Between blocks: bilinear in albedo and turbidity, Bernstein in the cube root of the elevation.
TEST(HosekSkyModel, ConfigurationInterpolatesBetweenBlocks) {
    const float T = 2.5f, albedo = 0.25f;
    const double elevation = 0.7;
    double x = std::cbrt(elevation / (M_PI / 2.0));
    double w[6];
    const double binomial[6] = {1, 5, 10, 10, 5, 1};
    for (int k = 0; k < 6; ++k) w[k] = binomial[k] * std::pow(x, k) * std::pow(1.0 - x, 5 - k);
    float out[9];
    hosekConfiguration(HosekData::XYZ_CONFIGS[1], T, albedo, float(elevation), out);
    for (int i = 0; i < 9; ++i) {
        auto bezier = [&](int a, int t) {
            double s = 0.0;
            for (int k = 0; k < 6; ++k) s += w[k] * configEntry(1, a, t, k, i);
            return s;
        };
        double expected = 0.75 * 0.5 * bezier(0, 2) + 0.25 * 0.5 * bezier(1, 2) + 0.75 * 0.5 * bezier(0, 3) + 0.25 * 0.5 * bezier(1, 3);
        EXPECT_NEAR(out[i], expected, 1e-4 * std::max(1.0, std::fabs(expected))) << i;
    }
}

// The cubic of one band, turbidity and elevation piece, highest power first.
double solarCubic(int band, int turbidity, int piece, double x) {
    const float* d = HosekData::SOLAR + band * 1800 + (turbidity - 1) * 180 + piece * 4;
    return ((double(d[0]) * x + d[1]) * x + d[2]) * x + d[3];
}
double limbSum(int band) {
    double s = 0.0;
    for (int i = 0; i < 6; ++i) s += HosekData::LIMB_DARKENING[band * 6 + i];
    return s;
}

// Band-exact wavelengths and integer turbidities read one cubic; 720 nm is band 10 with weight
// 1, turbidity 10 index 9 with weight 1; at the disc centre the darkening is the coefficient sum.
TEST(HosekSkyModel, SolarRadianceAtTableNodes) {
    struct Case {
        float wavelength, turbidity;
        int piece;
    };
    const Case cases[] = {{320.0f, 1.0f, 30}, {480.0f, 2.0f, 10}, {720.0f, 10.0f, 44}, {560.0f, 10.0f, 0}, {720.0f, 4.0f, 20}};
    for (const Case& k : cases) {
        // Elevation half way into the piece (the last piece: its end, pi/2).
        double start = std::pow(k.piece / 45.0, 3.0) * (M_PI / 2.0);
        double end = k.piece == 44 ? M_PI / 2.0 : std::pow((k.piece + 0.5) / 45.0, 3.0) * (M_PI / 2.0);
        float elevation = float(end);
        int band = int((k.wavelength - 320.0f) / 40.0f);
        double expected = solarCubic(band, int(k.turbidity), k.piece, double(elevation) - start) * limbSum(band);
        float value = hosekSolarRadiance(solar(k.turbidity), k.wavelength, elevation, 0.0f);
        EXPECT_NEAR(value, expected, 1e-4 * std::fabs(expected) + 1e-3) << k.wavelength << " nm, T " << k.turbidity;
    }
    // Elevation 0 is the constant term of piece 0.
    double expected0 = solarCubic(5, 3, 0, 0.0) * limbSum(5);
    EXPECT_NEAR(hosekSolarRadiance(solar(3.0f), 520.0f, 0.0f, 0.0f), expected0, 1e-4 * std::fabs(expected0) + 1e-3);
}

TEST(HosekSkyModel, SolarRadianceOutsideWavelengthRangeIsZero) {
    HosekSkyState state = solar(3.0f);
    for (float wavelength : {0.0f, 300.0f, 319.0f, 319.99f, 720.01f, 721.0f, 830.0f, NaN})
        EXPECT_EQ(hosekSolarRadiance(state, wavelength, 0.8f, 0.0f), 0.0f) << wavelength;
    EXPECT_GT(hosekSolarRadiance(state, 320.0f, 0.8f, 0.0f), 0.0f);
    EXPECT_GT(hosekSolarRadiance(state, 720.0f, 0.8f, 0.0f), 0.0f);
}

// The spectrum of one disc point is hosekSolarRadiance at every wavelength.
TEST(HosekSkyModel, SolarSpectrumMatchesSingleWavelengths) {
    for (float t : {1.0f, 3.7f, 10.0f}) {
        HosekSkyState state = solar(t);
        for (float e : {0.0f, 0.05f, 0.8f, HALF_PI}) {
            for (float gamma : {0.0f, 0.5f * HOSEK_SOLAR_RADIUS, HOSEK_SOLAR_RADIUS}) {
                float spectrum[95];
                hosekSolarSpectrum(state, e, gamma, 310.0f, 5.0f, 95, spectrum);
                for (int k = 0; k < 95; ++k) {
                    float single = hosekSolarRadiance(state, 310.0f + 5.0f * k, e, gamma);
                    EXPECT_NEAR(spectrum[k], single, 1e-5f * std::fabs(single)) << "T " << t << " e " << e << " nm " << 310 + 5 * k;
                }
            }
        }
    }
}

// The fitted pieces meet: no jump where the elevation crosses into the next piece, the
// wavelength into the next band or the turbidity into the next block.
TEST(HosekSkyModel, SolarRadianceIsContinuous) {
    HosekSkyState state = solar(4.5f);
    for (int piece = 5; piece < 45; piece += 6) {
        double boundary = std::pow(piece / 45.0, 3.0) * (M_PI / 2.0);
        float below = hosekSolarRadiance(state, 550.0f, float(boundary * (1.0 - 1e-5)), 0.0f);
        float above = hosekSolarRadiance(state, 550.0f, float(boundary * (1.0 + 1e-5)), 0.0f);
        EXPECT_NEAR(below, above, 2e-3f * std::fabs(above)) << "piece " << piece;
    }
    for (float band : {360.0f, 440.0f, 600.0f, 680.0f}) {
        float below = hosekSolarRadiance(state, band - 0.01f, 0.9f, 0.0f);
        float above = hosekSolarRadiance(state, band + 0.01f, 0.9f, 0.0f);
        EXPECT_NEAR(below, above, 2e-3f * std::fabs(above)) << band << " nm";
    }
    for (float t : {2.0f, 6.0f, 9.0f}) {
        float below = hosekSolarRadiance(solar(t - 1e-4f), 500.0f, 0.9f, 0.0f);
        float above = hosekSolarRadiance(solar(t + 1e-4f), 500.0f, 0.9f, 0.0f);
        EXPECT_NEAR(below, above, 2e-3f * std::fabs(above)) << "T " << t;
    }
}

// The disc darkens towards its rim; beyond the radius the darkening is the constant
// coefficient (the callers test the radius).
TEST(HosekSkyModel, LimbDarkening) {
    HosekSkyState state = solar(2.0f);
    const float e = 0.6f;
    float previous = hosekSolarRadiance(state, 480.0f, e, 0.0f);
    for (int k = 1; k <= 10; ++k) {
        float value = hosekSolarRadiance(state, 480.0f, e, HOSEK_SOLAR_RADIUS * float(k) / 10.0f);
        EXPECT_LT(value, previous) << k;
        previous = value;
    }
    float centre = hosekSolarRadiance(state, 480.0f, e, 0.0f);
    float outside = hosekSolarRadiance(state, 480.0f, e, 3.0f * HOSEK_SOLAR_RADIUS);
    EXPECT_NEAR(outside / centre, HosekData::LIMB_DARKENING[4 * 6] / limbSum(4), 1e-4);
    EXPECT_NEAR(previous, outside, 1e-3f * outside);
}

// Inputs outside the data are clamped: no NaN or infinity anywhere (the raw fit may dip below
// zero for geometries no sun produces; the sky shader clamps its result).
TEST(HosekSkyModel, OutOfRangeInputsStayFinite) {
    const float turbidities[] = {-3.0f, 0.0f, 1.0f, 2.5f, 5.5f, 10.0f, 11.0f, 1e9f, NaN};
    const float albedos[] = {-1.0f, 0.0f, 0.3f, 1.0f, 2.0f, NaN};
    const float elevations[] = {-1.0f, 0.0f, 0.01f, 0.5f, 1.0f, HALF_PI, 2.0f, NaN};
    const float cosines[] = {0.001f, 0.1f, 0.5f, 1.0f};
    const float gammas[] = {0.0f, 0.01f, 0.5f, 1.5f, PI};
    for (float t : turbidities) {
        HosekSkyState sun = solar(t);
        for (float e : elevations) {
            for (float wavelength : {320.0f, 505.0f, 720.0f}) {
                float v = hosekSolarRadiance(sun, wavelength, e, 0.001f);
                EXPECT_TRUE(std::isfinite(v)) << "T " << t << " e " << e;
            }
            for (float a : albedos) {
                HosekSkyState state = tristimulus(t, a, e);
                for (float c : cosines)
                    for (float g : gammas)
                        for (int ch = 0; ch < 3; ++ch) {
                            float v = hosekTristimulusRadiance(state, c, g, ch);
                            ASSERT_TRUE(std::isfinite(v))
                                << "T " << t << " albedo " << a << " e " << e << " cos " << c << " gamma " << g << " ch " << ch << " = " << v;
                        }
            }
        }
    }
}

} // namespace
} // namespace Nuvela
