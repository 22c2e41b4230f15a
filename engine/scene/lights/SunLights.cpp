#include "scene/lights/SunLights.h"

#include <cmath>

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
    FixedArray<WideRGB> copy(texels);
    rects.threshold = 0.0f;
    const float integral = buildConstantColorRects(rects, copy.data(), width, height);
    discLuminance = integral * 1.2732395f;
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
    radiance = rect.meanColor;
    pdf = enviroLuminance(rect.meanColor) / (discLuminance * disc.solidAngle);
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
