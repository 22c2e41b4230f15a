/*
 * Lights hits from virtual point lights (VPLs) left where light paths meet surfaces. The
 * constructor fixes the counts and builds one tracer, which precompute runs to fill vpls_: each
 * thread collects VPLs in its own buffer and flushes them under lock_. precompute also sets
 * normaliser_, which depends on how many VPLs were stored and how many paths were shot. evaluate
 * then only reads both, so precompute must come first; it adds specular paths, sampled direct
 * light and the VPLs joined to the hit by connect.
 */
#include "components/gi/vpl/VplGiSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/renderers/Renderer.h"
#include "components/gi/PathtracingGi.h"
#include "components/gi/SmoothLobes.h"
#include "components/renderers/ParticleEmission.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/ParticleTracer.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/materials/Material.h"
#include "scene/lights/Light.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {


bool nonZero(const WideRGB& c) { return c.r != 0.0f || c.g != 0.0f || c.b != 0.0f; }

WideRGB lobeSum(const BsdfComponents& v) { return rgbOnly(v.diffuse + v.translucency + v.reflect + v.refract); }

// The runtime library's generator as a uniform random bit source (never seeded here).
struct RuntimeRandom {
    using result_type = unsigned;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return static_cast<result_type>(RAND_MAX); }
    // The state of rand is shared by the whole process, so the subset drawn in precompute also
    // depends on other callers.
    result_type operator()() const { return static_cast<result_type>(std::rand()); }
};

} // namespace

// Light paths from the lights; every non-specular surface they reach keeps a VPL holding the
// path's throughput there, dimmed by the media along the path. The path continues as the
// path-tracing engine's does.
struct VplGiSolver::VplHandler {
    struct ThreadState : TracerThreadState {
        Stack<VirtualPointLight>* buffer = nullptr;
    };
    using Tracer = VplGiSolver::Tracer;

    // Under the tracer's lock.
    static void setupThread(Tracer& t, ThreadState& s) {
        s.buffer = &t.owner->threadBuffers_.take(s.threadIndex, PARTICLE_RESULTS_BATCH);
    }

    // Hands in the last batch, which is usually not full; without this its VPLs would be missing
    // from the set.
    static void finishThread(Tracer& t, ThreadState& s) { flushThreadResults(t.owner->lock_, t.owner->vpls_, *s.buffer); }

    static bool start(Tracer& t, ThreadState& s, std::int64_t, WideRGB& throughput) {
        EmittedParticle particle;
        if (!startLightParticle(*t.session, s.first(), {.time = false, .directionFirst = false}, particle, s.root))
            return false;
        throughput = particle.throughput;
        return true;
    }

    static void trace(Tracer& t, ThreadState& s, const WideRGB& initial) {
        const GeometryCore& geometry = t.session->geometry;
        WideRGB T = initial;
        float arrivalPdf = SPECULAR_PDF;
        for (int d = 0; nonZero(T); ++d) {
            // Fetched anew on each turn, because continueParticlePath works on the vertex stack
            // and the next segment starts from its last entry.
            ShadeContext& v = s.vertices.last();
            v.pathSpread = arrivalPdf;
            SegmentMedia media;
            if (!traceToSurface(geometry, v, s.outermost, media, s.root)) return;
            T = T * media.transmittance;
            v.prepareBsdf();
            if (!hasBsdf(v)) return;
            const Abstract::Bsdf& bsdf = *v.hit.material->bsdf;
            const BsdfHitRecord& h = v.bsdfHit;
            const Dir outgoing = -v.rayDirection.xyz0();
            Pos H = v.hit.getPosition();
            H.w = 1.0f;

            if (d >= t.minDepth && importance(h) > 1e-6f) {
                // The VPL points to the material's BSDF, so the materials must outlive the set.
                // Its second field looks back along the arriving segment; connect uses it as the
                // fixed direction when it evaluates this BSDF.
                s.buffer->push(VirtualPointLight{H, outgoing, h, &bsdf, rgbOnly(T)});
                if (s.buffer->size() >= PARTICLE_RESULTS_BATCH)
                    flushThreadResults(t.owner->lock_, t.owner->vpls_, *s.buffer);
            }

            if (!continueParticlePath(s.vertices, d, t.maxDepth, bsdf, H, outgoing, v.getNormal().xyz0(), T, arrivalPdf))
                return;
        }
    }
};

VplGiSolver::VplGiSolver(RenderSession& session, bool progressive) : session_(session), progressive_(progressive) {
    const Abstract::Settings& s = *session.settings;
    emittedCount_ = std::max(1, settingInRange(s, SettingId::GI_VPL_EMITTED_COUNT));
    usedCount_ = std::max(1, settingInRange(s, SettingId::GI_VPL_USED_COUNT));
    progressiveBatch_ = std::max(1, settingInRange(s, SettingId::GI_VPL_PROGRESSIVE_BATCH));
    clamping_ = s.get(SettingId::GI_VPL_CLAMPING).getFloat();
    // Values below 1e-6, and NaN, switch clamping off: no finite mean in connect exceeds infinity.
    if (!(clamping_ >= 1e-6f)) clamping_ = std::numeric_limits<float>::infinity();
    int perShading = usedCount_;
    if (progressive_) {
        // Replaces the emitted count from the settings. A batch of 50 gives 10000 through the
        // lower bound, a batch of 200 gives 20000.
        emittedCount_ = std::max(progressiveBatch_ * 100, 10000);
        perShading = progressiveBatch_;
    }
    // VPLs per shading over path tracing samples, 64 / 16 = 4 for instance. evaluate scales the
    // direct light's sample multiplier by it.
    sampleScale_ = static_cast<float>(perShading) /
                   static_cast<float>(std::max(1, settingInRange(s, SettingId::PATHTRACING_SAMPLES)));

    ParticleTracerParams params;
    params.minDepth = 0;
    params.maxDepth = settingInRange(s, SettingId::RAYCASTER_MAX_DEPTH);
    params.count = emittedCount_;
    params.timeLimitMs = 0;
    params.cameraPaths = false;
    params.evaluateEscaped = false;
    // The tracer keeps this solver as its owner and is reused by each shooting, so the solver must
    // stay at its address.
    tracer_ = std::make_unique<Tracer>(params, session, this);
}

VplGiSolver::~VplGiSolver() = default;

namespace {
// The check's STOP text, and as its reason what the user must change: the settings ask for it.
[[noreturn]] void refuseFile(int check, const char* setting) {
    const Exception stop = makeStopException(StopUnit("components/gi/vpl/VplGiSolver"), check);
    throw Exception(stop.getMessage(), Exception::CODE_STOP,
                    String((std::string("the VPL set is never written to or read from a GI file; turn off ") + setting +
                            " or choose another secondary GI solver")
                               .c_str()),
                    ErrorKind::Refusal);
}
} // namespace

// Like load, this throws without touching the stream. A VPL holds a BSDF pointer, which would mean
// nothing in another process.
void VplGiSolver::save(BinaryStream&) { refuseFile(129, "gi.saveSecondary"); }

void VplGiSolver::load(BinaryStream&) { refuseFile(133, "gi.loadSecondary"); }

// The weight that decides both where VPLs are stored and which hits gather from them. Reflection
// and refraction with roughness 0 add nothing.
float VplGiSolver::importance(const BsdfHitRecord& h) {
    const float d = mean3(h.reflect * h.reflectRoughness + h.diffuse + h.translucency + h.refract * h.refractRoughness);
    return PathtracingGi::remap(d);
}

void VplGiSolver::precompute() {
    // Emptied before the light check, so that a scene without light power leaves no old VPLs for
    // evaluate.
    vpls_.clear();
    normaliser_ = 0.0f;
    // Lights without power shoot nothing.
    if (reportNoParticleLight(session_, "VPL solver", "the indirect light is missing")) return;
    if (!progressive_) {
        tracer_->trace();
        // 300000 VPLs from 100000 paths give 3. With 8 random picks evaluate weighs each by 3 / 8,
        // which stands in for the sum over all VPLs divided by the paths.
        normaliser_ = static_cast<float>(vpls_.size()) / static_cast<float>(emittedCount_);
        return;
    }
    // Shoot until emittedCount VPLs are stored. A shooting that stores nothing (no light path
    // reaches a surface) or a stop request ends the loop with what exists.
    std::int64_t shot = 0;
    for (;;) {
        const int before = vpls_.size();
        // Each round adds to vpls_, so its paths must count as well. With 10000 paths and 4000
        // VPLs a round, the loop ends after three rounds with 12000 VPLs, 30000 paths and a
        // normaliser of 0.4.
        shot += emittedCount_;
        tracer_->trace();
        if (vpls_.size() >= emittedCount_ || vpls_.size() == before || session_.stopRequested()) break;
    }
    const int count = vpls_.size();
    // A uniformly random subset of progressiveBatch VPLs (all when fewer exist) at the front:
    // the first steps of a Fisher-Yates shuffle.
    const int keep = std::min(count, progressiveBatch_);
    RuntimeRandom random;
    for (int i = 0; i < keep; ++i) {
        // The range includes i itself, so a VPL may stay in place; leaving it out would bias the
        // subset.
        std::uniform_int_distribution<int> pick(i, count - 1);
        std::swap(vpls_[i], vpls_[pick(random)]);
    }
    // Uses the count before the cut below: evaluate divides by the number kept, so the subset
    // stands for the whole set.
    normaliser_ = static_cast<float>(count) / static_cast<float>(shot);
    vpls_.resize(keep);
}

bool VplGiSolver::evaluate(ShadeContext& context, ShadeResult& result) {
    if (!hasBsdf(context)) return true;
    BsdfHitRecord& b = context.bsdfHit;

    // Perfectly specular lobes: path traced at this point, the other lobes hidden meanwhile.
    traceSmoothLobes(session_.shading, context, result);

    if (importance(b) < 1e-6f) return true;

    const float multiplier = context.sampleMultiplier;
    // Only the direct light sampling sees the scaled multiplier. It is put back afterwards, and
    // the number of VPL picks uses the unscaled value.
    context.sampleMultiplier = multiplier * sampleScale_;
    session_.directLighting.sampleDirect(context, static_cast<unsigned>(lightDimension(context.depth)),
                                         result);
    context.sampleMultiplier = multiplier;

    // Without VPLs (nothing stored, or the shooting was stopped) only direct light remains.
    const int count = vpls_.size();
    if (count == 0) return true;
    WideRGB sum = WideRGB::BLACK;
    int n;
    if (!progressive_) {
        const float wanted = static_cast<float>(usedCount_) * multiplier;
        // At least one pick: 32 used VPLs at multiplier 0.25 give 8, at 0.01 they give 1. The cap
        // keeps the conversion to int in range.
        n = wanted >= 1.0f ? static_cast<int>(std::min(wanted, 1e9f)) : 1;
        for (int k = 0; k < n; ++k) {
            float u = 0.5f;
            if (context.sampler) context.sampler->get1D(DIM_RANDOM, 1, &u);
            // The product can round up to count when u is just below 1, hence the upper bound.
            // Without a sampler u stays 0.5 and each pick is the middle VPL.
            const int i = std::min(static_cast<int>(static_cast<float>(count) * u), count - 1);
            sum += connect(std::max(i, 0), context);
        }
    } else {
        n = count;
        for (int i = 0; i < count; ++i) sum += connect(i, context);
    }
    // connect has already summed the lobes, so the whole VPL light is booked as diffuse.
    result.indirect.diffuse += sum * (normaliser_ / static_cast<float>(n));
    return true;
}

WideRGB VplGiSolver::connect(int i, const ShadeContext& context) const {
    const VirtualPointLight& vpl = vpls_[i];
    Pos p = context.hit.getPosition();
    p.w = 1.0f;
    const Dir toHit = (p - vpl.position).xyz0();
    const float r2 = toHit.lengthSquared();
    if (!(r2 > 0.0f)) return WideRGB::BLACK;
    const float r = std::sqrt(r2);
    const Dir w = toHit * (1.0f / r);
    const Dir toVpl = -w;

    BsdfComponents values;
    float pdf;
    vpl.bsdf->evalBatch(vpl.record, vpl.incoming, &w, 1, &values, &pdf);
    const WideRGB fv = lobeSum(values);
    const Abstract::Bsdf& bsdf = *context.hit.material->bsdf;
    // Overwrites values and pdf, so the VPL side must be summed into fv first.
    bsdf.evalBatch(context.bsdfHit, -context.rayDirection.xyz0(), &toVpl, 1, &values, &pdf);
    const WideRGB fc = lobeSum(values);
    const Dir nv = vpl.record.shadingFrame.column(2);
    const Dir nc = context.getNormal().xyz0();
    // Cosines of 0.5 at both ends and a distance of 2 give 0.25 / 4 = 0.0625. Absolute values let
    // translucent and refracting lobes connect through the back of a surface.
    const float G = std::fabs(dot(nv, w)) * std::fabs(dot(nc, w)) / r2;
    const WideRGB c = fv * fc * G;
    // Saves the transmission ray when the two BSDFs pass nothing on.
    if (max3(c) <= 0.0f) return WideRGB::BLACK;

    WideRGB T;
    float portal;
    session_.geometry.traceTransmission(T, context, toVpl, RAY_OTHER, r, portal, &context.pathRecord);
    WideRGB contribution = rgbOnly(vpl.power * c * T);
    const float m = mean3(contribution);
    // Scales all channels alike, which keeps the colour: a limit of 10 and a mean of 40 give a
    // factor of 0.25. It tames the 1 / r2 peak near a VPL at the cost of some light there.
    if (m > clamping_) contribution = contribution * (clamping_ / m);
    return contribution;
}

} // namespace Nuvela
