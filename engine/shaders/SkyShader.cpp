#include "shaders/SkyShader.h"

#include <cmath>

#include "PrecompiledLibs/HosekSky/ArHosekSkyModel.h"
#include "base/Exception.h"
#include "colors/CieTable.h"
#include "colors/ColorSpaces.h"
#include "colors/ColorTransform.h"
#include "sampling/Random.h"

namespace Nuvela {

// The shader's state, private to the library.
class SkyShaderData : public Object {
public:
    Sun sun;
    SkyParams params;
    // Radiance below the horizon.
    Rgb groundRadiance = Rgb::BLACK;
    float cosSunRadius = 1.0f;
    HosekSkyState solarState{};
    HosekSkyState xyzState{};
    // Preetham zenith (x, y, Y), divided by the Perez function at the zenith.
    float zenith[3] = {};
    // Perez coefficients of x, y and Y.
    float perezA[3] = {}, perezB[3] = {}, perezC[3] = {}, perezD[3] = {}, perezE[3] = {};
    // Preetham zenith luminance before that division.
    float zenithLuminance = 0.0f;
    // The sun's colour prepared for model 1.
    Rgb sunTint = Rgb::BLACK;
};

namespace {

// Rgb albedo to the wide working space with white at (1, 1, 1).
constexpr WideRGB WIDE_ALBEDO_SCALE{1.0886915f, 0.97938466f, 0.7464757f, 0.0f};

// Below this z the models see the z of (x, y, HORIZON_Z) normalised.
constexpr float HORIZON_Z = 0.001f;

constexpr int AVERAGE_SAMPLES = 5000;
constexpr std::uint32_t AVERAGE_SEED = 19088743u;

inline float clampUnit(float c) { return std::fmin(std::fmax(c, -1.0f), 1.0f); }

// Zenith angle of the sun for the models, which have no sun below the horizon.
inline float sunZenithAngle(const Sun& sun) { return std::acos(std::fmin(std::fmax(sun.direction.z, 0.0f), 1.0f)); }

// Perez function of channel ch (0 x, 1 y, 2 Y) with horizon weight h.
inline float perez(const SkyShaderData& s, int ch, float h, float cosTheta, float gamma, float cosGamma) {
    float horizon = 1.0f + s.perezA[ch] * std::exp(s.perezB[ch] / ((1.0f - h) + h * std::fmax(cosTheta, 1e-4f)));
    float sun = 1.0f + s.perezC[ch] * std::exp(s.perezD[ch] * gamma) + s.perezE[ch] * cosGamma * cosGamma;
    return horizon * sun;
}

// Preetham sky (before the intensity multiplier).
Rgb preethamSky(const SkyShaderData& s, float cosTheta, float gamma, float cosGamma) {
    const SkyParams& p = s.params;
    float v[3];
    for (int ch = 0; ch < 3; ++ch)
        v[ch] = s.zenith[ch] * std::fmax(1e-6f, perez(s, ch, p.horizonAmount, cosTheta, gamma, cosGamma));
    float x = v[0], y = v[1], Y = v[2];
    XYZ xyz(x * Y / y, Y, (1.0f - x - y) * Y / y);
    Rgb rgb = XYZ2linRGBMatrix * Rgb(xyz.m);
    if (p.overcastAmount > 1e-6f) {
        float g = (2.0f * cosTheta + 1.0f) * s.zenithLuminance * 0.31613335f;
        rgb = Rgb(p.overcastAmount * g) + (1.0f - p.overcastAmount) * rgb;
    }
    return rgb;
}

// Models 0 and 2 with the ground and the horizon band.
Rgb skyAndGround(const SkyShaderData& s, const Dir& d, bool hosek) {
    const SkyParams& p = s.params;
    float z = d.z;
    if (z <= -p.horizonBlur) return s.groundRadiance;
    float cosTheta = z >= HORIZON_Z ? z : HORIZON_Z / std::sqrt(d.x * d.x + d.y * d.y + HORIZON_Z * HORIZON_Z);
    float cosGamma = clampUnit(dot(d, s.sun.direction));
    float gamma = std::acos(cosGamma);
    float v = std::fmin(1.0f, (z / p.horizonBlur + 1.0f) * 0.5f);
    Rgb sky;
    if (hosek) {
        XYZ xyz(hosekTristimulusRadiance(s.xyzState, cosTheta, gamma, 0), hosekTristimulusRadiance(s.xyzState, cosTheta, gamma, 1),
                hosekTristimulusRadiance(s.xyzState, cosTheta, gamma, 2));
        sky = XYZ2linRGBMatrix * Rgb(xyz.m);
    } else {
        sky = preethamSky(s, cosTheta, gamma, cosGamma);
    }
    Rgb result = (1.0f - v) * s.groundRadiance + (v * p.intensityMultiplier) * sky;
    return hosek ? max(result, Rgb::BLACK) : result;
}

// Model 1: gradient from the horizon to the zenith colour with two glows around the sun.
Rgb sorlaSky(const SkyShaderData& s, const Dir& d) {
    const SkyParams& p = s.params;
    float z = d.z;
    if (z <= -p.horizonBlur) return s.groundRadiance;
    float l = std::fmin(1.0f, (z / p.horizonBlur + 1.0f) * 0.5f);
    float t = (z - 0.29f) * 1.4084506f;
    float c = clampUnit(dot(d, s.sun.direction));
    float side = std::fmax(0.0f, c);
    float glow = 5.0f * p.sorlafakeSundiskAmount * std::exp(-2.27f * std::acos(c)) + p.sorlafakeSunsideAmount * side * side;
    Rgb gradient = (1.0f - t) * p.sorlafakeHorizonColor + t * p.sorlafakeZenithColor;
    return (12.0f * p.intensityMultiplier * l) * ((Rgb::WHITE + glow * s.sunTint) * gradient) + (1.0f - l) * s.groundRadiance;
}

// Geometry of the sun texture: texel (i, j) of a W x H picture stands for the polar angle
// |theta0 + (2j/H - 1) rho| and the azimuth phi0 + (2i/W - 1) rho / s0.
struct SunTextureLayout {
    float theta0, phi0, rho, s0;
    int width, height;

    SunTextureLayout(const Sun& sun, int w, int h) : width(w), height(h) {
        theta0 = std::acos(clampUnit(sun.direction.z));
        phi0 = std::atan2(sun.direction.y, sun.direction.x);
        if (phi0 < 0.0f) phi0 += TWO_PI;
        rho = SUN_ANGULAR_RADIUS * sun.sizeMultiplier;
        s0 = sunTextureSine(sun.direction.z, rho);
    }

    Dir texelDirection(int i, int j) const {
        float theta = std::fabs(theta0 + (2.0f * static_cast<float>(j) / static_cast<float>(height) - 1.0f) * rho);
        float phi = phi0 + (2.0f * static_cast<float>(i) / static_cast<float>(width) - 1.0f) * rho / s0;
        float st = std::sin(theta);
        return Dir(st * std::cos(phi), st * std::sin(phi), std::cos(theta));
    }

    // Element of the texel under the direction (width and height at least 1).
    int texelIndex(const Dir& d) const {
        float theta = std::acos(clampUnit(d.z));
        float phi = std::atan2(d.y, d.x);
        if (phi < 0.0f) phi += TWO_PI;
        float center = phi0;
        if (center - phi > PI)
            center -= TWO_PI;
        else if (center - phi < -PI)
            center += TWO_PI;
        // Clamped as floats, so that NaN and huge values give an edge texel.
        float fi = ((phi - center) * s0 / rho + 1.0f) * 0.5f * static_cast<float>(width);
        float fj = ((theta - theta0) / rho + 1.0f) * 0.5f * static_cast<float>(height);
        int i = static_cast<int>(std::fmin(std::fmax(fi, 0.0f), static_cast<float>(width - 1)));
        int j = static_cast<int>(std::fmin(std::fmax(fj, 0.0f), static_cast<float>(height - 1)));
        return i * height + j;
    }
};

// Wavelengths of the colour-matching table that the solar model covers (360..720 nm).
constexpr int SOLAR_CMF_COUNT = (720 - CIE_TABLE_FIRST_NM) / CIE_TABLE_STEP_NM + 1;

// 5 nm sum of the colour-matching functions times the solar radiance of one point of the disc.
XYZ solarXYZ(const HosekSkyState& state, float elevation, float gamma) {
    float radiance[SOLAR_CMF_COUNT];
    hosekSolarSpectrum(state, elevation, gamma, static_cast<float>(CIE_TABLE_FIRST_NM), static_cast<float>(CIE_TABLE_STEP_NM),
                       SOLAR_CMF_COUNT, radiance);
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < SOLAR_CMF_COUNT; ++k) sum = _mm_add_ps(sum, _mm_mul_ps(CIE_COLOR_MATCHING[k].m, _mm_set1_ps(radiance[k])));
    return XYZ(_mm_mul_ps(sum, _mm_set1_ps(5.0f)));
}

// Sets a float to 0 for the duration of a scope.
class ZeroedWhile {
public:
    explicit ZeroedWhile(float& value) : value_(value), saved_(value) { value_ = 0.0f; }
    ~ZeroedWhile() { value_ = saved_; }
    ZeroedWhile(const ZeroedWhile&) = delete;
    ZeroedWhile& operator=(const ZeroedWhile&) = delete;

private:
    float& value_;
    float saved_;
};

// Perez coefficients of x, y and Y (Preetham, Shirley and Smits 1999), then the zenith's
// luminance and chromaticity, scaled by the Perez function at the zenith.
void initPreetham(SkyShaderData& s, float T, float thetaS, float cosThetaS) {
    const SkyParams& p = s.params;
    const float fits[5][3][2] = {
        {{-0.0193f, -0.2592f}, {-0.0167f, -0.2608f}, {0.1787f, -1.4630f}},
        {{-0.0665f, 0.0008f}, {-0.0950f, 0.0092f}, {-0.3554f, 0.4275f}},
        {{-0.0004f, 0.2125f}, {-0.0079f, 0.2102f}, {-0.0227f, 5.3251f}},
        {{-0.0641f, -0.8989f}, {-0.0441f, -1.6537f}, {0.1206f, -2.5771f}},
        {{-0.0033f, 0.0452f}, {-0.0109f, 0.0529f}, {-0.0670f, 0.3703f}},
    };
    float* coefficients[5] = {s.perezA, s.perezB, s.perezC, s.perezD, s.perezE};
    for (int k = 0; k < 5; ++k)
        for (int ch = 0; ch < 3; ++ch) coefficients[k][ch] = fits[k][ch][0] * T + fits[k][ch][1];

    // Preetham zenith luminance and chromaticity.
    float Yz = (4.0453f * T - 4.9710f) * std::tan((4.0f / 9.0f - T / 120.0f) * (PI - 2.0f * thetaS)) - 0.2155f * T + 2.4192f;
    Yz = std::fmax(Yz, 0.0f);
    s.zenithLuminance = Yz;
    float t1 = thetaS, t2 = thetaS * thetaS, t3 = t2 * thetaS, T2 = T * T;
    float xz = T2 * (0.00166f * t3 - 0.00375f * t2 + 0.00209f * t1) +
               T * (-0.02903f * t3 + 0.06377f * t2 - 0.03202f * t1 + 0.00394f) +
               (0.11693f * t3 - 0.21196f * t2 + 0.06052f * t1 + 0.25886f);
    float yz = T2 * (0.00275f * t3 - 0.00610f * t2 + 0.00317f * t1) +
               T * (-0.04214f * t3 + 0.08970f * t2 - 0.04153f * t1 + 0.00516f) +
               (0.15346f * t3 - 0.26756f * t2 + 0.06670f * t1 + 0.26688f);
    const float zenithValues[3] = {xz, yz, Yz};
    for (int ch = 0; ch < 3; ++ch)
        s.zenith[ch] = zenithValues[ch] / std::fmax(1e-6f, perez(s, ch, p.horizonAmount, 1.0f, thetaS, cosThetaS));
}

// The sky's radiance averaged over the upper hemisphere, cosine-weighted (50 x 50 samples).
Rgb cosineAverage(const SkyShader& shader) {
    Rgb sum = Rgb::BLACK;
    for (int i = 0; i < 50; ++i) {
        float u = (static_cast<float>(i) + 0.5f) * 0.02f;
        float r = std::sqrt(u), z = std::sqrt(1.0f - u);
        for (int j = 0; j < 50; ++j) {
            float phi = (static_cast<float>(j) + 0.5f) * 0.02f * TWO_PI;
            sum += shader.evalSky(Dir(r * std::cos(phi), r * std::sin(phi), z));
        }
    }
    return sum / 2500.0f;
}

} // namespace

SkyParams::SkyParams()
    : skyModel(2),
      intensityMultiplier(1.0f),
      horizonBlur(0.1f),
      groundColor(0.25f, 0.25f, 0.25f),
      affectGround(true),
      turbidity(2.5f),
      overcastAmount(0.0f),
      horizonAmount(1.0f),
      sorlafakeZenithColor(16.0f / 255.0f, 59.0f / 255.0f, 132.0f / 255.0f),
      sorlafakeHorizonColor(73.0f / 255.0f, 115.0f / 255.0f, 139.0f / 255.0f),
      sorlafakeSundiskAmount(1.0f),
      sorlafakeSunsideAmount(0.2f),
      sorlafakeSunbleedAmount(1.0f),
      sorlafakeSunFalloff(3.0f) {}

SkyShader::SkyShader() : data_(std::make_unique<SkyShaderData>()) {}

SkyShader::~SkyShader() = default;

void SkyShader::init(const SkyParams* params, const Sun* sun) {
    SkyShaderData& s = *data_;
    if (sun)
        s.sun = *sun;
    else
        s.sun = Sun();
    if (params)
        s.params = *params;
    else
        s.params = SkyParams();
    SkyParams& p = s.params;
    // The models have data for turbidity 1 to 10 only; the horizon band needs a width >= 0.
    p.turbidity = std::fmin(std::fmax(p.turbidity, 1.0f), 10.0f);
    if (!(p.horizonBlur > 0.0f)) p.horizonBlur = 0.0f;

    const Rgb& color = s.sun.color;
    if (color.r <= 0.0f && color.g <= 0.0f && color.b <= 0.0f)
        s.sunTint = Rgb::BLACK;
    else
        s.sunTint = color / color.average() * p.sorlafakeSunbleedAmount + (1.0f - p.sorlafakeSunbleedAmount) * Rgb::WHITE;

    s.cosSunRadius = std::cos(SUN_ANGULAR_RADIUS * s.sun.sizeMultiplier);

    const float T = p.turbidity;
    const float thetaS = sunZenithAngle(s.sun);
    const float cosThetaS = std::cos(thetaS);

    initPreetham(s, T, thetaS, cosThetaS);

    // Hosek-Wilkie: one albedo per tristimulus channel.
    WideRGB wide = WideRGB(linRGB2linWideRGBMatrix.applyPoint(p.groundColor.m)) * WIDE_ALBEDO_SCALE;
    XYZ a = toXYZ(wide);
    const float albedo[3] = {a.X, a.Y, a.Z};
    initHosekTristimulus(s.xyzState, T, albedo, HALF_PI - thetaS);
    initHosekSolar(s.solarState, T);

    if (p.affectGround) {
        ZeroedWhile sharpHorizon(p.horizonBlur);
        s.groundRadiance = Rgb(0.5f);
        Rgb average = cosineAverage(*this);
        // The disc's irradiance over pi; a sun below the horizon lights no ground.
        if (s.sun.on)
            average += 2.0f * (1.0f - s.cosSunRadius) * std::fmax(s.sun.direction.z, 0.0f) * s.sun.color;
        s.groundRadiance = p.groundColor * average;
    } else {
        s.groundRadiance = p.groundColor * (p.intensityMultiplier * 20.0f);
    }
}

Rgb SkyShader::evalSky(Dir direction) const {
    const SkyShaderData& s = *data_;
    Rgb result;
    switch (s.params.skyModel) {
    case 0: result = skyAndGround(s, direction, false); break;
    case 1: result = sorlaSky(s, direction); break;
    case 2: result = skyAndGround(s, direction, true); break;
    default: NUVELA_STOP("misc/shaders/SkyShader", 254);
    }
    const Sun& sun = s.sun;
    if (sun.on && !sun.separateSampling && dot(direction, sun.direction) > s.cosSunRadius) {
        if (!sun.textured) {
            result += sun.color;
        } else if (!sun.texture.isEmpty()) {
            SunTextureLayout layout(sun, sun.texture.getWidth(), sun.texture.getHeight());
            result += sun.texture.data()[layout.texelIndex(direction)];
        }
    }
    return result;
}

Rgb SkyShader::avgSunColor() const {
    const SkyShaderData& s = *data_;
    const Sun& sun = s.sun;
    const SkyParams& p = s.params;
    switch (p.skyModel) {
    case 0:
    case 2: {
        float thetaS = std::acos(std::fmin(std::fmax(sun.direction.z, 0.01f), 1.0f));
        MultiplyWithCarryRandom random(AVERAGE_SEED);
        XYZ sum = XYZ::BLACK;
        for (int n = 0; n < AVERAGE_SAMPLES; ++n) {
            float r1 = floatFromBits(random.next());
            float r2 = floatFromBits(random.next());
            float rho = std::sqrt(r1) * SUN_ANGULAR_RADIUS;
            float theta = std::fmin(std::fabs(thetaS + (2.0f * r2 - 1.0f) * sun.sizeMultiplier * SUN_ANGULAR_RADIUS), HALF_PI);
            sum += solarXYZ(s.solarState, HALF_PI - theta, rho);
        }
        return toRgb(sum / static_cast<float>(AVERAGE_SAMPLES));
    }
    case 1: {
        // Zenith angle up to the horizon: 5777 K overhead, 2800 K on the horizon.
        float t = std::pow(sunZenithAngle(sun) * (2.0f / PI), p.sorlafakeSunFalloff);
        float kelvin = (1.0f - t) * 5777.0f + t * 2800.0f;
        Rgb rgb = toRgb(blackbodyColor(kelvin));
        return rgb / rgb.average() * 10000.0f * 130.0f * 3.0f / 2.0f;
    }
    default: NUVELA_STOP("misc/shaders/SkyShader", 313);
    }
}

void SkyShader::evalSunTexture(Bitmap<Rgb, 1>& texture) const {
    const SkyShaderData& s = *data_;
    const Sun& sun = s.sun;
    // The layout follows the sun's own texture; without one, the painted bitmap's size.
    int w = sun.texture.getWidth(), h = sun.texture.getHeight();
    if (sun.texture.isEmpty() || w <= 0 || h <= 0) {
        w = texture.getWidth();
        h = texture.getHeight();
    }
    if (w <= 0 || h <= 0) return;
    SunTextureLayout layout(sun, w, h);
    const int width = texture.getWidth(), height = texture.getHeight();
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            Dir d = layout.texelDirection(i, j);
            // The disc is drawn on the physical radius, 2 per cent inside the square's half-width.
            float gamma = std::acos(clampUnit(dot(d, sun.direction))) * 1.02f / sun.sizeMultiplier;
            Rgb texel = Rgb::BLACK;
            if (gamma <= SUN_ANGULAR_RADIUS) {
                float elevation = HALF_PI - std::acos(std::fmin(std::fmax(d.z, 0.0f), 1.0f));
                texel = toRgb(solarXYZ(s.solarState, elevation, gamma));
            }
            texture(i, j) = texel;
        }
    }
}

} // namespace Nuvela
