#include "scene/lights/SunLights.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "colors/ColorSpaces.h"
#include "shaders/SkyShader.h"
#include "scene/Sun.h"

namespace Nuvela {

namespace {

WideRGB sunColour(const Rgb& c) {
    WideRGB w(linRGB2linWideRGBMatrix.applyPoint(Rgb(c.r, c.g, c.b, 1.0f).m));
    return w;
}

float clampUnit(float x) { return std::fmin(1.0f, std::fmax(-1.0f, x)); }

// NoReflect / NoRefract of a sun hidden in reflections or refractions.
void setSunFlags(EnviroLightBase& light, const Sun& sun) {
    light.rayFlags = 0;
    if (!sun.visibleRefl) light.rayFlags |= NoReflect;
    if (!sun.visibleRefr) light.rayFlags |= NoRefract;
    light.portalFraction = 0.0f;
}

// Half the azimuth range that the disc (centre at polar angle thetaS, radius r) covers at polar
// angle theta: pi where it holds every azimuth (around the zenith), 0 where it holds none.
double discHalfAzimuth(double theta, double thetaS, double r) {
    const double across = std::sin(theta) * std::sin(thetaS);
    const double q = across > 0.0 ? (std::cos(r) - std::cos(theta) * std::cos(thetaS)) / across
                                  : (std::fabs(theta - thetaS) < r ? -1.0 : 1.0);
    if (q <= -1.0) return PI;
    if (q >= 1.0) return 0.0;
    return std::acos(q);
}

// Solid angle of the directions that the lookup gives texel (i, j) of a W x H sun picture:
// polar band j cut at the zenith (a band folded past it is never looked up), azimuth step i,
// and for the first and last steps the azimuths beyond the layout's range up to half a turn
// that the lookup clamps onto them, where they lie inside the disc.
struct TexelSolidAngles {
    int width, height;
    double thetaS, r, halfRange;
    std::vector<double> band, beyond;

    TexelSolidAngles(int w, int h, double thetaSun, double radius, double sine)
        : width(w), height(h), thetaS(thetaSun), r(radius), halfRange(radius / sine), band(h), beyond(h) {
        constexpr int STEPS = 16;
        for (int j = 0; j < h; ++j) {
            const double a = std::clamp(thetaS + r * (2.0 * j / h - 1.0), 0.0, double(PI));
            const double b = std::clamp(thetaS + r * (2.0 * (j + 1) / h - 1.0), 0.0, double(PI));
            band[j] = std::cos(a) - std::cos(b);
            double extra = 0.0;
            for (int k = 0; k < STEPS; ++k) {
                const double t = a + (b - a) * (k + 0.5) / STEPS;
                extra += std::sin(t) * std::clamp(discHalfAzimuth(t, thetaS, r) - halfRange, 0.0, PI - halfRange);
            }
            beyond[j] = extra * (b - a) / STEPS;
        }
    }
    double at(int i, int j) const {
        const int edges = (i == 0) + (i == width - 1);
        return band[j] * 2.0 * halfRange / width + edges * beyond[j];
    }
};

} // namespace

void SunDisc::set(const Dir& sunDirection, float sizeMultiplier) {
    axis = -sunDirection;
    angularRadius = SUN_ANGULAR_RADIUS * sizeMultiplier;
    const float half = std::sin(0.5f * angularRadius);
    oneMinusCos = 2.0f * half * half;
    cosRadius = 1.0f - oneMinusCos;
    sinSquared = oneMinusCos * (2.0f - oneMinusCos);
    solidAngle = TWO_PI * oneMinusCos;
}

void SunSampler::build(EnviroLightBase& light, const EnviroLightSetup& setup) {
    const Sun& sun = *setup.sun;
    disc.set(sun.direction, sun.sizeMultiplier);
    const Dir& a = disc.axis;
    const Dir h = std::fabs(a.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    const Dir ah = cross(a, h);
    t2 = normalize(ah);
    t1 = normalize(cross(ah, a));
    colour = sunColour(sun.color);
    colour.a = 1.0f;
    light.meanLuminance = enviroLuminance(colour) * disc.solidAngle / (4.0f * PI);
    setSunFlags(light, sun);
}

void TexturedSunSampler::build(EnviroLightBase& light, const EnviroLightSetup& setup) {
    const Sun& sun = *setup.sun;
    width = sun.texture.getWidth();
    height = sun.texture.getHeight();
    disc.set(sun.direction, sun.sizeMultiplier);
    const float z = clampUnit(sun.direction.z);
    sunTheta = std::acos(z);
    sunPhi = std::atan2(sun.direction.y, sun.direction.x);
    if (sunPhi < 0.0f) sunPhi += TWO_PI;
    sunSine = sunTextureSine(z, disc.angularRadius);
    setSunFlags(light, sun);

    const int count = width * height;
    if (count <= 0) {
        // No picture: one black texel, which the builder turns into one white rectangle.
        width = height = 1;
        texels.resize(1);
        texels[0] = WideRGB::BLACK;
    } else {
        texels.resize(count);
        const Rgb* pixels = sun.texture.data();
        for (int t = 0; t < count; ++t) texels[t] = sunColour(pixels[t]);
    }
    // Texels are drawn in proportion to their luminance times the solid angle the lookup gives
    // them, relative to the square's equal share 4 Omega / (pi W H) of a disc filling pi / 4 of
    // it; near the zenith the layout's bands shrink, fold and leave azimuths to its edge steps.
    const TexelSolidAngles solidAngles(width, height, sunTheta, disc.angularRadius, sunSine);
    const double share = 4.0 * disc.solidAngle / (PI * static_cast<double>(width) * height);
    FixedArray<WideRGB> copy(texels);
    double power = 0.0;
    for (int i = 0; i < width; ++i)
        for (int j = 0; j < height; ++j) {
            const int t = i * height + j;
            const double omega = solidAngles.at(i, j);
            power += enviroLuminance(texels[t]) * omega;
            copy[t] = texels[t] * static_cast<float>(omega / share);
        }
    rects.threshold = 0.0f;
    buildConstantColorRects(rects, copy.data(), width, height);
    discLuminance = static_cast<float>(power / disc.solidAngle);
    light.meanLuminance = discLuminance * disc.solidAngle / (4.0f * PI);
}

void TexturedSunSampler::draw(const EnviroLightBase&, float u1, float u2, float, Dir& w, WideRGB& radiance,
                              float& pdf) const {
    float u;
    const ConstantColorRect& rect = rects.rects[rects.pick(u1, u)];
    const int i = std::min(static_cast<int>(static_cast<float>(width) * (rect.rowStart + u * rect.rowExtent)), width - 1);
    const int j =
        std::min(static_cast<int>(static_cast<float>(height) * (rect.colStart + u2 * rect.colExtent)), height - 1);
    const float r = disc.angularRadius;
    const float phi = sunPhi + r * (2.0f * static_cast<float>(i) / static_cast<float>(width) - 1.0f) / sunSine;
    const float theta = std::fabs(sunTheta + r * (2.0f * static_cast<float>(j) / static_cast<float>(height) - 1.0f));
    float st, ct, sp, cp;
    LightMath::sinCos(theta, st, ct);
    LightMath::sinCos(phi, sp, cp);
    w = Dir(-st * cp, -st * sp, -ct);
    radiance = texels[i * height + j];
    pdf = enviroLuminance(radiance) / (std::max(discLuminance, 1e-6f) * disc.solidAngle);
}

float TexturedSunSampler::eval(const EnviroLightBase&, const Dir& w, const Pos&, float, WideRGB& radiance) const {
    if (!disc.contains(w)) {
        radiance = WideRGB::BLACK;
        return 0.0f;
    }
    const float theta = std::acos(clampUnit(-w.z));
    float phi = std::atan2(-w.y, -w.x);
    if (phi < 0.0f) phi += TWO_PI;
    float center = sunPhi;
    if (center - phi > PI)
        center -= TWO_PI;
    else if (center - phi < -PI)
        center += TWO_PI;
    const float r = disc.angularRadius;
    // Clamped as floats so that NaN and huge values give an edge texel.
    const float fi = ((phi - center) * sunSine / r + 1.0f) * 0.5f * static_cast<float>(width);
    const float fj = ((theta - sunTheta) / r + 1.0f) * 0.5f * static_cast<float>(height);
    const int i = static_cast<int>(std::fmin(std::fmax(fi, 0.0f), static_cast<float>(width - 1)));
    const int j = static_cast<int>(std::fmin(std::fmax(fj, 0.0f), static_cast<float>(height - 1)));
    radiance = texels[i * height + j];
    return enviroLuminance(radiance) / (std::max(discLuminance, 1e-6f) * disc.solidAngle);
}

template class EnviroLight<SunSampler>;
template class EnviroLight<TexturedSunSampler>;

std::unique_ptr<Abstract::EnviroLight> createSunLight(const EnviroLightSetup& setup) {
    std::unique_ptr<Abstract::EnviroLight> light;
    if (setup.sun->textured)
        light = std::make_unique<EnviroLight<TexturedSunSampler>>(setup);
    else
        light = std::make_unique<EnviroLight<SunSampler>>(setup);
    light->excluded.assign(setup.sun->excluded);
    return light;
}

} // namespace Nuvela
