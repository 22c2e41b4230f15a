// One pixel sample of the VCM engine: the two subpaths, their vertex quantities, the strategies
// of the mode and their weights.
#include <algorithm>
#include <cmath>
#include <limits>

#include "components/directLighting/DirectLightingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ParticleEmission.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/VcmThreadState.h"
#include "colors/ColorSpaces.h"
#include "math/Constants.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/SceneInstance.h"
#include "scene/Scene.h"
#include "scene/cameras/Camera.h"
#include "scene/lights/Light.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float PI_F = 3.14159265f;
// Half angle of the sun's disc at size multiplier 1.
constexpr float SUN_HALF_ANGLE = 0.0044505894f;
// Sizes the arrays that addMerges keeps on the stack, so a large merge result is evaluated in
// slices of at most 64 directions.
constexpr int EVAL_BATCH = 64;

WideRGB componentSum(const BsdfComponents& c) { return rgbOnly(c.diffuse + c.translucency + c.reflect + c.refract); }
WideRGB maxRgb(const WideRGB& a, const WideRGB& b) { return WideRGB(_mm_max_ps(a.m, b.m)); }

Dir position3(const float p[3]) { return Dir(p[0], p[1], p[2]); }

Pos hitPosition(const VcmVertex& v) {
    Pos p = v.ctx.hit.getPosition();
    p.w = 1.0f;
    return p;
}
Dir normalOf(const VcmVertex& v) { return v.ctx.getNormal().xyz0(); }
Dir directionOf(const VcmVertex& v) { return v.ctx.rayDirection.xyz0(); }

// Resets a subpath to its first vertex for a new sample (the stack may have been emptied by
// the previous sample): every fixed field is set again.
VcmVertex& restart(Stack<VcmVertex>& stack, RenderSession& session, int threadIndex, Abstract::PixelSampler* sampler,
                   float time, bool light) {
    stack.resize(1);
    VcmVertex& v = stack[0];
    ShadeContext& c = v.ctx;
    c.session = &session;
    c.services = &session.services;
    c.threadIndex = threadIndex;
    c.hit.primitive = nullptr;
    c.hit.material = nullptr;
    c.depth = 0;
    c.parent = nullptr;
    c.sampler = sampler;
    c.time = time;
    c.pathFlags = light ? (1 << ShadeContext::PARTICLE_PATH_BIT) : 0;
    c.rayType = light ? RAY_OTHER : RAY_DIRECT;
    c.sampleMultiplier = 1.0f;
    c.pathSpread = 1000.0f;
    c.bsdfHit.bsdfReady = false;
    c.pathRecord.mediumCount = 0;
    c.lightEstimates.count = 0;
    return v;
}

// Appends a vertex; a reallocation re-links the parents of the shade contexts.
VcmVertex& pushVcm(Stack<VcmVertex>& stack) {
    const int n = stack.size();
    // The parent links are raw pointers into this storage, so growing it leaves them dangling
    // until they are set again. A VcmVertex reference taken before the call can dangle in the same
    // way, so a caller has to fetch it again by index, as extend does.
    if (n == stack.capacity()) {
        stack.reserve(n + 1);
        for (int i = 1; i < n; ++i) stack[i].ctx.parent = &stack[i - 1].ctx;
    }
    stack.resize(n + 1);
    return stack[n];
}

// These values mean that the path ends here: a zero forwardPdf cuts the throughput loops and makes
// computeVertexQuantities yield zeros for the following vertex, while a nonSpecularFraction of 1
// keeps divisions by it neutral. The shade context is left alone, so extend can clear a vertex
// whose ray is already set.
void clearQuantities(VcmVertex& v) {
    v.albedo = WideRGB::BLACK;
    v.sampleWeight = WideRGB::BLACK;
    v.whiteFactor = WideRGB::BLACK;
    v.forwardPdf = 0.0f;
    v.cosNextOverDist2 = 0.0f;
    v.cosPrevOverDist2 = 0.0f;
    v.nonSpecularFraction = 1.0f;
    v.kind = VcmVertex::NON_SPECULAR;
    v.dVCM = v.dVM = v.dVC = v.dVCNext = 0.0f;
    v.eta = 0.0f;
    v.hasHit = false;
    v.throughput = WideRGB::BLACK;
    v.mediumTransmittance = WideRGB::WHITE;
    v.mediumEmitted = WideRGB::BLACK;
}

// The stored index is checked against the table before use. A light that next-event estimation
// cannot choose gets 0, which makes pA zero in addSeenEmission, so the MIS formulas there give
// that light the full weight 1.
float choiceProbability(const DirectLightingCore& lighting, const Abstract::Light* light) {
    const int i = light->emissionIndex;
    if (i < 0 || i >= lighting.emission.size() || lighting.emission[i].light != light) return 0.0f;
    return lighting.emission[i].probability;
}

} // namespace

std::unique_ptr<VcmRenderer::ThreadState> VcmRenderer::newThreadState(int threadIndex, Abstract::PixelSampler* sampler) {
    auto state = std::make_unique<ThreadState>();
    state->threadIndex = threadIndex;
    state->sampler = sampler;
    for (Stack<VcmVertex>* stack : {&state->camera, &state->light}) {
        const int depth = stack == &state->camera ? cameraMaxDepth_ : lightMaxDepth_;
        stack->reallocate(depth + 2);
        // Slot 0 must exist from the start, because estimateSample writes the time into camera[0]
        // before the camera stack is restarted. extend does not pop the last remaining vertex;
        // only the light stack can become empty, and restart brings its first slot back.
        stack->resize(1);
        VcmVertex& v = (*stack)[0];
        clearQuantities(v);
        v.ctx.session = &session;
        v.ctx.startPath(&session.services, sampler, 0.5f, threadIndex, RAY_DIRECT);
    }
    state->local.reallocate(PARTICLE_RESULTS_BATCH + 64);
    state->results.reallocate(MERGE_RESULTS);
    return state;
}

// Grows a subpath from its prepared first ray. Each turn traces the segment into the last vertex,
// chooses a lobe, samples a bounce, plays Russian roulette and pushes a child with the new ray. T
// is a local throughput used to stop black paths; the throughput that enters the image is rebuilt
// later from sampleWeight and forwardPdf.
void VcmRenderer::VcmHandler::extend(const Tracer& tracer, const VcmRenderer& engine, Stack<VcmVertex>& stack,
                                     WideRGB T, const PathRecord* root) {
    const GeometryCore& geometry = engine.session.geometry;
    float arrivalPdf = SPECULAR_PDF;
    for (;;) {
        VcmVertex& v = stack.last();
        clearQuantities(v);
        const int d = v.ctx.depth;
        // The last vertex has a ray but has not been traced yet, so it is removed again. A single
        // vertex stays, since callers read the first one without testing for an empty stack.
        if (T.r == 0.0f && T.g == 0.0f && T.b == 0.0f) {
            if (stack.size() > 1) stack.pop();
            return;
        }
        v.ctx.pathSpread = arrivalPdf;
        SegmentMedia media;
        const bool hit = traceToSurface(geometry, v.ctx, engine.outermost_, media, root);
        v.mediumTransmittance = rgbOnly(media.transmittance);
        v.mediumEmitted = rgbOnly(media.emitted);
        // A vertex that missed stays on the stack with hasHit false, and its media values are
        // already stored. The camera loop needs it to collect the environment, the sun and the
        // light of the media along the ray.
        if (!hit) return;
        T = T * v.mediumTransmittance;
        v.hasHit = true;
        v.ctx.prepareBsdf();
        // A surface without a BSDF ends the path. Marking it specular keeps it out of connections
        // and merges, while hasHit stays true so that emission seen there still counts.
        if (!hasBsdf(v.ctx)) {
            v.kind = VcmVertex::SPECULAR;
            return;
        }
        const BsdfHitRecord& h = v.ctx.bsdfHit;
        Vector2 draw;
        v.ctx.sampler->get2D(particleBounceDimension(d), 1, &draw);
        ParticleLobe lobe;
        const bool alive = chooseParticleLobe(h, draw, lobe);
        v.albedo = lobe.albedo;
        if (!alive) {
            v.kind = VcmVertex::SPECULAR;
            return;
        }
        v.kind = lobe.specular ? VcmVertex::SPECULAR : VcmVertex::NON_SPECULAR;
        // The last permitted vertex keeps its lobe and kind, so it can still be connected, but it
        // gets no bounce and its forwardPdf stays 0.
        if (d >= tracer.maxDepth - 1) return;

        const Abstract::Bsdf& bsdf = *v.ctx.hit.material->bsdf;
        const Dir outgoing = -directionOf(v);
        const Dir normal = normalOf(v);
        ParticleBounce bounce;
        if (!sampleParticleBounce(bsdf, h, outgoing, normal, v.ctx.getGeometricNormal().xyz0(), v.ctx.sampler, v.ctx.rayType, lobe,
                                  bounce))
            return;
        const WideRGB& A = lobe.albedo;
        const bool isSpecular = lobe.specular;
        const WideRGB& weight = bounce.weight;
        const float p = bounce.pdf;
        const Dir& dir = bounce.dir;
        const RayType next = bounce.next;
        const WideRGB ratio = weight * (1.0f / p);
        // The survival probability is the largest channel of the albedo and of weight over pdf,
        // capped at 1. With weight 0.3, pdf 0.5 and albedo 0.4 the ratio is 0.6, so q is 0.6 and
        // forwardPdf becomes 0.3; dividing the weight by it gives 1, which makes up for the paths
        // that were stopped. rrFactor repeats this rule and must change together with it.
        const float q = std::min(1.0f, max3(maxRgb(A, ratio)));
        float r;
        v.ctx.sampler->get1D(DIM_RANDOM, 1, &r);
        if (q < 1.0f && r >= q) return;
        if (d >= tracer.minDepth) {
            v.sampleWeight = weight;
            v.sampleWeight.a = p;
            v.forwardPdf = p * q;
        }
        T = T * ratio * (1.0f / q);
        arrivalPdf = isSpecular ? SPECULAR_PDF : p;

        const Pos H = hitPosition(v);
        const int parentIndex = stack.size() - 1;
        VcmVertex& child = pushVcm(stack);
        // The push may have moved the vertices, so v is not used from here on and the parent is
        // fetched by index. The hit position was copied before the push for the same reason.
        ShadeContext& parent = stack[parentIndex].ctx;
        child.ctx.spawnFrom(parent, next, parent.sampleMultiplier);
        child.ctx.setRay(H, dir, 0.0f, INF);
    }
}

// Gives the expected number of light paths per merge disc, N * pi * r * r, which the weights use
// as the density of merging. With 1000 paths and a radius of 0.01 it is about 0.314. It is 0
// without a hit or without light paths, which removes merging from the weights.
float VcmRenderer::etaAt(const VcmVertex& v) const {
    if (!(lightPathsPerIteration_ > 0.0f) || !v.hasHit) return 0.0f;
    const Dir n = normalOf(v);
    const float r = session.camera->getPixelWorldSize(v.ctx.time, hitPosition(v), &n, 3.0f) * radiusFactor_;
    return lightPathsPerIteration_ * PI_F * r * r;
}

void VcmRenderer::evalAt(const VcmVertex& v, const Dir& viewer, const Dir* directions, int count, BsdfComponents* values,
                         float* pdfs, bool mirror) const {
    const Abstract::Bsdf& bsdf = *v.ctx.hit.material->bsdf;
    if (!mirror) {
        bsdf.evalBatch(v.ctx.bsdfHit, viewer, directions, count, values, pdfs);
        return;
    }
    // Works on a copy, because the vertex's own record is shared with the other strategies.
    // Negating the third column of the frame and the geometric normal puts a viewer from below the
    // surface on its upper side.
    BsdfHitRecord far = v.ctx.bsdfHit;
    for (int i = 0; i < 3; ++i) far.shadingFrame.rows[i][2] = -far.shadingFrame.rows[i][2];
    far.geometricNormal = -far.geometricNormal;
    bsdf.evalBatch(far, viewer, directions, count, values, pdfs);
}

// Recomputes the survival probability that extend would have used had it sampled direction w at
// this vertex. The sign of w does not matter because the cosine is absolute, and the floor on p
// avoids a division by zero.
float VcmRenderer::rrFactor(const VcmVertex& v, const Dir& w, const WideRGB& F, float p) const {
    const WideRGB ratio = F * (std::fabs(dot(normalOf(v), w)) / std::max(p, 1e-6f) / v.nonSpecularFraction);
    return std::min(1.0f, max3(maxRgb(v.albedo, ratio)));
}

// Density with which a path arriving from the other side would continue back along v's incoming
// ray, roulette included. towardOther points away from v to the neighbour on that other side. A
// specular vertex returns its forwardPdf, so that forward and reverse density cancel in
// computeVertexQuantities; a miss or a missing BSDF returns 0.
float VcmRenderer::reverseDensity(const VcmVertex& v, const Dir& towardOther) const {
    if (v.kind == VcmVertex::SPECULAR) return v.forwardPdf;
    if (!v.hasHit || !hasBsdf(v.ctx)) return 0.0f;
    const Dir back = -directionOf(v);
    BsdfComponents value;
    float p = 0.0f;
    evalAt(v, towardOther, &back, 1, &value, &p, dot(towardOther, normalOf(v)) < 0.0f);
    if (!(p > 0.0f)) return 0.0f;
    return p * rrFactor(v, directionOf(v), componentSum(value), p);
}

// Builds the running sums that let weight judge a whole path from its end vertices alone. Each
// vertex reads the finished values of the one before it, so the order must ascend, and eta must be
// set on the vertices beforehand. dVC serves strategies of this iteration; dVCNext is the same sum
// with eta scaled by etaScaleNext.
void VcmRenderer::computeVertexQuantities(Stack<VcmVertex>& stack, float dVCM0, float dVC0, float etaScaleNext) const {
    if (stack.empty()) return;
    stack[0].dVCM = dVCM0;
    stack[0].dVC = dVC0;
    stack[0].dVCNext = dVC0;
    stack[0].dVM = 0.0f;
    for (int k = 0; k < stack.size(); ++k) {
        VcmVertex& v = stack[k];
        if (v.hasHit) {
            v.whiteFactor = WideRGB::WHITE;
            const BsdfHitRecord& h = v.ctx.bsdfHit;
            WideRGB nonSpecular = rgbOnly(h.diffuse + h.translucency);
            if (h.reflectRoughness >= 1e-6f) nonSpecular += rgbOnly(h.reflect);
            if (h.refractRoughness >= 1e-6f) nonSpecular += rgbOnly(h.refract);
            const float all = mean3(v.albedo);
            // Share of the albedo that belongs to lobes rough enough to connect: a non-specular
            // mean of 0.3 in an albedo mean of 0.9 gives 0.333. Connections and merges take place
            // only where a non-specular lobe was chosen, so their contributions divide by this
            // share. The floor below keeps that division finite.
            v.nonSpecularFraction = all > 0.0f ? mean3(nonSpecular) / all : 1.0f;
            if (!(v.nonSpecularFraction > 0.0f)) v.nonSpecularFraction = 1e-6f;
        }
        if (k == 0) continue;
        VcmVertex& prev = stack[k - 1];
        const Dir D = directionOf(v);
        const float t = v.ctx.hit.distance;
        // A miss has no surface and no usable distance, so its terms stay in solid angle: t2 and h
        // are both 1.
        const float t2 = v.hasHit ? t * t : 1.0f;
        const float g = std::fabs(dot(normalOf(prev), D)) / t2;
        const float h = v.hasHit ? std::fabs(dot(normalOf(v), D)) / t2 : 1.0f;
        v.cosPrevOverDist2 = g;
        prev.cosNextOverDist2 = h;
        const float R = reverseDensity(prev, D);
        // Area density of arriving at v from prev. Take forwardPdf 0.5, distance 2 and cosines 0.8
        // at v and 0.4 at prev: h is 0.2, g is 0.1 and e is 0.1, so dVCM is 10 and g / e is 1.
        // With prev.eta 0, prev.dVCM 4, prev.dVC 2 and R 0.5, dVC becomes 4 + 1 = 5.
        const float e = h * prev.forwardPdf;
        if (!(e > 0.0f)) {
            v.dVCM = v.dVC = v.dVM = v.dVCNext = 0.0f;
            continue;
        }
        // Nothing can be connected or merged at a specular vertex, so it adds no term of its own:
        // dVCM is 0 and the older sums are only carried on.
        if (prev.kind == VcmVertex::SPECULAR) {
            v.dVCM = 0.0f;
            v.dVM = g / e * prev.dVM * R;
            v.dVC = g / e * prev.dVC * R;
            v.dVCNext = g / e * prev.dVCNext * R;
        } else {
            v.dVCM = 1.0f / e;
            v.dVC = (prev.eta + prev.dVCM + R * prev.dVC) * g / e;
            v.dVCNext = (prev.eta * etaScaleNext + prev.dVCM + R * prev.dVCNext) * g / e;
            v.dVM = (1.0f + R * prev.dVM) * g / e;
        }
    }
}

// Samples a particle from a light, traces its subpath and prepares the vertices for connecting,
// splatting and merging. On failure the stack is left empty; estimateSample ignores the result and
// relies on that, since its loops then find no light vertices.
bool VcmRenderer::traceLightSubpath(ThreadState& s, float time) {
    Stack<VcmVertex>& light = s.light;
    VcmVertex& first = restart(light, session, s.threadIndex, s.sampler, time, true);
    clearQuantities(first);
    EmittedParticle particle;
    const PathRecord* root = nullptr;
    if (!startLightParticle(session, first.ctx, {.time = false, .directionFirst = true}, particle, root) ||
        !(particle.pointPdf > 0.0f) || !(particle.directionPdf > 0.0f)) {
        light.resize(0);
        return false;
    }
    s.lightNormal = particle.normal;
    s.lightNormalFinite = particle.normalFinite;
    s.lightPower = particle.power;
    s.lightPointPdf = particle.pointPdf;
    s.lightDirectionPdf = particle.directionPdf;
    VcmHandler::extend(lightTracer_, *this, light, WideRGB::WHITE, root);

    const VcmVertex& last = light.last();
    // The end vertex is dropped if it missed the scene or reflects almost nothing, because it
    // could not contribute to a connection or a merge.
    if (!last.hasHit || max3(last.albedo) < 1e-6f) light.pop();
    if (light.empty()) return false;

    // eta has to be in place before computeVertexQuantities runs, since the recursion reads it
    // from the previous vertex.
    for (VcmVertex& v : light) v.eta = etaAt(v);
    const VcmVertex& v0 = light[0];
    const float t0 = v0.ctx.hit.distance;
    const Dir D0 = directionOf(v0);
    const float cosHit = std::fabs(dot(normalOf(v0), D0));
    float E, C, B;
    // E is the area density of the first hit given its start point, C the starting dVC and B the
    // emission cosine. With distance 2, cosHit 0.5, directionPdf 0.4, cosLight 0.8 and pointPdf 2,
    // E is 0.05, C is 0.2 / 0.1 = 2 and dVCM starts at 20. Without a finite normal the distance
    // and the light's cosine drop out.
    if (particle.normalFinite) {
        const float cosLight = std::fabs(dot(particle.normal, D0));
        E = cosHit / (t0 * t0) * particle.directionPdf;
        C = (cosLight / (t0 * t0)) / (E * particle.pointPdf);
        B = cosLight;
    } else {
        E = cosHit * particle.directionPdf;
        C = 1.0f / (E * particle.pointPdf);
        B = 1.0f;
    }
    computeVertexQuantities(light, 1.0f / E, C, etaScaleNext_);

    WideRGB T = particle.power * (B / (particle.pointPdf * particle.directionPdf));
    T.a = 0.0f;
    const bool collect = merging();
    for (VcmVertex& v : light) {
        T = T * v.mediumTransmittance;
        // The stored throughput includes the media up to v but not the BSDF at v, because
        // connections, splats and merges evaluate that for their own outgoing direction.
        v.throughput = T;
        if (collect) {
            LightVertex r;
            const Pos P = hitPosition(v);
            const Dir D = directionOf(v);
            const Dir N = normalOf(v);
            for (int c = 0; c < 3; ++c) {
                r.throughput[c] = T.m[c];
                r.direction[c] = D.m[c];
                r.position[c] = P.m[c];
                r.normal[c] = N.m[c];
            }
            r.dVCM = v.dVCM;
            // Takes the sum with the scaled eta, because this record is merged with camera paths
            // of a later iteration, while v.dVC serves connections within the present sample.
            r.dVC = v.dVCNext;
            r.dVM = v.dVM;
            r.distance = v.ctx.hit.distance;
            s.local.push(r);
        }
        if (v.forwardPdf > 0.0f) T = rgbOnly(T * v.sampleWeight * (1.0f / v.forwardPdf));
        else T = WideRGB::BLACK;
    }
    return true;
}

// Generates the camera ray for the pixel, traces its subpath and returns the importance divided by
// the density, which starts the throughput in estimateSample. The time must already be in
// camera[0], where it is read before the restart.
WideRGB VcmRenderer::traceCameraSubpath(ThreadState& s, int x, int y, Vector2& film) {
    Stack<VcmVertex>& camera = s.camera;
    const float time = camera[0].ctx.time;
    Vector2 jitter(0.5f, 0.5f);
    if (doAa) s.sampler->get2D(DIM_JITTER, 1, &jitter);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Keeps the sample inside its pixel: for x = 7 a jitter of 0.9999 would give 7.9999 and is
    // held at 7.999.
    film = Vector2(std::min(fx + jitter.x, fx + 0.999f), std::min(fy + jitter.y, fy + 0.999f));
    VcmVertex& first = restart(camera, session, s.threadIndex, s.sampler, time, false);
    clearQuantities(first);
    Vector2 lens;
    s.sampler->get2D(DIM_LENS, 1, &lens);
    WideRGB rayWeight;
    RaySpan ray;
    const Abstract::Camera& cam = *session.camera;
    cam.generateRays(&time, &film, &lens, 1, &rayWeight, &ray);
    first.ctx.setRay(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
    CameraEndPoint end;
    Vector2 where;
    Pos ahead = ray.origin + ray.direction.xyz0();
    ahead.w = 1.0f;
    const WideRGB W = cam.evalImportance(time, ahead, lens, end, where);
    // The camera's density without its colour multiplier, so that exposure scales the camera
    // paths as it scales the splats.
    const float multiplier = mean3(cam.colorMultiplier);
    const float pCam = multiplier > 0.0f ? W.a / multiplier : W.a;
    if (!(pCam > 0.0f) || !std::isfinite(pCam)) {
        // The negative tmax tells estimateSample to skip emission for this vertex. The vertex
        // itself stays on the stack, so the loop still runs once and can splat the light subpath.
        camera[0].ctx.tmax = -1.0f; // nothing is traced
        camera[0].kind = VcmVertex::SPECULAR;
        return WideRGB::BLACK;
    }
    if (cameraMaxDepth_ > 0 && mode_ != VcmMode::LightTracing) VcmHandler::extend(cameraTracer_, *this, camera, WideRGB::WHITE, session.geometry.rootMedia.forCamera());
    if (camera[0].hasHit) {
        for (VcmVertex& v : camera) v.eta = etaAt(v);
        const float t0 = camera[0].ctx.hit.distance;
        const float cosine = -dot(directionOf(camera[0]), normalOf(camera[0]));
        // The starting dVCM is the inverse of the area density with which the camera reaches the
        // first hit. Without a first hit these sums are not needed, because emission at index 0
        // has weight 1.
        computeVertexQuantities(camera, cameraDistanceFalloff(perspective_, t0) / (cosine * pCam), 0.0f, 1.0f);
    }
    return W * (1.0f / pCam);
}

// Weight of one strategy: kind 0 is emission seen by the camera path, 1 is next-event estimation
// and 2 is a connection, where a null a stands for a splat to the camera. In the full MIS formulas
// the 1 stands for the strategy itself and the other terms are densities of rival strategies
// relative to it. Callers pass c and d as densities that already include the geometry terms.
float VcmRenderer::weight(const VcmVertex* a, int aIndex, int kind, const VcmVertex* b, int bIndex, float c, float d,
                          float pA, const Dir& w) const {
    if (mode_ == VcmMode::PtMis) {
        // Balance heuristic between hitting the light and sampling it. With dVCM 4 the path's own
        // density is 0.25; against pA 0.5 the weight is 1 / (4 * 0.5 + 1) = 0.333.
        if (kind == 0) return 1.0f / (a->dVCM * pA + 1.0f);
        if (kind == 1) return 1.0f / (d / pA + 1.0f);
        return 1.0f;
    }
    if (mode_ == VcmMode::LightTracing) return 1.0f;
    if (!doMis_) {
        const int ai = a ? aIndex : -1;
        const int bi = kind == 2 ? bIndex : (kind == 1 ? -1 : -2);
        // The sum is the number of vertices of the full path, both end points included. Seen
        // emission gives ai + 2, next-event estimation ai + 3, a connection ai + bi + 4 and a
        // splat bi + 3; next-event estimation at ai = 1 thus has weight 1/4.
        return 1.0f / static_cast<float>(ai + bi + 4);
    }
    if (a && kind == 0) return 1.0f / ((a->dVC * d + a->dVCM) * pA + 1.0f);
    float cameraPart = 1.0f;
    // The camera vertex adds the strategies that would place the joint nearer to the camera. A
    // splat has no such vertex, so its part stays 1.
    if (a) cameraPart = (reverseDensity(*a, -w) * a->dVC + a->eta + a->dVCM) * c + 1.0f;
    if (kind == 1) return 1.0f / (cameraPart + d / pA);
    return 1.0f / (cameraPart + (b->eta + b->dVCM + reverseDensity(*b, w) * b->dVC) * d);
}

// Estimates one pixel sample: the light subpath is traced first, then the camera subpath, and the
// loop walks along the camera vertices while T carries their throughput. Light found by the
// strategies gathers in L, whereas splats go straight to the frame buffer, usually on other
// pixels.
WideRGB VcmRenderer::estimateSample(int x, int y, ThreadState& s) {
    float time;
    s.sampler->get1D(DIM_TIME, 1, &time);
    s.camera[0].ctx.time = time;
    traceLightSubpath(s, time);
    // Until merge data exists the sample only serves to store light vertices, so it ends here with
    // NaN in place of a radiance and the pixel centre as film position.
    if (waitingForMergeData_.load(std::memory_order_relaxed)) {
        const float d = static_cast<float>(x) + 0.5f, e = static_cast<float>(y) + 0.5f;
        s.film = Vector2(d, e);
        return WideRGB(std::numeric_limits<float>::quiet_NaN());
    }
    WideRGB T = traceCameraSubpath(s, x, y, s.film);
    WideRGB L = WideRGB::BLACK;
    const bool emission = mode_ == VcmMode::PtMis || mode_ == VcmMode::Bdpt || mode_ == VcmMode::Vcm;
    const bool nee = emission;
    const bool merge = merging() && !tree_.entries.empty() && lightPathsPerIteration_ > 0.0f;
    const bool connect = mode_ == VcmMode::Ppm || mode_ == VcmMode::Bdpt || mode_ == VcmMode::Vcm;
    const bool splat = splatting() && frameBuffer_ && frameBuffer_->hasLightSplat();
    const Stack<VcmVertex>& camera = s.camera;

    for (int ai = 0; ai < camera.size(); ++ai) {
        const VcmVertex& a = camera[ai];
        const bool traced = a.ctx.tmax >= 0.0f;
        const Dir Da = directionOf(a);
        // The media along the ray to a: their light is found by this strategy alone.
        if (emission && traced) L += T * a.mediumEmitted;
        // T must take the transmittance after the media's own light is added and before the
        // surface is handled: mediumEmitted is weighted by the throughput at the start of the
        // segment.
        T = T * a.mediumTransmittance;
        if (emission && traced) addSeenEmission(a, ai, Da, T, L);

        const bool shadeable = a.hasHit && a.kind == VcmVertex::NON_SPECULAR && anyPositive(a.albedo) && hasBsdf(a.ctx);
        const CameraVertex v{a, ai, Da, shadeable ? hitPosition(a) : Pos(), shadeable ? normalOf(a) : Dir()};
        if (nee && shadeable && !session.directLighting.emission.empty()) addNextEvent(v, T, L);
        if (merge && shadeable) {
            addMerges(v, T, s, L);
            // Ppm gathers at the first camera vertex that can be shaded and stops there. When
            // merge is false, this mode goes on to the connections below.
            if (mode_ == VcmMode::Ppm) return L;
        }
        // Splats do not depend on the camera vertex, so they run in the first turn alone, once per
        // light vertex, even if the camera ray hit nothing.
        if ((connect && shadeable) || (splat && ai == 0)) {
            for (int bi = 0; bi < s.light.size(); ++bi) {
                const VcmVertex& b = s.light[bi];
                if (b.kind != VcmVertex::NON_SPECULAR || !b.hasHit || !hasBsdf(b.ctx)) continue;
                if (connect && shadeable) addConnection(v, T, b, bi, L);
                if (splat && ai == 0) splatLightVertex(b, bi);
            }
        }

        if (a.forwardPdf > 0.0f) T = rgbOnly(T * a.sampleWeight * (1.0f / a.forwardPdf));
        else break;
    }
    return L;
}

// Emission that the camera path sees at a (or beyond it, in the environment or the sun).
void VcmRenderer::addSeenEmission(const VcmVertex& a, int ai, const Dir& Da, const WideRGB& T, WideRGB& L) const {
    const DirectLightingCore& lighting = session.directLighting;
    const Abstract::Light* lightSeen = nullptr;
    Pos point;
    if (a.hasHit) {
        lightSeen = DirectLightingCore::hitLight(a.ctx);
        point = hitPosition(a);
        // An emitter no light samples: only this strategy finds it.
        if (!lightSeen) L += T * rgbOnly(DirectLightingCore::unsampledEmission(a.ctx));
    } else if (mode_ != VcmMode::LightTracing) {
        lightSeen = lighting.environment;
        if (lighting.sun && session.scene) {
            const Sun& sun = session.scene->sun;
            // The sun replaces the environment when the ray lies within its disc. At size
            // multiplier 1 the cosine must exceed about 0.9999901.
            if (dot(Da, sun.direction.xyz0()) > std::cos(SUN_HALF_ANGLE * sun.sizeMultiplier)) lightSeen = lighting.sun;
        }
        point = a.ctx.rayOrigin + Da * 100.0f;
        point.w = 1.0f;
    }
    if (!lightSeen) return;
    WideRGB Le;
    float pA = 0.0f, pW = 0.0f;
    lightSeen->evalEmission(Le, a.ctx.time, Ray{point, -Da}, pA, pW);
    // The chance of choosing the light is part of the density, exactly as in addNextEvent; both
    // sides must use the same product for their weights to add up.
    pA *= choiceProbability(lighting, lightSeen);
    if (anyPositive(rgbOnly(Le))) {
        // A light seen directly by the first camera ray cannot be found by the other strategies,
        // which need at least one surface hit in between, so it counts in full.
        const float w = ai == 0 ? 1.0f : weight(&a, ai, 0, nullptr, -2, 0.0f, pW, pA, Da);
        L += T * rgbOnly(Le) * w;
    }
}

// Next-event estimation: one emitter sample connected to the camera vertex.
void VcmRenderer::addNextEvent(const CameraVertex& v, const WideRGB& T, WideRGB& L) const {
    const DirectLightingCore& lighting = session.directLighting;
    const VcmVertex& a = v.vertex;
    Vector2 u;
    a.ctx.sampler->get2D(lightDimension(v.index), 1, &u);
    EmissionSample sample;
    const EmissionEntry* chosen = emitFromChosenLight(lighting, a.ctx.time, u, Vector2(0.5f, 0.5f), sample);
    if (!chosen) return;
    const EmissionEntry& entry = *chosen;
    const bool enviro = entry.light->isEnviro();
    Pos point = sample.position;
    point.w = 1.0f;
    Dir NQ = sample.normal.xyz0();
    bool finiteNormal = finite3(sample.normal);
    WideRGB Le;
    float pA = 0.0f, pW = 0.0f;
    if (enviro) {
        const Dir travel = sample.direction.xyz0();
        // An environment sample has no position, so the start is put two scene diagonals back
        // against the travel direction. The shadow ray then spans the scene, and no inverse square
        // of the distance is applied.
        point = v.position - travel * (2.0f * session.geometry.sceneDiagonal);
        point.w = 1.0f;
        finiteNormal = false;
        entry.light->evalEmission(Le, a.ctx.time, Ray{point, travel}, pA, pW);
    } else {
        entry.light->evalEmission(Le, a.ctx.time, Ray{point, (v.position - point).xyz0().normalized()}, pA, pW);
    }
    pA *= entry.probability;
    if (!(pA > 0.0f && pW > 0.0f)) return;
    const Dir toLight = (point - v.position).xyz0();
    const float dist = toLight.length();
    if (!(dist > 0.0f)) return;
    const Dir omega = toLight * (1.0f / dist);
    const float V = finiteNormal ? std::fabs(dot(NQ, omega)) / (dist * dist) : 1.0f;
    BsdfComponents value;
    float p = 0.0f;
    evalAt(a, -v.direction, &omega, 1, &value, &p, false);
    const WideRGB F = componentSum(value);
    const float J = rrFactor(a, omega, F, p);
    const float cosA = std::fabs(dot(v.normal, omega));
    // pA is positive here and divides unraised: an area density falls below 1e-6 on any light
    // of more than a million square units (a 10 m panel in centimetres).
    WideRGB contribution = F * (1.0f / a.nonSpecularFraction) * T * rgbOnly(Le) * (cosA / pA);
    float c = pW * cosA;
    if (!enviro) {
        // The cosine is signed: a vertex behind the emitter gets a negative contribution, which
        // the test below discards before a shadow ray is spent on it.
        contribution = contribution * (-dot(NQ, omega) / (dist * dist));
        c /= dist * dist;
    }
    if (!anyPositive(contribution)) return;
    WideRGB tau;
    float portal;
    session.geometry.traceTransmission(tau, a.ctx, omega, RAY_OTHER, dist, portal, &a.ctx.pathRecord);
    const WideRGB lit = contribution * rgbOnly(tau);
    // V * J * p is the area density with which the camera path would have hit this point itself.
    // With V 0.2, J 0.5, p 1 and pA 0.4 the rival term is 0.25, so PtMis weights the sample 0.8.
    if (anyPositive(lit)) L += lit * weight(&a, v.index, 1, nullptr, -1, c, V * J * p, pA, -omega);
}

// Vertex merging against the previous iteration's light vertices.
void VcmRenderer::addMerges(const CameraVertex& v, const WideRGB& T, ThreadState& s, WideRGB& L) const {
    const VcmVertex& a = v.vertex;
    // The radius must follow the same formula as etaAt, or the weights would assume another disc
    // than the one searched.
    const float r = session.camera->getPixelWorldSize(a.ctx.time, v.position, &v.normal, 3.0f) * radiusFactor_;
    // Every light vertex within the radius: the estimate divides by the whole disc's area, so a
    // capped answer (the nearest k) loses light wherever the vertices are dense.
    int found = 0;
    if (r > 0.0f && mergeLimit > 0) {
        // query writes through a raw pointer, so the room for mergeLimit results has to exist
        // before the call.
        s.results.resize(mergeLimit);
        found = tree_.query(v.position, r, s.results.data(), mergeLimit);
    } else if (r > 0.0f) {
        found = tree_.queryAll(v.position, r, s.results);
    }
    // Inverse of the expected light paths in the disc, about 3.18 for 1000 paths and radius 0.01.
    // A zero radius makes it infinite, but then found is 0 and the value is not used.
    const float norm = 1.0f / (lightPathsPerIteration_ * PI_F * r * r);
    Dir directions[EVAL_BATCH];
    BsdfComponents values[EVAL_BATCH];
    float pdfs[EVAL_BATCH];
    for (int start = 0; start < found; start += EVAL_BATCH) {
        const int count = std::min(EVAL_BATCH, found - start);
        // Stored directions point along the light's travel toward the surface, while the BSDF
        // expects them leaving it.
        for (int i = 0; i < count; ++i) directions[i] = -position3(mergeVertices_[s.results[start + i].index].direction);
        evalAt(a, -v.direction, directions, count, values, pdfs, false);
        for (int i = 0; i < count; ++i) {
            const LightVertex& R = mergeVertices_[s.results[start + i].index];
            const WideRGB u = componentSum(values[i]) * (1.0f / a.nonSpecularFraction);
            if (!(mean3(u) > 1e-6f)) continue;
            const WideRGB TR(R.throughput[0], R.throughput[1], R.throughput[2], 0.0f);
            float w = 1.0f;
            if (mode_ != VcmMode::Ppm) {
                const float pR = pdfs[i];
                const WideRGB V = u * std::fabs(dot(v.normal, directions[i]));
                // Same survival rule as rrFactor, written out because u is already divided by the
                // non-specular share. A zero pdf gives 1, and its product with pR then vanishes.
                const float J = pR > 0.0f ? std::min(1.0f, max3(maxRgb(a.albedo, V * (1.0f / pR)))) : 1.0f;
                const float Ra = reverseDensity(a, directions[i]);
                // Every other strategy relative to this merge: with connections, the
                // connection terms over this vertex's merge density.
                if (mode_ == VcmMode::Vcm)
                    w = a.eta > 0.0f ? 1.0f / ((a.dVCM + Ra * a.dVC + R.dVCM + J * pR * R.dVC) / a.eta + 1.0f) : 0.0f;
                else
                    w = 1.0f / (Ra * a.dVM + 1.0f + J * pR * R.dVM);
            }
            // No cosine appears here: light vertices land on the surface in proportion to it, so
            // their density per disc area already contains it.
            L += u * T * TR * (norm * w);
        }
    }
}

// The connection of the camera vertex with light vertex b of the same sample.
void VcmRenderer::addConnection(const CameraVertex& v, const WideRGB& T, const VcmVertex& b, int bi, WideRGB& L) const {
    const VcmVertex& a = v.vertex;
    const Pos Pb = hitPosition(b);
    const Dir Nb = normalOf(b);
    const Dir Db = directionOf(b);
    const Dir between = (Pb - v.position).xyz0();
    const float dist = between.length();
    if (!(dist > 0.0f)) return;
    const Dir omega = between * (1.0f / dist);
    const float d2 = dist * dist;
    // S and O turn solid angle densities into area densities at b and at a. With distance 2 and
    // cosines 0.8 at b and 0.5 at a, S is 0.2 and O is 0.125, while the geometry term of the
    // contribution is 0.8 * 0.5 / 4 = 0.1.
    const float S = finite3(Nb) ? std::fabs(dot(Nb, omega)) / d2 : 1.0f;
    const float O = finite3(v.normal) ? std::fabs(dot(v.normal, omega)) / d2 : 1.0f;
    BsdfComponents va, vb;
    float pa = 0.0f, pb = 0.0f;
    evalAt(a, -v.direction, &omega, 1, &va, &pa, false);
    const Dir back = -omega;
    evalAt(b, -Db, &back, 1, &vb, &pb, false);
    const WideRGB Fa = componentSum(va), Fb = componentSum(vb);
    const float Ja = rrFactor(a, omega, Fa, pa);
    const float Jb = rrFactor(b, back, Fb, pb);
    const WideRGB contribution = Fa * (1.0f / a.nonSpecularFraction) * T * Fb * (1.0f / b.nonSpecularFraction) * b.throughput *
                                 (std::fabs(dot(v.normal, omega)) * std::fabs(dot(Nb, omega)) / d2);
    if (!anyPositive(contribution)) return;
    WideRGB tau;
    float portal;
    session.geometry.traceTransmission(tau, a.ctx, omega, RAY_OTHER, dist, portal, &a.ctx.pathRecord);
    const WideRGB lit = contribution * rgbOnly(tau);
    if (anyPositive(lit)) L += lit * weight(&a, v.index, 2, &b, bi, Jb * O * pb, S * Ja * pa, 0.0f, back);
}

// Light vertex b connected to the camera: a splat on the pixel it projects to.
void VcmRenderer::splatLightVertex(const VcmVertex& b, int bi) {
    const Abstract::Camera& cam = *session.camera;
    const SceneInstance* instance = b.ctx.hit.instance;
    const Abstract::Primitive* primitive = b.ctx.hit.primitive;
    // The light path may have hit a surface that has no material for direct rays; the camera does
    // not see such a surface, so it receives no splat.
    if (!instance || !primitive || !instance->getMaterial(primitive->materialSlot, RAY_DIRECT)) return;
    const Pos Pb = hitPosition(b);
    const Dir Nb = normalOf(b);
    const Dir Db = directionOf(b);
    Vector2 lens;
    b.ctx.sampler->get2D(DIM_LENS, 1, &lens);
    CameraEndPoint end;
    Vector2 where;
    const WideRGB W = cam.evalImportance(b.ctx.time, Pb, lens, end, where);
    int px, py;
    if (!anyPositive(rgbOnly(W)) || !regionPixel(where.x, where.y, region_, px, py)) return;
    const Dir toCamera = (end.point - Pb).xyz0();
    const float dist = toCamera.length();
    if (!(dist > 0.0f)) return;
    const Dir w = toCamera * (1.0f / dist);
    BsdfComponents value;
    float p = 0.0f;
    evalAt(b, -Db, &w, 1, &value, &p, false);
    const float cosB = std::fabs(dot(Nb, end.direction.xyz0()));
    const float falloff = cameraDistanceFalloff(perspective_, dist);
    WideRGB contribution =
        componentSum(value) * (1.0f / b.nonSpecularFraction) * rgbOnly(W) * b.throughput * (cosB / falloff);
    if (!anyPositive(contribution)) return;
    WideRGB tau;
    float portal;
    session.geometry.traceTransmission(tau, b.ctx, w, RAY_DIRECT, dist, portal, &b.ctx.pathRecord);
    contribution = contribution * rgbOnly(tau);
    if (!anyPositive(contribution)) return;
    const float multiplier = mean3(cam.colorMultiplier);
    // Has to remove the colour multiplier just as traceCameraSubpath does, since both densities
    // enter weights of the same path.
    const float pCam = multiplier > 0.0f ? W.a / multiplier : W.a;
    contribution = contribution * weight(nullptr, -1, 2, &b, bi, 0.0f, pCam * cosB / falloff, 0.0f, w);
    WideRGB linear = contribution;
    linear.a = 1.0f;
    const Rgb value3 = toRgb(linear);
    // The sum is not finite as soon as one channel is NaN or infinite, so such a splat is dropped
    // before it can spoil the accumulated pixel. The buffer pointer was tested in estimateSample.
    if (std::isfinite(value3.r + value3.g + value3.b)) addLightSplat(*frameBuffer_, px, py, value3);
}

} // namespace Nuvela
