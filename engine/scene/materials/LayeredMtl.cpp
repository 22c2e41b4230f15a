/*
 * Blends the finished shading of a base material and its layers into one result. Construction
 * resolves the record's pointers and copies the base's common block, so code that reads those
 * fields directly sees the base's values. Shading first reads all masks to learn how much of each
 * material stays visible, then runs the integrator on the base and upwards through the layers,
 * folding each result into an accumulator. One working copy of the context serves all these runs,
 * so its per-material state has to be reset before each.
 */
#include "scene/materials/LayeredMtl.h"

#include "scene/MediumWalk.h"

#include <algorithm>
#include <cmath>

#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "base/Exception.h"
#include "scene/GeometryCore.h"
#include "scene/PathRecord.h"
#include "scene/ShadeContext.h"

namespace Nuvela {

// --- NoBsdf ---

void NoBsdf::setup(const BsdfShadingPoint& point, BsdfHitRecord& record) const {
    record.diffuse = WideRGB::BLACK;
    record.translucency = WideRGB::BLACK;
    record.reflect = WideRGB::BLACK;
    record.refract = WideRGB::BLACK;
}

void NoBsdf::evalBatch(const BsdfHitRecord& record, const Dir& outgoing, const Dir* directions, int count,
                       BsdfComponents* values, float* pdfs) const {
    for (int i = 0; i < count; ++i) {
        values[i] = BsdfComponents::BLACK;
        pdfs[i] = 0.0f;
    }
}

// --- LayeredMtl ---

namespace {

// Null and foreign objects both come out as null, so later code needs a single test for a missing
// material.
Abstract::Material* asMaterial(IMaterial* m) { return dynamic_cast<Abstract::Material*>(m); }

// Amount in [0, 1]; not-a-number counts as 0.
float clampAmount(float a) {
    // Needed because the comparisons in std::max and std::min are false for not-a-number and would
    // let it through.
    if (std::isnan(a)) return 0.0f;
    return std::min(std::max(a, 0.0f), 1.0f);
}

// The media of k for a hit on material m: c's ray walked from where it starts (its parent's
// surface, or for a camera ray without a parent the media around the camera), past the hit on m.
void setLayerMedia(ShadeContext& k, const ShadeContext& c, const Abstract::Material& m, EvalCache* cache) {
    const GeometryCore* core = k.geometry();
    const MediumEntry fallback = core ? core->defaultMedium() : MediumEntry::vacuum();
    // The camera's media are looked up only for a direct ray without a parent.
    const PathRecord* root = !c.parent && c.rayType == RAY_DIRECT && core ? core->rootMedia.forCamera() : nullptr;
    MediumWalk walk = MediumWalk::fromParent(c, root, fallback);
    // Without a primitive there is no surface to pass, so the walk stays where it started and the
    // near side takes the fallback medium.
    if (!k.hit.primitive) {
        k.pathRecord = walk.record();
        k.pathRecord.surfaceMedia[PathRecord::NEAR_SIDE] = fallback;
        return;
    }
    walk.pass(&m, k, fallback, cache);
    k.pathRecord = walk.record();
}

void blendAdd(ShadeResult& acc, const ShadeResult& layer, float a) {
    acc.shadow += layer.shadow * a;
    acc.indirect += layer.indirect * a;
    acc.direct += layer.direct * a;
}

void blendOver(ShadeResult& acc, const ShadeResult& layer, float a) {
    const float keep = 1.0f - a;
    acc.shadow = acc.shadow * keep + layer.shadow * a;
    // Emission alpha is summed rather than blended, so it is taken before the next line overwrites
    // acc.emission and put back afterwards.
    const float emissionSum = acc.emission.a + layer.emission.a;
    acc.emission = acc.emission * keep + layer.emission * a;
    acc.emission.a = emissionSum;
    for (int i = 0; i < BsdfComponents::COUNT; ++i) {
        acc.indirect[i] = acc.indirect[i] * keep + layer.indirect[i] * a;
        acc.direct[i] = acc.direct[i] * keep + layer.direct[i] * a;
    }
}

[[noreturn]] void stopForMode(std::int32_t mode) {
    int line;
    switch (mode) {
    case 2: line = 92; break;
    case 3: line = 101; break;
    case 4: line = 104; break;
    case 5: line = 98; break;
    case 6: line = 95; break;
    default: line = 110; break;
    }
    NUVELA_STOP("scene/materials/LayeredMtl", line);
}

} // namespace

LayeredMtl::LayeredMtl(const LayeredMtlData& r) {
    data_.base = r.base;
    // The clamp comes first because the loops here and in shade trust this count to stay within
    // the fixed arrays.
    data_.layerCount = std::min(std::max(r.layerCount, 0), static_cast<std::int32_t>(LayeredMtlData::MAX_LAYERS));
    for (int j = 0; j < LayeredMtlData::MAX_LAYERS; ++j) data_.layers[j] = MtlLayer();
    for (int j = 0; j < data_.layerCount; ++j) {
        data_.layers[j] = r.layers[j];
        layers_[j] = asMaterial(r.layers[j].material);
    }

    base_ = asMaterial(r.base);
    // These are copies, so changes made to the base's fields later do not reach this material.
    // Without a base the defaults of Material remain.
    if (base_) {
        alphaMode = base_->alphaMode;
        opacity = base_->opacity;
        id = base_->id;
        shadowCatcher = base_->shadowCatcher;
        castsShadows = base_->castsShadows;
        isPortal = base_->isPortal;
        isShadowOpaque = base_->isShadowOpaque;
        keepTransparentHits = base_->keepTransparentHits;
        hasMedium = base_->hasMedium;
        environmentOverride = base_->environmentOverride;
        mediumAttenuation = base_->mediumAttenuation;
        mediumEmission = base_->mediumEmission;
        ior = base_->ior;
        fresnelIor = base_->fresnelIor;
    }
    // Owned through the Material base class, whose destructor deletes it.
    bsdf = new NoBsdf();
}

std::int32_t LayeredMtl::getSubResourceCount() const { return 5 + 2 * data_.layerCount; }

Resource* LayeredMtl::getSubResource(std::int32_t index) const {
    if (index < 0) NUVELA_STOP("scene/materials/AbstractMaterial", 113);
    if (index == 0) return base_;
    if (index <= 4) return getBaseSubResource(index - 1);
    // From 5 on, even offsets are masks and odd ones materials: index 8 gives k = 3 and j = 1, the
    // material of the second layer.
    const std::int32_t k = index - 5;
    const std::int32_t j = k / 2;
    if (j >= data_.layerCount) return nullptr;
    if (k % 2 == 0) return data_.layers[j].amount.map;
    return layers_[j];
}

// Layer materials perturb their own normals inside shade, just before each is shaded.
void LayeredMtl::perturbNormal(ShadeContext& context) const {
    if (base_) base_->perturbNormal(context);
}

void LayeredMtl::prepare(Abstract::Settings& settings) {
    if (base_) base_->prepare(settings);
    // A material used in several places is prepared once for each use.
    for (int j = 0; j < data_.layerCount; ++j)
        if (layers_[j]) layers_[j]->prepare(settings);
}

void LayeredMtl::shade(ShadeContext& context, ShadeResult& result) const {
    const ShadingCore* core = context.services ? context.services->shadingCore : nullptr;
    if (core) shade(context, result, *core);
}

void LayeredMtl::shade(ShadeContext& c, ShadeResult& result, const ShadingCore& core) const {
    const int count = data_.layerCount;

    // Shares of the base and of each layer when every layer blends over the ones below.
    float amounts[LayeredMtlData::MAX_LAYERS];
    // These weights only scale the sample effort and decide what is skipped; the blending itself
    // uses amounts.
    float weights[LayeredMtlData::MAX_LAYERS];
    float baseWeight = 1.0f;
    EvalCache maskCache;
    maskCache.reset();
    for (int j = 0; j < count; ++j) {
        const float a = clampAmount(data_.layers[j].amount.readScalar(c, &maskCache));
        amounts[j] = a;
        weights[j] = a;
        // Each new layer dims everything beneath it. Amounts 0.5 and then 0.25 give weights 0.375
        // and 0.25 and a base weight of 0.375, which sum to 1.
        for (int i = 0; i < j; ++i) weights[i] *= 1.0f - a;
        baseWeight *= 1.0f - a;
    }

    ShadeResult acc;
    acc.clear();
    ShadeContext k(c);

    // A base fully covered by a layer of amount 1 costs nothing, and the accumulator stays black.
    if (baseWeight > 0.0f && base_) {
        k.sampleMultiplier = baseWeight * c.sampleMultiplier;
        k.hit.material = base_;
        // The record copied from c was not set up for the base's BSDF, so it must be built again.
        k.bsdfHit.bsdfReady = false;
        core.shade(k, acc);
    }

    // Taken from c, which the runs on k leave alone, so it is still the normal from before any
    // layer.
    const Dir entryNormal = c.hit.getNormal();
    EvalCache mediaCache;
    for (int j = 0; j < count; ++j) {
        if (!(weights[j] >= MIN_WEIGHT)) continue;
        const MtlLayer& layer = data_.layers[j];
        Abstract::Material* m = layers_[j];
        ShadeResult L;
        L.clear();
        if (m) {
            k.sampleMultiplier = weights[j] * c.sampleMultiplier;
            // k is reused, so light estimates left by the material shaded before must not carry
            // over.
            k.lightEstimates.count = 0;
            k.hit.material = m;

            if (c.rayType == RAY_OTHER) {
                k.hit.setNormal(entryNormal);
            } else {
                m->perturbNormal(k);
                if (const GeometryCore* geometry = k.geometry()) {
                    const Dir back = (-k.rayDirection).normalized();
                    // The view limit is applied first and the limit against the geometric normal
                    // second, so the latter has the final say.
                    Dir s = geometry->viewNormalLimit.apply(k.hit.getNormal(), back);
                    s = geometry->normalDeviationLimit.apply(s, k.hit.getGeometricNormal());
                    k.hit.setNormal(s);
                }
            }

            // The cache may hold values evaluated for the previous layer's material and normal.
            mediaCache.reset();
            setLayerMedia(k, c, *m, &mediaCache);

            k.bsdfHit.bsdfReady = false;
            core.shade(k, L);
        }

        // Uses amounts, not weights: the later layers still scale acc by their own 1 - a, so
        // weights would dim this layer twice. A layer without a material arrives here black, and
        // in MODE_OVER it darkens what lies below.
        switch (layer.mode) {
        case MODE_ADD: blendAdd(acc, L, amounts[j]); break;
        case MODE_OVER: blendOver(acc, L, amounts[j]); break;
        default: stopForMode(layer.mode);
        }
    }

    // Adds to the caller's result, keeping what it already held.
    result += acc;
}

template <>
IMaterial* LayeredMtlDataBase<IMaterial>::createMaterial() {
    // The constructor copies the record, so the host may discard it, but the materials and maps it
    // points to must outlive the new material.
    return new LayeredMtl(*this);
}

} // namespace Nuvela
