/*
 * Turns sampler draws into the first ray of a light path. startLightParticle collects the draws
 * and hands them to emitParticle, which picks a light through chooseEmissionEntry, lets it emit
 * and weights the particle by the sample's densities; the starting media and the vertex's ray then
 * follow from that particle. One draw both picks the light and, rescaled, helps place the point on
 * it. settingInRange stands apart and clamps integer settings to their registered limits.
 */
#include "components/renderers/ParticleEmission.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/Settings.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/ParticleTracer.h"
#include "core/RenderSession.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/ShadeContext.h"
#include "scene/lights/Light.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela {

int settingInRange(const Abstract::Settings& settings, int id) {
    int value = settings.get(id).getInt();
    if (const PropertyDescriptor* d = PropertyDescriptor::get(id)) {
        // Each limit applies only if it is registered as an integer; the upper one comes last and
        // wins if the two cross.
        if (d->minimum.getType() == PropertyValue::TYPE_INT) value = std::max(value, d->minimum.getInt());
        if (d->maximum.getType() == PropertyValue::TYPE_INT) value = std::min(value, d->maximum.getInt());
    }
    return value;
}

bool finite3(const Dir& d) { return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z); }

int chooseEmissionEntry(const DirectLightingCore& lighting, float x, float& rescaled) {
    const Stack<EmissionEntry>& table = lighting.emission;
    const int n = table.size();
    if (n == 0) return -1;
    // With cumulative weights 1, 4, 8 and x = 0.3125 the target is 2.5: entry 1 is chosen and r =
    // (2.5 - 1) / 3 = 0.5. A zero-weight entry repeats the sum before it, so the search passes
    // over it.
    const float target = x * table[n - 1].cumulative;
    // First entry whose cumulative weight is greater than target.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (table[mid].cumulative > target) hi = mid;
        else lo = mid + 1;
    }
    const int chosen = std::min(lo, n - 1);
    const float before = chosen > 0 ? table[chosen - 1].cumulative : 0.0f;
    const float width = table[chosen].cumulative - before;
    float r = width > 0.0f ? (target - before) / width : 0.0f;
    // The negated test also turns a NaN into 0.
    if (!(r >= 0.0f)) r = 0.0f;
    rescaled = std::min(r, BELOW_ONE);
    return chosen;
}

namespace {

bool emitParticle(const DirectLightingCore& lighting, float time, Vector2 pointDraw, Vector2 directionDraw,
                  EmittedParticle& out) {
    EmissionSample sample;
    const EmissionEntry* chosen = emitFromChosenLight(lighting, time, pointDraw, directionDraw, sample);
    if (!chosen) return false;
    const EmissionEntry& entry = *chosen;
    out.light = entry.light;
    out.position = sample.position;
    out.position.w = 1.0f;
    out.direction = sample.direction.xyz0();
    out.power = sample.radiance;
    out.power.a = 0.0f;
    out.normal = sample.normal.xyz0();
    out.normalFinite = finite3(sample.normal);
    out.pointPdf = sample.pdfDirect * entry.probability;
    out.directionPdf = sample.pdfEmit;
    const float c = out.normalFinite ? dot(out.direction, out.normal) : 1.0f;
    const float denominator = out.pointPdf * out.directionPdf;
    // A zero or non-finite density product gives a black throughput, yet the particle still counts
    // as emitted.
    out.throughput = denominator > 0.0f && std::isfinite(denominator) ? out.power * (c / denominator) : WideRGB::BLACK;
    out.throughput.a = 0.0f;
    return true;
}

} // namespace

bool startLightParticle(const RenderSession& session, ShadeContext& v, ParticleStartDraws draws, EmittedParticle& particle,
                        const PathRecord*& root) {
    Vector2 pointDraw(0.5f, 0.5f), directionDraw(0.5f, 0.5f);
    if (Abstract::PixelSampler* sampler = v.sampler) {
        // The time comes first because the light emits at v.time.
        if (draws.time) sampler->get1D(DIM_TIME, 1, &v.time);
        if (draws.directionFirst) sampler->get2D(DIM_EMIT_DIRECTION, 1, &directionDraw);
        sampler->get2D(DIM_EMIT_POINT, 1, &pointDraw);
        if (!draws.directionFirst) sampler->get2D(DIM_EMIT_DIRECTION, 1, &directionDraw);
    }
    if (!emitParticle(session.directLighting, v.time, pointDraw, directionDraw, particle)) return false;
    // Reached only with a light chosen; otherwise root and v's ray keep their values, though the
    // draws are spent.
    root = session.geometry.rootMedia.forLight(particle.light->emissionIndex);
    v.setRay(particle.position, particle.direction, 0.0f, std::numeric_limits<float>::infinity());
    return true;
}

} // namespace Nuvela
