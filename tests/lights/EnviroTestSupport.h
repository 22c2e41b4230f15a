#pragma once
// Doubles and helpers of the environment and sun light tests.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ChiSquare.h"
#include "common/MapSettings.h"
#include "settings/SettingIds.h"
#include "math/Constants.h"
#include "sampling/Random.h"
#include "scene/lights/EnviroLights.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela::EnviroTest {

using Testing::ChiSquare;
using Testing::chiSquareTest;

// The settings the environment lights read, with their defaults; set() overrides.
class EnviroSettings : public Testing::MapSettings {
public:
    EnviroSettings() {
        set(SettingId::LIGHTS_ENV_RESOLUTION, PropertyValue(20));
        set(SettingId::ENVIRO_SOLVER, PropertyValue(0));
        set(SettingId::SUBDIV_ENVIRO_THRESHOLD, PropertyValue(0.005f));
        set(SettingId::LIGHTS_AREA_SAMPLES_MULT, PropertyValue(1.0f));
        set(SettingId::PORTALS_SAMPLE_AMOUNT, PropertyValue(0.75f));
        set(SettingId::LOW_THREAD_PRIORITY, PropertyValue(false));
        set(SettingId::NUM_THREADS, PropertyValue(0));
    }
};

// Cells of the sphere of light-travel directions: 4 azimuth quarters x 7 bands of equal z.
// With resolution 20 (28 x 14 texels) every texel lies inside one cell.
inline constexpr int CELL_PHI = 4;
inline constexpr int CELL_Z = 7;
inline constexpr int CELL_COUNT = CELL_PHI * CELL_Z;

inline int cellOf(const Dir& w) {
    float phi = std::atan2(w.y, w.x);
    if (phi < 0.0f) phi += TWO_PI;
    const int a = std::min(static_cast<int>(phi / TWO_PI * CELL_PHI), CELL_PHI - 1);
    const int c = std::min(static_cast<int>((1.0f - w.z) * 0.5f * CELL_Z), CELL_Z - 1);
    return a * CELL_Z + std::max(c, 0);
}

inline Dir cellCenter(int cell) {
    const float phi = TWO_PI * (static_cast<float>(cell / CELL_Z) + 0.5f) / CELL_PHI;
    const float z = 1.0f - 2.0f * (static_cast<float>(cell % CELL_Z) + 0.5f) / CELL_Z;
    const float s = std::sqrt(1.0f - z * z);
    return Dir(std::cos(phi) * s, std::sin(phi) * s, z);
}

// An environment map constant on each cell (seen along the light-travel direction -ray), or
// constant everywhere.
class CellMap : public Abstract::Map {
public:
    std::vector<Rgb> colours;

    // Distinct colours, one cell black, one dim, one bright.
    static std::unique_ptr<CellMap> varied() {
        auto map = std::make_unique<CellMap>();
        for (int k = 0; k < CELL_COUNT; ++k) {
            const float v = 0.1f + 0.35f * static_cast<float>((k * 7) % 11);
            map->colours.push_back(Rgb(v, 0.5f * v + 0.1f, 0.2f + 0.05f * static_cast<float>(k % 3)));
        }
        map->colours[5] = Rgb::BLACK;
        map->colours[17] = Rgb(9.0f, 8.0f, 7.0f);
        return map;
    }
    static std::unique_ptr<CellMap> constant(const Rgb& c) {
        auto map = std::make_unique<CellMap>();
        map->colours.assign(CELL_COUNT, c);
        return map;
    }

    std::int32_t getSubResourceCount() const override { return 0; }
    Resource* getSubResource(std::int32_t) const override { return nullptr; }
    Rgb evalColor(const IShadeContext& context, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return colours[static_cast<std::size_t>(cellOf(-context.getRay().direction))];
    }
    float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const override {
        const Rgb c = evalColor(context, cache, alpha);
        return (c.r + c.g + c.b) / 3.0f;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override {
        bitmap.setSize(1, 1);
        bitmap(0, 0) = colours[0];
    }
};

// Light samples of a light at one shading point, drawn in batches of 64 from a fixed seed.
struct Samples {
    std::vector<Pos> position;
    std::vector<WideRGB> radiance;
    std::vector<std::uint8_t> flags;
    std::vector<Vector2> random;
    int size() const { return static_cast<int>(position.size()); }
};

inline Samples drawSamples(const Abstract::Light& light, const Pos& p, const Dir& n, int count, std::uint32_t seed,
                           float time = 0.5f) {
    Samples s;
    s.position.resize(static_cast<std::size_t>(count));
    s.radiance.resize(static_cast<std::size_t>(count));
    s.flags.resize(static_cast<std::size_t>(count));
    s.random.resize(static_cast<std::size_t>(count));
    MultiplyWithCarryRandom rng(seed);
    for (auto& r : s.random) {
        const float u = floatFromBits(rng.next());
        r = Vector2(u, floatFromBits(rng.next()));
    }
    for (int start = 0; start < count; start += 64) {
        LightSampleBatch batch;
        batch.time = time;
        batch.position = p;
        batch.normal = n;
        batch.node = 0;
        batch.random = s.random.data() + start;
        batch.samplePos = s.position.data() + start;
        batch.radiance = s.radiance.data() + start;
        batch.flags = s.flags.data() + start;
        light.sampleBatch(batch, std::min(64, count - start));
    }
    return s;
}

// Light-travel direction of sample i taken at p.
inline Dir travel(const Samples& s, int i, const Pos& p) { return normalize(p - s.position[static_cast<std::size_t>(i)]); }

} // namespace Nuvela::EnviroTest
