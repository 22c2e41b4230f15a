/*
 * Runs the path tracer on just the smooth reflect and refract lobes of a hit, by editing the hit
 * record and path flags in place and putting them back afterwards.
 */
#include "components/gi/SmoothLobes.h"

#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/gi/PathtracingGi.h"
#include "components/renderers/ParticlePaths.h"

namespace Nuvela {

bool hasSmoothLobe(const BsdfHitRecord& h) {
    return (anyPositive(h.reflect) && h.reflectRoughness <= SMOOTH_ROUGHNESS) ||
           (anyPositive(h.refract) && h.refractRoughness <= SMOOTH_ROUGHNESS);
}

void traceSmoothLobes(const ShadingCore& shading, ShadeContext& context, ShadeResult& result) {
    BsdfHitRecord& h = context.bsdfHit;
    if (!hasSmoothLobe(h)) return;
    const std::int32_t flags = context.pathFlags;
    const WideRGB diffuse = h.diffuse, translucency = h.translucency, reflect = h.reflect, refract = h.refract;
    context.pathFlags |= 1 << ShadeContext::PATH_TRACE_ONLY_BIT;
    // PathtracingGi::evaluate takes its lobe weights from this record, so black lobes ask for no
    // samples.
    h.diffuse = WideRGB::BLACK;
    h.translucency = WideRGB::BLACK;
    if (h.reflectRoughness > SMOOTH_ROUGHNESS) h.reflect = WideRGB::BLACK;
    if (h.refractRoughness > SMOOTH_ROUGHNESS) h.refract = WideRGB::BLACK;
    if (shading.pathtracing.ready()) shading.pathtracing.evaluate(context, result);
    // Restored even when the path tracer was not ready, so the caller finds its full record again.
    h.diffuse = diffuse;
    h.translucency = translucency;
    h.reflect = reflect;
    h.refract = refract;
    context.pathFlags = flags;
}

} // namespace Nuvela
