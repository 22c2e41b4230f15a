/*
 * Turns the environment colour or map into a light around the scene's bounding sphere. The factory
 * picks a sampler type; the light's constructor then sets up portals and fills the raster table
 * where that sampler asks for them, lets the sampler build from the light, and empties the table.
 * Afterwards lookup gives radiance per direction, samplePortal aims samples through portal
 * triangles, and discOrigin places the start of emitted rays. Directions named w are those in
 * which light travels, so they point into the scene.
 */
#include "scene/lights/EnviroLights.h"

#include <algorithm>
#include <cmath>

#include "api/Settings.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "scene/materials/maps/RaySwitcherMap.h"

namespace Nuvela {

namespace {

// This and the two readers below return the fallback when there are no settings at all.
int readInt(const Abstract::Settings* settings, int id, int fallback) {
    return settings ? settings->get(id).getInt() : fallback;
}
float readFloat(const Abstract::Settings* settings, int id, float fallback) {
    return settings ? settings->get(id).getFloat() : fallback;
}
bool readBool(const Abstract::Settings* settings, int id, bool fallback) {
    return settings ? settings->get(id).getBool() : fallback;
}

} // namespace

EnviroLightBase::EnviroLightBase(const EnviroLightSetup& setup)
    : environment_(setup.environment), settings_(setup.settings), scheduler_(setup.scheduler), sun_(setup.sun) {
    const Pos& lo = setup.sceneMin;
    const Pos& hi = setup.sceneMax;
    // Only a box inverted on all three axes counts as empty; it gets a unit sphere, so divisions
    // by the disc area stay finite.
    if (hi.x < lo.x && hi.y < lo.y && hi.z < lo.z) {
        center = Pos::ZERO;
        radius = 1.0f;
    } else {
        center = (lo + hi) * 0.5f;
        center.w = 0.0f;
        // Half the diagonal plus a 5 percent margin keeps the box corners strictly inside the
        // sphere.
        radius = (hi - lo).length() * 0.5f * 1.05f;
    }
}

// These two checks' texts keep '/' between the folders (unlike every other STOP of the core).
void EnviroLightBase::getCenter(Pos&) const { throw makeStopException("NuvelaCore/scene/lights/EnviroLights", 380); }

void EnviroLightBase::evalHit(WideRGB&, float, const Pos&, const Pos*) const {
    throw makeStopException("NuvelaCore/scene/lights/EnviroLights", 429);
}

void EnviroLightBase::setupPortals(const EnviroLightSetup& setup) {
    const float f = readFloat(settings_, SettingId::PORTALS_SAMPLE_AMOUNT, 0.75f);
    if (f <= 1e-6f || setup.portalCount <= 0 || !setup.portals) {
        portalFraction = 0.0f;
        return;
    }
    const int count = setup.portalCount;
    portals.resize(count);
    portalWeights.resize(count);
    float total = 0.0f;
    for (int k = 0; k < count; ++k) {
        portals[k] = setup.portals[k];
        total += 1.0f / portals[k]->reciprocalArea;
        portalWeights[k] = total;
    }
    for (int k = 0; k < count; ++k) {
        portalWeights[k] /= total;
        portals[k]->weight = 1.0f / portals[k]->reciprocalArea / total;
    }
    portalFraction = f;
}

void EnviroLightBase::tableSize(int resolution, int& rowCount, int& columnCount) {
    const float r = static_cast<float>(std::clamp(resolution, MIN_RESOLUTION, MAX_RESOLUTION));
    // The two factors multiply to about 1, so the table holds roughly resolution squared texels:
    // 1000 gives about 1410 by 709.
    rowCount = static_cast<int>(r * 1.41f);
    columnCount = static_cast<int>(r * 0.7092199f);
}

void EnviroLightBase::rasterise(const EnviroLightSetup&) {
    tableSize(readInt(settings_, SettingId::LIGHTS_ENV_RESOLUTION, 1000), rows, columns);
    table.resize(rows * columns);
    if (scheduler_) {
        scheduler_->run(readBool(settings_, SettingId::LOW_THREAD_PRIORITY, true), this, rows, 50,
                        readInt(settings_, SettingId::NUM_THREADS, 0), 0);
    } else {
        for (int i = 0; i < rows; ++i) rasteriseRow(i);
    }
}

// Columns step evenly in z, so all texels cover equal solid angles and need no sine weight.
// Sampling at cell centres keeps z off the poles.
void EnviroLightBase::rasteriseRow(int row) {
    float s, c;
    LightMath::sinCos(TWO_PI * (static_cast<float>(row) + 0.5f) / static_cast<float>(rows), s, c);
    WideRGB* line = table.data() + static_cast<std::int64_t>(row) * columns;
    const float step = 2.0f / static_cast<float>(columns);
    for (int j = 0; j < columns; ++j) {
        const float z = 1.0f - (static_cast<float>(j) + 0.5f) * step;
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        line[j] = lookup(Dir(c * r, s * r, z), Pos::ZERO, 0.5f);
    }
}

// getWork returns true once no rows remain. Each row writes only its own span of the table, so
// workers need no lock here.
void EnviroLightBase::run(int) {
    std::int64_t begin, end;
    while (!scheduler_->getWork(begin, end))
        for (std::int64_t i = begin; i < end; ++i) rasteriseRow(static_cast<int>(i));
}

WideRGB EnviroLightBase::lookup(const Dir& w, const Pos& p, float) const {
    const ColorOrMap& env = environment_;
    if (!env.map) return env.wideColor;
    const EnviroLookupContext context(p, -w, sun_);
    EvalCache cache;
    float alpha = 1.0f;
    const Rgb c = env.map->evalColor(context, &cache, alpha);
    WideRGB mapped(linRGB2linWideRGBMatrix.applyPoint(Rgb(c.r, c.g, c.b, 1.0f).m));
    // The colour matrix can produce negative channels. With zero as the second operand, this
    // instruction also turns NaN into 0.
    mapped = WideRGB(_mm_max_ps(mapped.m, _mm_setzero_ps()));
    WideRGB result = alpha * mapped + (1.0f - alpha) * env.wideColor;
    return result;
}

// u2 first selects the portal, then is stretched over that portal's interval for reuse: with
// cumulative weights 0.25 and 1, u2 = 0.4 selects portal 1 and becomes 0.15 / 0.75 = 0.2.
void EnviroLightBase::samplePortal(const Pos& p, float u1, float u2, Dir& w, float& density) const {
    const int count = portals.size();
    const float* weights = portalWeights.data();
    int k = static_cast<int>(std::upper_bound(weights, weights + count, u2) - weights);
    if (k >= count) k = count - 1;
    const float previous = k > 0 ? weights[k - 1] : 0.0f;
    u2 = std::min((u2 - previous) / (weights[k] - previous), 0.9999999f);
    const PortalTriangle& portal = *portals[k];

    const Dir l = portal.corner0 - p;
    const Dir a0 = normalize(l);
    const Dir a1 = normalize(l + portal.edge1);
    const Dir a2 = normalize(l + portal.edge2);
    const Dir n = cross(a1 - a0, a2 - a0);
    const float nLength = n.length();
    const float s = std::sqrt(u2);
    Dir q, normal;
    float areaDensity;
    // Normally the point is drawn on the flat triangle between the corners projected onto the unit
    // sphere around p, which evens out the density for near portals. If that triangle nearly
    // vanishes, as for distant or edge-on portals, the real triangle is sampled instead.
    if (nLength > 1e-6f) {
        q = a0 + (a1 - a0) * (s * u1) + (a2 - a0) * (1.0f - s);
        normal = n / nLength;
        areaDensity = 2.0f / nLength;
    } else {
        q = portal.corner0 + portal.edge1 * (s * u1) + portal.edge2 * (1.0f - s) - p;
        normal = portal.unitNormal;
        areaDensity = portal.reciprocalArea;
    }
    const float d2 = q.lengthSquared();
    const Dir toPortal = q / std::sqrt(d2);
    w = -toPortal;
    const float cosine = std::max(std::fabs(dot(toPortal, normal)), 1e-6f);
    // Converts density per area to density per solid angle, then scales by the chance of having
    // chosen this portal.
    density = areaDensity * d2 / cosine * portal.weight;
}

Pos EnviroLightBase::discOrigin(const Dir& w, float u3, float u4) const {
    const float a = 2.0f * u3 - 1.0f, b = 2.0f * u4 - 1.0f;
    float r, angle;
    if (a > -b) {
        if (a > b) {
            r = a;
            angle = (PI / 4.0f) * (b / a);
        } else {
            r = b;
            angle = (PI / 4.0f) * (2.0f - a / b);
        }
    } else {
        if (a < b) {
            r = -a;
            angle = (PI / 4.0f) * (4.0f + b / a);
        } else {
            r = -b;
            angle = b != 0.0f ? (PI / 4.0f) * (6.0f - a / b) : 0.0f;
        }
    }
    float s, c;
    LightMath::sinCos(angle, s, c);
    const Dir n = -w;
    // The helper axis changes near the vertical, where a cross product with z would be almost
    // zero.
    const Dir h = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    const Dir t1 = normalize(cross(n, h));
    const Dir t2 = normalize(cross(t1, n));
    return center + (t2 * (r * c) + t1 * (r * s) + n) * radius;
}

// The header declares these instantiations extern, so each needs its definition here to link.
template class EnviroLight<UniformSampler>;
template class EnviroLight<FastSampler>;
template class EnviroLight<PreciseSampler>;
template class EnviroLight<FastCompensatedSampler>;

std::unique_ptr<Abstract::EnviroLight> createEnviroLight(const EnviroLightSetup& setup) {
    const Abstract::Map* map = setup.environment.map;
    // Only the sampler choice looks inside the switcher; lookup still evaluates the switcher
    // itself.
    if (const auto* switcher = dynamic_cast<const RaySwitcherMap*>(map)) map = switcher->entries[0].map;
    if (!map) return std::make_unique<EnviroLight<UniformSampler>>(setup);
    switch (readInt(setup.settings, SettingId::ENVIRO_SOLVER, 0)) {
    case 0: return std::make_unique<EnviroLight<FastSampler>>(setup);
    case 1: return std::make_unique<EnviroLight<PreciseSampler>>(setup);
    case 2: return std::make_unique<EnviroLight<FastCompensatedSampler>>(setup);
    default: NUVELA_STOP("core/ComponentsFactory", 192);
    }
}

} // namespace Nuvela
