#pragma once
// The environment as a light: the scene's bounding sphere, environment lookups, the raster
// table filled on the scheduler's workers, portals and emission from a disc. EnviroLight<S>
// takes its directional distribution from the sampler S.
#include <cmath>
#include <cstdint>
#include <memory>

#include "base/Stack.h"
#include "threads/IScheduler.h"
#include "scene/AnimatedValue.h"
#include "scene/IShadeContext.h"
#include "scene/PortalTriangle.h"
#include "scene/lights/EnviroSamplers.h"
#include "scene/lights/Light.h"
#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

namespace Abstract {
class Settings;
}
class Sun;

// What the environment and sun lights read of the render being prepared.
struct EnviroLightSetup {
    const Abstract::Settings* settings = nullptr;
    // Fills the raster table; null fills it on the calling thread.
    IScheduler* scheduler = nullptr;
    // Scene bounding box; max below min in all three coordinates for an empty scene.
    Pos sceneMin = Pos(1.0f, 1.0f, 1.0f);
    Pos sceneMax = Pos(-1.0f, -1.0f, -1.0f);
    ColorOrMap environment;
    // Portal triangles of the direct-lighting core (not owned; their weights are written).
    PortalTriangle* const* portals = nullptr;
    int portalCount = 0;
    // The scene's sun (the sun lights; also answered to maps asking a lookup for the sun).
    const Sun* sun = nullptr;
};

// A shading point without a surface: what a ray that left the scene sees of the environment.
class EnviroLookupContext final : public IShadeContext {
public:
    EnviroLookupContext(const Pos& position, const Dir& rayDirection, const Sun* sun)
        : position_(position), direction_(rayDirection), sun_(sun) {}

    std::int32_t getContextFlags() const override { return LOOKUP_CONTEXT; }
    RayType getRayType() const override { return RAY_OTHER; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override { return -direction_; }
    Dir getGeometricNormal() const override { return -direction_; }
    Ray getRay() const override { return {position_, direction_}; }
    Pos getPosition() const override { return position_; }
    std::int32_t getDepth() const override { return 0; }
    const Sun& getSun() const override { return sun_ ? *sun_ : defaultSun(); }

private:
    Pos position_;
    Dir direction_;
    const Sun* sun_;
};

// Everything of an environment light that does not depend on its sampler.
class EnviroLightBase : public Abstract::EnviroLight, public Noncopyable, public Abstract::Runnable {
public:
    using Abstract::EnviroLight::operator new;
    using Abstract::EnviroLight::operator delete;

    // Bounding sphere of the scene.
    Pos center;
    float radius;
    // Mean luminance over all directions, set by the sampler.
    float meanLuminance = 0.0f;
    // f: share of samples drawn through portals.
    float portalFraction = 0.0f;
    // Cumulative selection probabilities of the portals, last entry 1.
    FixedArray<float> portalWeights;
    Stack<PortalTriangle*> portals;
    // Raster table (row-major, rows = azimuth, columns = height); only during construction.
    FixedArray<WideRGB> table;
    int rows = 0;
    int columns = 0;

    // Smallest and largest table resolution: below 2 the table has no columns, above the
    // largest the texel and rectangle counts leave the int range.
    static constexpr int MIN_RESOLUTION = 2;
    static constexpr int MAX_RESOLUTION = 16384;
    // Table size for a "lights.env.resolution" value, clamped to the range above.
    static void tableSize(int resolution, int& rowCount, int& columnCount);

    // Radiance of the environment along the light-travel direction w, seen from p.
    WideRGB lookup(const Dir& w, const Pos& p, float time) const;

    float getPower() const override { return PI * radius * radius * 4.0f * PI * meanLuminance; }
    float getChoiceWeight() const override { return 4.0f * PI * meanLuminance; }
    void getCenter(Pos& out) const override;
    float estimateAt(float, const Pos&, const Dir&) const override { return PI * meanLuminance; }
    void evalHit(WideRGB& out, float time, const Pos& onLight, const Pos* viewer) const override;
    // Rasterises the rows the scheduler hands out.
    void run(int threadIndex) override;

protected:
    explicit EnviroLightBase(const EnviroLightSetup& setup);

    void setupPortals(const EnviroLightSetup& setup);
    // Sizes the table and fills it (on the scheduler's workers when there is one).
    void rasterise(const EnviroLightSetup& setup);
    void rasteriseRow(int row);
    // Portal branch of a light sample: w and the portal density.
    void samplePortal(const Pos& p, float u1, float u2, Dir& w, float& density) const;
    // Point of the emission disc of direction w for the pair (u3, u4).
    Pos discOrigin(const Dir& w, float u3, float u4) const;

    ColorOrMap environment_;
    const Abstract::Settings* settings_;
    IScheduler* scheduler_;
    const Sun* sun_;
};

template <class Sampler>
class EnviroLight final : public EnviroLightBase {
public:
    Sampler sampler;

    explicit EnviroLight(const EnviroLightSetup& setup) : EnviroLightBase(setup) {
        if constexpr (Sampler::PORTALS) setupPortals(setup);
        if constexpr (Sampler::RASTERISED) rasterise(setup);
        sampler.build(*this, setup);
        table.resize(0);
    }

    void sampleBatch(LightSampleBatch& batch, int count) const override {
        const Pos p = batch.position;
        const float time = batch.time;
        const float f = portalFraction;
        const float far = 2.0f * radius;
        for (int i = 0; i < count; ++i) {
            float u1 = batch.random[i].x;
            const float u2 = batch.random[i].y;
            Dir w;
            WideRGB radiance;
            float pdf;
            std::uint8_t flags = rayFlags;
            if (f > 0.0f) {
                if (u1 < f) {
                    float portalDensity;
                    samplePortal(p, std::min(u1 / f, 0.9999999f), u2, w, portalDensity);
                    const float own = sampler.eval(*this, w, p, time, radiance);
                    pdf = (1.0f - f) * own + f * portalDensity;
                } else {
                    u1 = std::min((u1 - f) / (1.0f - f), 0.9999999f);
                    sampler.draw(*this, u1, u2, time, w, radiance, pdf);
                    flags |= PortalMix;
                }
            } else {
                sampler.draw(*this, u1, u2, time, w, radiance, pdf);
            }
            batch.samplePos[i] = p - w * far;
            batch.radiance[i] = LightMath::lightValue(radiance, pdf);
            batch.flags[i] = flags;
        }
    }

    void emit(float time, Vector2 uPos, Vector2 uDir, EmissionSample& out) const override {
        Dir w;
        WideRGB radiance;
        float pdf;
        sampler.draw(*this, uPos.x, uPos.y, time, w, radiance, pdf);
        out.position = discOrigin(w, uDir.x, uDir.y);
        out.direction = w;
        out.radiance = LightMath::lightValue(radiance, pdf);
        out.normal = Dir(SIGNALING_NAN);
        out.pdfDirect = pdf;
        out.pdfEmit = 1.0f / (PI * radius * radius);
    }

    void evalEmission(WideRGB& out, float time, const Ray& r, float& pdfDirect, float& pdfEmit) const override {
        WideRGB radiance;
        const float pdf = sampler.eval(*this, r.direction, r.origin, time, radiance);
        out = LightMath::lightValue(radiance, pdf);
        pdfDirect = pdf;
        pdfEmit = 1.0f / (PI * radius * radius);
    }

    void evalRay(WideRGB& out, float time, const Ray& r, float portalPdf) const override {
        WideRGB radiance;
        const float pdf = sampler.eval(*this, r.direction, r.origin, time, radiance);
        const float f = portalFraction;
        out = LightMath::lightValue(radiance, (1.0f - f) * pdf + f * portalPdf);
    }

    float pdfRay(const LightSampleBatch& batch, const Dir& dir, float samplePdf, float portalPdf) const override {
        WideRGB radiance;
        const float g = sampler.eval(*this, dir, batch.position, batch.time, radiance);
        if (!(g != 0.0f) || std::isnan(g)) return 100000.0f;
        const float f = portalFraction;
        return ((1.0f - f) * g + f * portalPdf) * samplePdf / g;
    }
};

extern template class EnviroLight<UniformSampler>;
extern template class EnviroLight<FastSampler>;
extern template class EnviroLight<PreciseSampler>;
extern template class EnviroLight<FastCompensatedSampler>;

// The environment light of a render: uniform when the environment (or the base entry of its
// ray switcher) has no map, else by "enviroSolver" 0 fast, 1 precise, 2 fast compensated.
std::unique_ptr<Abstract::EnviroLight> createEnviroLight(const EnviroLightSetup& setup);

} // namespace Nuvela
