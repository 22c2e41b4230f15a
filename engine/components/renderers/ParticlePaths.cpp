/*
 * Carries a path from vertex to vertex. startCameraPath sets a first ray from the camera;
 * traceToSurface finds where a vertex's ray stops and follows the media on the way; hasBsdf tells
 * whether the hit can scatter; continueParticlePath picks a lobe, samples a bounce and pushes a
 * child vertex with its ray ready to trace. The vertices sit in one stack and link to their
 * parents by pointer, so growth goes through pushVertex, which may move them all. regionPixel and
 * addLightSplat turn a film position into a pixel and add light to it from several threads at
 * once.
 */
#include "components/renderers/ParticlePaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "components/frameBuffer/FrameBuffer.h"
#include "core/RenderSession.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/MediumTransition.h"
#include "scene/MediumWalk.h"
#include "scene/SurfaceWalk.h"
#include "scene/accel/AccStructure.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"

namespace Nuvela {

namespace {

// traceToSurface; media null: what the media do is not followed. Inlined into both callers, so
// that each is a loop of its own without the test.
NUVELA_FORCEINLINE bool traceThrough(const GeometryCore& geometry, ShadeContext& v, const MediumEntry& outermost,
                                     SegmentMedia* media, const PathRecord* root) {
    MediumWalk walk = MediumWalk::fromParent(v, root, outermost);
    // Where the piece not yet charged to a medium begins; stopsAt moves it up to each surface once
    // the piece before it is crossed.
    float d0 = v.tmin;
    if (media) *media = SegmentMedia{};
    // Adds what the medium the ray runs in does over the piece up to distance d.
    auto cross = [&](float d) __attribute__((always_inline)) {
        const MediumEntry& medium = walk.medium();
        if (!media || !medium.isActive()) return;
        WideRGB t, e;
        crossMedium(medium, d - d0, t, e);
        e.a = 0.0f;
        t.a = 0.0f;
        // Emission is attenuated by the media in front before this medium's own t joins the
        // product: with 0.5 in front, e = 0.4 and t = 0.5, emitted grows by 0.2 and the
        // transmittance falls to 0.25.
        media->emitted += e * media->transmittance;
        media->transmittance = media->transmittance * t;
    };
    // Completes the surface in v.hit and passes it, or stops there (true).
    auto stopsAt = [&]() __attribute__((always_inline)) {
        // Copied because the completed hit lands in v.hit, which the lines below read.
        HitRecord found = v.hit;
        geometry.completeRecordedHit(v, found, v.rayType);
        const Abstract::Material* m = v.hit.material;
        // The piece before the surface lies in the medium in force so far, so it is crossed before
        // walk.pass updates the medium.
        cross(v.hit.distance);
        d0 = v.hit.distance;
        walk.pass(m, v, outermost);
        const float t = mean3(v.hit.transmission);
        bool through = false;
        // Only the band between the two limits spends a draw: at t = 0.25 a draw of 0.2 passes and
        // one of 0.6 stops. Without a sampler u stays 1 and the ray stops.
        if (t >= 1e-5f) {
            if (t >= 0.9999f) through = true;
            else {
                float u = 1.0f;
                if (v.sampler) v.sampler->get1D(DIM_RANDOM, 1, &u);
                through = u <= t;
            }
        }
        if (through) return false;
        // The walk has already passed the stopping surface, so the record includes its transition.
        v.pathRecord = walk.record();
        return true;
    };
    const SurfaceWalk::FirstSurface first = SurfaceWalk::firstSurface(geometry, v);
    if (first.hit) {
        if (stopsAt()) return true;
        SurfaceWalk surfaces(geometry, v, first);
        while (surfaces.nextSurface())
            if (stopsAt()) return true;
        v.tmax = first.far;
        if (surfaces.end() == SurfaceWalk::End::CUT) {
            // Past the bound on surfaces: nothing from beyond them reaches the ray's start (the
            // cut is counted for the report).
            if (media) media->transmittance = WideRGB::BLACK;
            return false;
        }
    }
    // cross subtracts d0, so this last piece is enviroDistance long whether it starts at the last
    // surface or at v.tmin.
    cross(d0 + geometry.enviroDistance);
    return false;
}

} // namespace

bool traceToSurface(const GeometryCore& geometry, ShadeContext& v, const MediumEntry& outermost, SegmentMedia& media,
                    const PathRecord* root) {
    return traceThrough(geometry, v, outermost, &media, root);
}

// The media are still walked, since v.pathRecord depends on them; only their light and
// transmittance are skipped.
bool traceToSurface(const GeometryCore& geometry, ShadeContext& v, const PathRecord* root) {
    return traceThrough(geometry, v, geometry.defaultMedium(), nullptr, root);
}

// References to vertices taken before the call may dangle after it.
ShadeContext& pushVertex(Stack<ShadeContext>& vertices) {
    const int n = vertices.size();
    if (n == vertices.capacity()) {
        ShadeContext* before = vertices.data();
        vertices.reserve(n + 1);
        ShadeContext* after = vertices.data();
        // The offset from the old base is the parent's index, so before + 2 becomes after + 2.
        // Vertex 0 is left out because a path's first vertex has no parent.
        if (after != before)
            for (int i = 1; i < n; ++i) vertices[i].parent = after + (vertices[i].parent - before);
    }
    vertices.resize(n + 1);
    return vertices[n];
}

bool hasBsdf(const ShadeContext& v) {
    const Abstract::Material* m = v.hit.primitive ? v.hit.material : nullptr;
    // The marker is ruled out before m->bsdf is read.
    return m && m != HitRecord::blockingMarker() && m->bsdf && v.bsdfHit.bsdfReady;
}

void addLightSplat(FrameBuffer& frameBuffer, int x, int y, const Rgb& value) {
    if (!frameBuffer.hasLightSplat()) return;
    const Pixel size = frameBuffer.getSize();
    if (x < 0 || y < 0 || x >= size.x || y >= size.y) return;
    // Cells run along y first: in an image 4 wide and 3 high, pixel (2, 1) is cell 2 * 3 + 1 = 7.
    // The casts come before the product so that it is not computed in int.
    Rgb& cell = frameBuffer.lightSplat()[static_cast<std::size_t>(x) * static_cast<std::size_t>(size.y) + static_cast<std::size_t>(y)];
    // Relaxed order is enough for plain sums. The components are added one by one, so a concurrent
    // reader can see a pixel with only some of them updated.
    std::atomic_ref<float>(cell.r).fetch_add(value.r, std::memory_order_relaxed);
    std::atomic_ref<float>(cell.g).fetch_add(value.g, std::memory_order_relaxed);
    std::atomic_ref<float>(cell.b).fetch_add(value.b, std::memory_order_relaxed);
}

} // namespace Nuvela

#include "components/renderers/Renderer.h"

namespace Nuvela {

bool regionPixel(float fx, float fy, const RenderRegion& region, int& x, int& y) {
    constexpr float LIMIT = 1073741824.0f;
    // Negated so that NaN fails as well. The bound keeps the casts below within int; converting a
    // float beyond that range is undefined.
    if (!(fx > -LIMIT && fx < LIMIT && fy > -LIMIT && fy < LIMIT)) return false;
    // Floor, not truncation: a position in (-1, 0) lies off the film, not in column or row 0.
    x = static_cast<int>(std::floor(fx));
    y = static_cast<int>(std::floor(fy));
    // The ends are exclusive, so adjoining regions do not share a pixel. x and y are written even
    // when this test fails.
    return x >= region.x0 && x < region.x1 && y >= region.y0 && y < region.y1;
}

} // namespace Nuvela

namespace Nuvela {

namespace {

// The steps of continueParticlePath, inlined there: it runs once per path vertex.
[[gnu::always_inline]] inline bool chooseLobe(const BsdfHitRecord& h, Vector2 u, ParticleLobe& lobe) {
    lobe.albedo = rgbOnly(h.diffuse + h.translucency + h.reflect + h.refract);
    const float meanA = mean3(lobe.albedo);
    // A NaN or infinite albedo would make the share NaN and the path's weights NaN.
    if (!(meanA >= 2e-6f) || !std::isfinite(meanA)) return false;
    WideRGB specular = WideRGB::BLACK;
    if (h.reflectRoughness < SMOOTH_ROUGHNESS) specular += h.reflect;
    if (h.refractRoughness < SMOOTH_ROUGHNESS) specular += h.refract;
    lobe.share = mean3(specular) / meanA;
    lobe.specular = u.x < lobe.share;
    // Stretches the part of [0, 1) that made the choice back to full length so that u.x can be
    // used again: with share 0.25, 0.1 becomes 0.4 and 0.7 becomes 0.6. The divisor is not zero
    // for u.x in [0, 1): share exceeds u.x in the first case and is at most u.x in the second.
    u.x = lobe.specular ? u.x / lobe.share : (u.x - lobe.share) / (1.0f - lobe.share);
    u.x = std::min(u.x, BELOW_ONE);
    lobe.u = u;
    return true;
}

[[gnu::always_inline]] inline bool sampleBounce(const Abstract::Bsdf& bsdf, const BsdfHitRecord& h, const Dir& outgoing,
                                                const Dir& normal, const Dir& geometricNormal,
                                                Abstract::PixelSampler* sampler, RayType rayType, const ParticleLobe& lobe,
                                                ParticleBounce& bounce) {
    bounce.next = RAY_OTHER;
    if (lobe.specular) {
        WideRGB colour;
        if (bsdf.sampleSpecular(h, outgoing, &lobe.u.x, 1, &bounce.dir, &colour) < 1) return false;
        bounce.dir = bounce.dir.xyz0();
        // Makes up for the draws that went to the other part: a colour of 0.2 with share 0.25
        // weighs 0.8.
        bounce.weight = rgbOnly(colour) * (1.0f / lobe.share);
        bounce.pdf = 1.0f;
        if (rayType != RAY_OTHER) bounce.next = dot(normal, bounce.dir) < 0.0f ? RAY_REFRACT : RAY_REFLECT;
        return true;
    }
    BsdfComponents values;
    Dir sampled;
    bsdf.sampleBatch(h, outgoing, sampler, &lobe.u, 1, &sampled, &values, &bounce.pdf);
    const float side = sampled.w >= 0.0f ? 1.0f : -1.0f;
    bounce.dir = bsdf.correctGrazing(sampled, side, geometricNormal, normal).xyz0();
    // Negated, so a NaN pdf ends the path too, before continueParticlePath divides by it.
    if (!(bounce.pdf >= 1e-6f)) return false;
    // The drawn direction's cosine, as its value and density: the bent direction's would
    // over-weight a draw that grazed the shading plane.
    const float c = std::fabs(dot(normal, sampled.xyz0()));
    // A value of 0.3 with c = 0.5 and share 0.25 weighs 0.3 * 0.5 / 0.75 = 0.2.
    bounce.weight = rgbOnly(values.diffuse + values.translucency + values.reflect + values.refract) * (c / (1.0f - lobe.share));
    if (!(mean3(bounce.weight) > 0.0f) || !(c >= 1e-6f)) return false;
    // A draw of low density leaves next at RAY_OTHER, and a path that arrives as RAY_OTHER stays
    // so.
    if (rayType != RAY_OTHER && bounce.pdf > GLOSSY_PDF) bounce.next = dot(normal, bounce.dir) < 0.0f ? RAY_REFRACT : RAY_REFLECT;
    return true;
}

} // namespace

bool chooseParticleLobe(const BsdfHitRecord& h, Vector2 u, ParticleLobe& lobe) { return chooseLobe(h, u, lobe); }

bool sampleParticleBounce(const Abstract::Bsdf& bsdf, const BsdfHitRecord& h, const Dir& outgoing, const Dir& normal,
                          const Dir& geometricNormal, Abstract::PixelSampler* sampler, RayType rayType,
                          const ParticleLobe& lobe, ParticleBounce& bounce) {
    return sampleBounce(bsdf, h, outgoing, normal, geometricNormal, sampler, rayType, lobe, bounce);
}

bool continueParticlePath(Stack<ShadeContext>& vertices, int depth, int maxDepth, const Abstract::Bsdf& bsdf,
                          const Pos& H, const Dir& outgoing, const Dir& normal, WideRGB& throughput, float& arrivalPdf,
                          bool* specular) {
    ShadeContext& v = vertices.last();
    const BsdfHitRecord& h = v.bsdfHit;
    Vector2 draw(0.5f, 0.5f);
    if (v.sampler) v.sampler->get2D(particleBounceDimension(depth), 1, &draw);
    ParticleLobe lobe;
    if (!chooseLobe(h, draw, lobe)) return false;
    if (depth >= maxDepth - 1) return false;
    ParticleBounce bounce;
    if (!sampleBounce(bsdf, h, outgoing, normal, v.getGeometricNormal().xyz0(), v.sampler, v.rayType, lobe, bounce))
        return false;
    // Set before the roulette, so arrivalPdf and specular can change although the path ends there;
    // throughput changes only when it survives.
    arrivalPdf = lobe.specular ? SPECULAR_PDF : bounce.pdf;
    if (specular) *specular = lobe.specular;
    const WideRGB ratio = bounce.weight * (1.0f / bounce.pdf);
    // Albedo (0.4, 0.6, 0.1) and ratio (0.5, 0.25, 0.1) give q = 0.6. chooseLobe has ensured a
    // mean albedo of at least 2e-6, so q is above zero for the division below.
    const float q = std::min(1.0f, max3(WideRGB(_mm_max_ps(lobe.albedo.m, ratio.m))));
    float r = 0.0f;
    if (v.sampler) v.sampler->get1D(DIM_RANDOM, 1, &r);
    if (q < 1.0f && r >= q) return false;
    // Survivors carry the share of those ended: at q = 0.6 six paths in ten go on, each weighted
    // by 1 / 0.6, which keeps the average unchanged.
    throughput = throughput * ratio * (1.0f / q);

    // pushVertex may move the stack and leave v and h dangling, so the parent is found again by
    // index. H is read after the push too, so it must not refer into a stack that can reallocate.
    const int parentIndex = vertices.size() - 1;
    ShadeContext& child = pushVertex(vertices);
    ShadeContext& parent = vertices[parentIndex];
    child.spawnFrom(parent, bounce.next, parent.sampleMultiplier);
    child.setRay(H, bounce.dir, 0.0f, std::numeric_limits<float>::infinity());
    return true;
}

} // namespace Nuvela

namespace Nuvela {

bool startCameraPath(const RenderSession& session, ShadeContext& v, const Pixel& start, const Pixel& end, Vector2& film,
                     WideRGB& throughput) {
    v.time = 0.5f;
    v.rayType = RAY_DIRECT;
    v.pathSpread = 1000.0f;
    Vector2 u(0.5f, 0.5f), lens(0.5f, 0.5f);
    if (v.sampler) {
        v.sampler->get2D(DIM_JITTER, 1, &u);
        v.sampler->get2D(DIM_LENS, 1, &lens);
    }
    // For a region from 10 to 20 in x, a draw of 0.25 lands at 12.5.
    film = Vector2(static_cast<float>(start.x) + u.x * static_cast<float>(end.x - start.x),
                   static_cast<float>(start.y) + u.y * static_cast<float>(end.y - start.y));
    const Abstract::Camera* camera = session.camera;
    // Without a camera film and v's time are already set, but throughput and v's ray are
    // untouched.
    if (!camera) return false;
    RaySpan ray;
    // Must equal v.time above, so that the camera ray and the vertex belong to the same moment.
    const float time = 0.5f;
    camera->generateRays(&time, &film, &lens, 1, &throughput, &ray);
    v.setRay(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
    return true;
}

} // namespace Nuvela
