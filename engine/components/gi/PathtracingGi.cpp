/*
 * Estimates the light at a prepared hit by continuing the path from it. evaluate splits the BSDF
 * weights into perfectly specular lobes, followed by traceSpecular along at most two directions,
 * and the rest, for which traceDiffuse combines BSDF samples with light samples. Both send child
 * rays through ShadingCore::shadeHits and weight what comes back into the caller's ShadeResult.
 * init has to run first, because evaluate refuses to work without a shading core.
 */
#include "components/gi/PathtracingGi.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/directLighting/DirectLightingCore.h"
#include "base/BatchArray.h"
#include "settings/SettingIds.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/ShadeContext.h"
#include "scene/lights/Light.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {

// Samples handled per pass, which bounds the stack buffers. Larger counts are split, so 150
// samples run as 64, 64 and 22.
constexpr int BATCH = 64;
constexpr float INFINITE_DISTANCE = std::numeric_limits<float>::infinity();

// Lane-wise, so that the value stays in one register: a store to the alpha member alone
// followed by a full load would stall on store forwarding.
NUVELA_FORCEINLINE WideRGB rgb(const WideRGB& c) { return WideRGB(_mm_and_ps(c.m, Simd::mask3())); }

// The position with its fourth lane set to 1.
NUVELA_FORCEINLINE Pos pointOf(const Pos& p) { return Pos(Simd::withW(p.m, 1.0f)); }

NUVELA_FORCEINLINE WideRGB componentSum(const BsdfComponents& c) { return c.diffuse + c.translucency + c.reflect + c.refract; }

NUVELA_FORCEINLINE WideRGB maxRgb(const WideRGB& a, const WideRGB& b) { return WideRGB(_mm_max_ps(a.m, b.m)); }

NUVELA_FORCEINLINE bool allAtMostZero(const WideRGB& c) { return c.r <= 0.0f && c.g <= 0.0f && c.b <= 0.0f; }


// Ray kind of a sampled direction: diffuse + translucency 0, reflect 1, refract 2 by the
// largest summed value.
NUVELA_FORCEINLINE RayType kindOf(const BsdfComponents& f) {
    const float d = (f.diffuse + f.translucency).sum();
    const float e = f.reflect.sum();
    const float r = f.refract.sum();
    // Ties favour diffuse first and then reflect, so an all-black value counts as RAY_OTHER.
    if (d >= e && d >= r) return RAY_OTHER;
    return e >= r ? RAY_REFLECT : RAY_REFRACT;
}

// The hit a diffuse continuation leaves, its frame and its BSDF and light sample counts with
// their weights in the power heuristic.
struct DiffuseHit {
    ShadeContext& parent;
    const Abstract::Bsdf& bsdf;
    const BsdfHitRecord& h;
    Dir outgoing, normal, geometric;
    Pos origin;
    int depth, nB, nL;
    float nBweight, nLweight;
};

// The batch buffers of a diffuse continuation, shared by its BSDF and its light samples.
struct DiffuseBatch {
    BatchArray<Vector2, BATCH> random;
    BatchArray<Dir, BATCH> directions;
    BatchArray<BsdfComponents, BATCH> values;
    BatchArray<Pos, BATCH> samplePos;
    BatchArray<WideRGB, BATCH> radiance;
    float pdfs[BATCH];
    float distances[BATCH];
    std::uint8_t flags[BATCH];
};

// count pairs of the sampler's dimension, the centre without a sampler.
NUVELA_FORCEINLINE void drawPairs(ShadeContext& parent, int dimension, int count, Vector2* random) {
    if (parent.sampler) parent.sampler->get2D(dimension, count, random);
    else
        for (int i = 0; i < count; ++i) random[i] = Vector2(0.5f, 0.5f);
}

// The BSDF-sampled continuations: their indirect light into result (one sample: Russian
// roulette), the direct light they find on emitters into bsdfDirect, weighted against light
// sampling.
NUVELA_FORCEINLINE void traceBsdfSamples(const PathtracingGi& gi, const ShadingCore& shading, const DiffuseHit& at,
                                         const WideRGB& weights, float base, DiffuseBatch& batch, ShadeContext& child,
                                         ShadeResult& result, BsdfComponents& bsdfDirect) {
    ShadeContext& parent = at.parent;
    const Abstract::Bsdf& bsdf = at.bsdf;
    const int nB = at.nB;
    const bool roulette = nB == 1;
    Vector2* const random = batch.random.data();
    Dir* const directions = batch.directions.data();
    BsdfComponents* const values = batch.values.data();
    float* const pdfs = batch.pdfs;

    for (int done = 0; done < nB;) {
        const int count = std::min(nB - done, BATCH);
        done += count;
        drawPairs(parent, bsdfDimension(at.depth), count, random);
        bsdf.sampleBatch(at.h, at.outgoing, parent.sampler, random, count, directions, values, pdfs);
        for (int i = 0; i < count; ++i) {
            const float p = pdfs[i];
            // The negated test drops a NaN density as well as the tiny ones that would blow up the
            // divisions by p. A dropped sample still counts in nB, as one that brought nothing.
            if (!(p >= 1e-7f)) continue;
            const float side = directions[i].w >= 0.0f ? 1.0f : -1.0f;
            // The weight is the drawn direction's (its value, density and cosine): the bent
            // direction only chooses where the light comes from. The bent direction's cosine
            // would over-weight a drawn direction that grazed the shading plane (f ~ 1 / cos
            // there), bright pixels where a shading normal leans far from the geometric one.
            BsdfComponents value = values[i] * std::fabs(dot(directions[i].xyz0(), at.normal));
            const Dir t = bsdf.correctGrazing(directions[i], side, at.geometric, at.normal).xyz0();
            const WideRGB sum = rgb(componentSum(value));

            float w = 1.0f;
            bool continues = true;
            if (roulette) {
                // The survival chance L follows the larger of the lobe weights and this sample's
                // own value over density, capped at 1. With L = 0.25 a quarter of the paths
                // continue, each weighted by 4, so the expected light is unchanged.
                const WideRGB ratio = maxRgb(weights, sum * (1.0f / p));
                const float L = std::min(parent.sampleMultiplier * static_cast<float>(gi.samples) * ratio.maxComponent(), 1.0f);
                float u = 0.5f;
                if (parent.sampler) parent.sampler->get1D(DIM_RANDOM, 1, &u);
                continues = L > u;
                if (continues) w = 1.0f / L;
            }

            // Descendants of a RAY_OTHER path stay RAY_OTHER; on other paths the strongest lobe
            // names the ray.
            const RayType type = parent.rayType == RAY_OTHER ? RAY_OTHER : kindOf(value);
            child.spawnFrom(parent, type, base * w);
            // A path that loses the roulette is still traced, because the emission it meets can
            // count as direct light below. Only its indirect part is given up.
            if (!continues) child.pathFlags |= 1 << PathtracingGi::NO_SHADING_BIT;
            child.pathSpread = p;
            child.setRay(at.origin, t, 0.0f, INFINITE_DISTANCE);
            ShadeResult r;
            r.clear();
            shading.shadeHits(child, r);

            if (continues) {
                WideRGB J = rgb(componentSum(r.indirect) + componentSum(r.direct));
                const float mean = J.average();
                // Scales all channels alike, so the hue survives the limit: with a limit of 2, a
                // mean of 8 is multiplied by 0.25. This comes before the division by the density,
                // so it bounds the returned light and not the final contribution.
                if (gi.maxSampleIntensity <= mean) J = J * (gi.maxSampleIntensity / mean);
                // Undoes the roulette, averages over the samples and divides by the density in one
                // factor. nB is included here because result is not rescaled after the loop,
                // unlike bsdfDirect.
                const float scale = w / (static_cast<float>(nB) * p);
                for (int c = 0; c < BsdfComponents::COUNT; ++c) result.indirect[c] += J * value[c] * scale;
                if (child.rayType == RAY_REFRACT) result.shadow.a += sum.average() * r.shadow.a * scale;
            }
            if (gi.bsdfHitLighting) {
                // The alpha of the emission carries the density with which light sampling would
                // have picked this direction.
                const float q = r.emission.a;
                const float bp = at.nBweight * p;
                const float lq = at.nLweight * q;
                // Power heuristic already divided by p. If light sampling is off, nLweight is 0
                // and W becomes plain 1 / p. The roulette weight w is left out, since emission is
                // gathered whether or not the path continues.
                const float W = bp * bp / ((lq * lq + bp * bp) * p);
                if (W > 0.0f && std::isfinite(W)) {
                    const WideRGB E = rgb(r.emission) * W;
                    for (int c = 0; c < BsdfComponents::COUNT; ++c) bsdfDirect[c] += E * value[c];
                }
            }
        }
    }
    // A factor of exactly 1 (one sample) changes nothing.
    if (nB > 1) bsdfDirect *= 1.0f / static_cast<float>(nB);
}

// The light samples: the direct light they bring, weighted against BSDF sampling, into
// lightDirect; their occluded part into result's shadow, their unoccluded light into unblocked.
NUVELA_FORCEINLINE void sampleLightsAt(const DirectLightingCore& lighting, const GeometryCore* geometry,
                                       const DiffuseHit& at, DiffuseBatch& batch, ShadeResult& result,
                                       BsdfComponents& lightDirect, WideRGB& unblocked) {
    ShadeContext& parent = at.parent;
    const int nL = at.nL;
    const Dir normal = at.normal;
    const Pos origin = at.origin;
    Vector2* const random = batch.random.data();
    Dir* const directions = batch.directions.data();
    BsdfComponents* const values = batch.values.data();
    Pos* const samplePos = batch.samplePos.data();
    WideRGB* const radiance = batch.radiance.data();
    float* const pdfs = batch.pdfs;
    float* const distances = batch.distances;
    std::uint8_t* const flags = batch.flags;

    // The solver writes its samples through these pointers straight into the batch buffers, which
    // each pass overwrites.
    LightSampleBatch samples;
    samples.time = parent.time;
    samples.position = origin;
    samples.normal = normal;
    samples.node = parent.getNode();
    samples.random = random;
    samples.samplePos = samplePos;
    samples.radiance = radiance;
    samples.flags = flags;
    for (int done = 0; done < nL;) {
        const int count = std::min(nL - done, BATCH);
        done += count;
        drawPairs(parent, lightDimension(at.depth), count, random);
        lighting.solver->sampleBatch(samples, count, parent.lightEstimates);
        for (int i = 0; i < count; ++i) {
            const Dir v = samplePos[i] - origin;
            const float d = v.length();
            distances[i] = d;
            // A light sample lying exactly on the hit has no direction. The normal stands in so
            // that evalBatch gets a valid vector, and the distance test below discards the sample.
            directions[i] = d > 0.0f ? (v / d).xyz0() : normal;
        }
        at.bsdf.evalBatch(at.h, at.outgoing, directions, count, values, pdfs);
        for (int i = 0; i < count; ++i) {
            float q = radiance[i].a;
            if (!(q > 0.0f) || !(distances[i] > 0.0f)) continue;
            const float cosine = std::fabs(dot(normal, directions[i]));
            // The cosine is folded into the light here, so neither C nor the weighted sum below
            // may apply it again.
            const WideRGB Li = rgb(radiance[i]) * cosine;
            BsdfComponents value = values[i];
            // Lobes the light must not affect are removed before the sum and before kindOf, so
            // they influence neither the brightness test nor the kind of the shadow ray.
            if (flags[i] & NoReflect) value.reflect = WideRGB::BLACK;
            if (flags[i] & NoRefract) value.refract = WideRGB::BLACK;
            const WideRGB sum = rgb(componentSum(value)) * Li;
            // Drops samples too dim to matter before paying for the transmission ray.
            if ((sum * (1.0f / (static_cast<float>(nL) * q))).average() <= 1e-6f) continue;
            // Starts as full transmission, so without geometry the light counts as unoccluded.
            WideRGB F = WideRGB::WHITE;
            float portalPdf = 0.0f;
            if (geometry) geometry->traceTransmission(F, parent, directions[i], kindOf(value), distances[i], portalPdf,
                                                      &parent.pathRecord);
            // The density of these samples depends on portalPdf, which is known only after the
            // transmission trace. It therefore replaces q here, ahead of the divisions by q below,
            // and has to be tested for zero again.
            if ((flags[i] & PortalMix) && lighting.environment)
                q = lighting.environment->pdfRay(samples, -directions[i], q, portalPdf);
            if (!(q > 0.0f)) continue;
            F = rgb(F);
            const WideRGB C = sum * (1.0f / (static_cast<float>(nL) * q));
            // Counted before occlusion and without the heuristic weight, so that it forms the full
            // reference for the shadow ratio in traceDiffuse.
            unblocked += C;
            if (!allAtMostZero(F)) {
                const float lq = at.nLweight * q;
                const float bp = at.nBweight * pdfs[i];
                // Counterpart of the weight in traceBsdfSamples. With nB = 2, p = 0.5 and nL = 4,
                // q = 0.5 for the same direction, bp is 1 and lq is 2: light sampling gets 4/5 and
                // BSDF sampling 1/5. The shares must add up to 1, so change both formulas
                // together.
                const float W = lq * lq / ((bp * bp + lq * lq) * q);
                const WideRGB scale = F * Li * W;
                for (int c = 0; c < BsdfComponents::COUNT; ++c) lightDirect[c] += value[c] * scale;
            }
            // Rounding just below 1 is not treated as a shadow.
            if (F.r < 0.999999f || F.g < 0.999999f || F.b < 0.999999f)
                result.shadow += rgb((WideRGB::WHITE - F) * C);
        }
    }
    if (nL > 1) lightDirect *= 1.0f / static_cast<float>(nL);
}

} // namespace

void PathtracingGi::init(const ShadingSetup& setup, int directMode, const ShadingCore& shading) {
    const Abstract::Settings& s = *setup.settings;
    shading_ = &shading;
    geometry_ = setup.geometry;
    lighting_ = setup.directLighting;
    samples = s.get(SettingId::PATHTRACING_SAMPLES).getInt();
    lightSamplesMult = s.get(SettingId::LIGHTS_AREA_SAMPLES_MULT).getFloat();
    // Kept at 1 or more because traceDiffuse divides by it.
    maxDepth = std::max(1, s.get(SettingId::RAYCASTER_MAX_DEPTH).getInt());
    const float limit = s.get(SettingId::MAX_PT_SAMPLE_INTENSITY).getFloat();
    maxSampleIntensity = std::numeric_limits<float>::max();
    // A smaller setting means no limit, leaving the float maximum in place.
    if (limit >= 1e-6f) {
        // Converts the limit to the scale of the unexposed light: a limit of 10 with gain 1 and
        // exposure 2 becomes 5. The floors prevent a division by zero.
        const float scale = std::max(setup.mappingGain, 1e-6f) * std::max(setup.exposure, 1e-6f);
        maxSampleIntensity = limit / scale;
    }
    bsdfHitLighting = directMode != 0;
    lightSampling = directMode != 1;
}

bool PathtracingGi::evaluate(ShadeContext& ctx, ShadeResult& result) const {
    const Abstract::Material* m = ctx.hit.primitive ? ctx.hit.material : nullptr;
    // A miss, a blocking marker or a hit whose BSDF record was not prepared adds nothing; the code
    // below relies on the material and its bsdf being present.
    if (!shading_ || !m || m == HitRecord::blockingMarker() || !m->bsdf || !ctx.bsdfHit.bsdfReady) return false;
    const BsdfHitRecord& h = ctx.bsdfHit;
    WideRGB specular = WideRGB::BLACK;
    WideRGB rest = h.diffuse + h.translucency;
    // A lobe goes to exactly one side, so its light is not counted twice. Below this roughness it
    // is handled by sampleSpecular and not by density-weighted sampling.
    if (h.reflectRoughness < 1e-6f) specular += h.reflect;
    else rest += h.reflect;
    if (h.refractRoughness < 1e-6f) specular += h.refract;
    else rest += h.refract;
    specular = rgb(specular);
    rest = rgb(rest);

    // One child context serves all continuations of this hit, and spawnFrom is called on it before
    // each ray.
    ShadeContext child;
    if (specular.maxComponent() * ctx.sampleMultiplier > 1e-5f) traceSpecular(specular, ctx, child, result);
    if (rest.maxComponent() * ctx.sampleMultiplier > 1e-5f) traceDiffuse(rest, ctx, child, result);
    return true;
}

void PathtracingGi::traceSpecular(const WideRGB& weights, ShadeContext& parent, ShadeContext& child,
                                  ShadeResult& result) const {
    const Abstract::Bsdf& bsdf = *parent.hit.material->bsdf;
    // f is the wanted number of samples. With samples = 16, a multiplier of 1 and a weight of 0.5,
    // remap gives 0.6 and f is 9.6, yet n stops at 2.
    const float f = remap(weights.maxComponent()) * static_cast<float>(samples) * parent.sampleMultiplier;
    const int g = static_cast<int>(f);
    const int n = std::min(g + 1, 2);
    float u[2] = {0.5f, 0.5f};
    if (parent.sampler) parent.sampler->get1D(bsdfDimension(parent.depth), n, u);
    bool continues = true;
    float h = 1.0f;
    if (g == 0) {
        // With less than one sample wanted, u[0] decides the roulette and is then stretched back
        // to the unit range for choosing the direction. For f = 0.4, a draw of 0.2 continues with
        // h = 2.5 and becomes 0.5; a draw of 0.7 stops and also becomes 0.5.
        if (u[0] < f) {
            h = 1.0f / f;
            u[0] = u[0] / f;
        } else {
            continues = false;
            u[0] = (u[0] - f) / (1.0f - f);
        }
        // Rounding in the division could reach 1, which is outside the half-open range.
        u[0] = std::min(u[0], 0.9999999f);
    }

    Dir directions[2];
    WideRGB gains[2];
    const Dir outgoing = -parent.rayDirection.xyz0();
    const int count = bsdf.sampleSpecular(parent.bsdfHit, outgoing, u, n == 1 ? 1 : 2, directions, gains);
    const Dir normal = parent.hit.getNormal().xyz0();
    const Pos origin = pointOf(parent.hit.getPosition());
    for (int i = 0; i < count; ++i) {
        const Dir t = directions[i].xyz0();
        const WideRGB G = rgb(gains[i]);
        const bool reflection = dot(t, normal) > 0.0f;
        const RayType type = parent.rayType == RAY_OTHER ? RAY_OTHER : (reflection ? RAY_REFLECT : RAY_REFRACT);
        // The gain is held between 0.2 and 1, so a dark lobe does not starve the child of samples
        // and a gain above 1 does not raise its budget.
        const float multiplier = std::clamp(G.maxComponent(), 0.2f, 1.0f) * parent.sampleMultiplier * h;
        child.spawnFrom(parent, type, multiplier);
        if (!continues) child.pathFlags |= 1 << NO_SHADING_BIT;
        child.pathSpread = 1000.0f;
        child.setRay(origin, t, 0.0f, INFINITE_DISTANCE);
        ShadeResult r;
        r.clear();
        shading_->shadeHits(child, r);

        const int component = reflection ? 2 : 3;
        // Emission is added in full, without h, because it is collected on both roulette outcomes.
        // No light sampling competes for these directions, so no heuristic weight applies either.
        result.direct[component] += rgb(r.emission) * G;
        if (continues) {
            const WideRGB J = componentSum(r.indirect) + componentSum(r.direct);
            result.indirect[component] += rgb(J) * G * h;
            if (child.rayType == RAY_REFRACT) result.shadow.a += G.average() * r.shadow.a * h;
        }
    }
}

void PathtracingGi::traceDiffuse(const WideRGB& weights, ShadeContext& parent, ShadeContext& child,
                                 ShadeResult& result) const {
    const Abstract::Material& material = *parent.hit.material;
    const BsdfHitRecord& h = parent.bsdfHit;
    // Glossy lobes count in proportion to their roughness, so nearly smooth ones ask for fewer
    // samples.
    const float e = (h.diffuse + h.translucency + h.reflect * h.reflectRoughness + h.refract * h.refractRoughness).average();
    const float importance = material.shadowCatcher ? 1.0f : remap(e);
    const float f = parent.sampleMultiplier * static_cast<float>(samples) * importance;
    // Both counts are at least 1. With f = 9.6 and lightSamplesMult = 1, nB is 10 and nL is 9.
    const int nB = static_cast<int>(f) + 1;
    const int nL = std::max(1, static_cast<int>(f * lightSamplesMult));
    const int k = parent.depth;
    // The budget is shared among the BSDF samples and fades beyond depth 10: at depth 15 with
    // maxDepth 25 the factor is 1 - 5 / 25 = 0.8.
    const float base = weights.average() * parent.sampleMultiplier *
                       (1.0f - static_cast<float>(std::max(k - 10, 0)) / static_cast<float>(maxDepth)) /
                       static_cast<float>(nB);

    const DirectLightingCore* lighting = lighting_;
    const bool sampleLights = lightSampling && lighting && lighting->solver && lighting->lights.size() > 0;
    // A strategy that is switched off gets heuristic weight 0, which hands its whole share to the
    // other one. The sample counts themselves stay at 1 or more.
    const DiffuseHit at{parent,
                        *material.bsdf,
                        h,
                        -parent.rayDirection.xyz0(),
                        parent.hit.getNormal().xyz0(),
                        parent.hit.getGeometricNormal().xyz0(),
                        pointOf(parent.hit.getPosition()),
                        k,
                        nB,
                        nL,
                        bsdfHitLighting ? static_cast<float>(nB) : 0.0f,
                        sampleLights ? static_cast<float>(nL) : 0.0f};
    DiffuseBatch batch;

    BsdfComponents bsdfDirect = BsdfComponents::BLACK;
    traceBsdfSamples(*this, *shading_, at, weights, base, batch, child, result, bsdfDirect);
    // Kept apart from bsdfDirect because each sum is averaged over its own sample count.
    BsdfComponents lightDirect = BsdfComponents::BLACK;
    WideRGB unblocked = WideRGB::BLACK;
    if (sampleLights) sampleLightsAt(*lighting, geometry_, at, batch, result, lightDirect, unblocked);
    for (int c = 0; c < BsdfComponents::COUNT; ++c) result.direct[c] += bsdfDirect[c] + lightDirect[c];

    // Alpha becomes the unblocked fraction of the sampled light, replacing what the traces added:
    // a shadow mean of 0.3 against 1.2 unblocked gives 0.75. Without any light the floor avoids
    // dividing by zero.
    if (material.shadowCatcher)
        result.shadow.a = 1.0f - WideRGB(result.shadow.r, result.shadow.g, result.shadow.b, 0.0f).average() /
                                     std::max(unblocked.average(), 1e-6f);
}

} // namespace Nuvela
