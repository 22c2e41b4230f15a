#include "components/gi/photonMap/PhotonMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "components/renderers/ParticleEmission.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/ParticleTracer.h"
#include "components/renderers/Renderer.h"
#include "api/Settings.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "colors/ColorSpaces.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"
#include "scene/lights/Light.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {


// The tree reads a record's third group of four floats; a photon keeps its position in the
// fourth. Seen from 16 bytes into the list, every record's fourth group is where the tree reads.
constexpr std::size_t TREE_VIEW_SHIFT = offsetof(PhotonRecord, position) - PointTree::POSITION_OFFSET;
static_assert(TREE_VIEW_SHIFT == 16 && TREE_VIEW_SHIFT + PointTree::POSITION_OFFSET + 16 == sizeof(PhotonRecord));

} // namespace

// Photon paths from the lights: a light chosen by power emits a particle, which bounces as in
// the cache precomputation and leaves a photon at every vertex from minDepth on whose surface
// has a diffuse or glossy part. The media each segment runs through dim the path's power.
template <class Owner>
struct PhotonHandler {
    struct ThreadState : TracerThreadState {
        // The thread's buffer, kept by the map from one shooting to the next.
        Stack<PhotonRecord>* buffer = nullptr;
        // Paths started since the last hand-in.
        std::int64_t paths = 0;
        RenderRegion region;
        bool doPreviz = false;
    };
    using Tracer = ParticleTracer<Owner, PhotonHandler>;

    static void setupThread(Tracer& t, ThreadState& s) {
        s.buffer = &t.owner->threadBuffers.take(s.threadIndex, PhotonMap::THREAD_BUFFER);
        s.region = renderRegionOf(*t.session->settings);
        s.doPreviz = t.owner->previz() && t.session->frameBuffer && t.session->camera;
    }

    static void finishThread(Tracer& t, ThreadState& s) { handIn(t, s); }

    static void handIn(Tracer& t, ThreadState& s) {
        t.owner->handIn(*s.buffer, s.paths);
        s.paths = 0;
    }

    static bool start(Tracer& t, ThreadState& s, std::int64_t, WideRGB& throughput) {
        ++s.paths;
        ShadeContext& v = s.first();
        v.rayType = RAY_OTHER;
        EmittedParticle particle;
        if (!startLightParticle(*t.session, v, {.time = true, .directionFirst = false}, particle, s.root)) return false;
        throughput = particle.throughput;
        return true;
    }

    static void store(Tracer& t, ThreadState& s, const ShadeContext& v, int depth, const WideRGB& power) {
        const Pos position = v.hit.getPosition();
        if (s.doPreviz) {
            const Vector2 film = t.session->camera->projectToFilm(v.time, position, Vector2(0.5f, 0.5f));
            int x, y;
            if (regionPixel(film.x, film.y, s.region, x, y)) {
                WideRGB c = power;
                c.a = 1.0f;
                t.session->frameBuffer->addSample(film, toRgb(c), 1.0f, nullptr);
            }
        }
        PhotonRecord r;
        const Dir d = v.rayDirection;
        const Dir n = v.getNormal();
        r.direction[0] = d.x;
        r.direction[1] = d.y;
        r.direction[2] = d.z;
        r.depth = depth;
        r.normal[0] = n.x;
        r.normal[1] = n.y;
        r.normal[2] = n.z;
        r.distance = v.hit.distance;
        r.power = power;
        r.position = position;
        r.position.w = v.hit.distance;
        s.buffer->push(r);
        if (s.buffer->size() >= PhotonMap::THREAD_BUFFER) handIn(t, s);
    }

    static void trace(Tracer& t, ThreadState& s, const WideRGB& initial) {
        RenderSession& session = *t.session;
        const GeometryCore& geometry = session.geometry;
        WideRGB throughput = initial;
        float arrivalPdf = SPECULAR_PDF;
        for (int i = 0;; ++i) {
            ShadeContext& v = s.vertices.last();
            v.pathSpread = arrivalPdf;
            SegmentMedia media;
            if (!traceToSurface(geometry, v, s.outermost, media, s.root)) return;
            throughput = throughput * media.transmittance;
            v.prepareBsdf();
            if (!hasBsdf(v)) return;
            if (i >= t.minDepth && PhotonMapGiSolver::storeWeight(v.bsdfHit) > 1e-6f) store(t, s, v, i, throughput);

            Pos origin = v.hit.getPosition();
            origin.w = 1.0f;
            if (!continueParticlePath(s.vertices, i, t.maxDepth, *v.hit.material->bsdf, origin, -v.rayDirection.xyz0(),
                                      v.getNormal().xyz0(), throughput, arrivalPdf))
                return;
            if (throughput.r == 0.0f && throughput.g == 0.0f && throughput.b == 0.0f) return;
        }
    }
};

PhotonMap::PhotonMap(RenderSession* s) : session(s) { tree.clear(); }

PhotonMap::~PhotonMap() = default;

void PhotonMap::handIn(Stack<PhotonRecord>& local, std::int64_t paths) {
    std::unique_lock<std::mutex> guard(lock);
    pathsHandedIn_ += std::max<std::int64_t>(paths, 0);
    if (local.empty()) return;
    const int n = local.size();
    // The list moves when it grows: never while a thread copies into it. It grows to the photons
    // that the whole shooting stores at the rate so far (and a tenth more): it rarely grows twice.
    if (photons.size() + n > photons.capacity()) {
        copied_.wait(guard, [&] { return copying_ == 0; });
        std::int64_t wanted = photons.size() + n;
        if (pathsHandedIn_ > 0 && pathsExpected_ > pathsHandedIn_)
            wanted = std::max(wanted, static_cast<std::int64_t>(1.1 * static_cast<double>(wanted) *
                                                                 static_cast<double>(pathsExpected_) /
                                                                 static_cast<double>(pathsHandedIn_)));
        photons.reserve(static_cast<int>(std::min<std::int64_t>(wanted, PointTree::MAX_ENTRIES)));
    }
    const int base = photons.size();
    photons.resizeForOverwrite(base + n);
    PhotonRecord* const place = photons.data() + base;
    ++copying_;
    guard.unlock();
    // Outside the lock, so that the threads' copies (and first writes to fresh pages of the
    // list) overlap.
    std::memcpy(static_cast<void*>(place), local.data(), sizeof(PhotonRecord) * static_cast<std::size_t>(n));
    guard.lock();
    if (--copying_ == 0) copied_.notify_all();
    guard.unlock();
    local.resize(0);
}

void PhotonMap::build() {
    const char* records = reinterpret_cast<const char*>(photons.data());
    PointTreeWorkers workers;
    if (session && session->scheduler && session->settings) {
        workers.scheduler = session->scheduler;
        workers.maxThreads = session->settings->get(SettingId::NUM_THREADS).getInt();
        workers.lowPriority = session->settings->get(SettingId::LOW_THREAD_PRIORITY).getBool();
    }
    tree.build(records ? records + TREE_VIEW_SHIFT : nullptr, photons.size(), workers);
}

void PhotonMap::shoot(const PhotonShooting& shooting) {
    photons.resize(0);
    pathsHandedIn_ = 0;
    pathsExpected_ = shooting.emitted;
    if (session && shooting.emitted > 0 && !session->stopRequested()) {
        // Room for one photon per emitted one up front (untouched memory costs nothing): the
        // list then rarely grows, and never by small steps, while the threads hand theirs in.
        photons.reserve(static_cast<int>(std::min<std::int64_t>(shooting.emitted, PointTree::MAX_ENTRIES)));
        ParticleTracerParams params;
        params.minDepth = shooting.minDepth;
        params.maxDepth = shooting.maxDepth;
        params.count = shooting.emitted;
        params.timeLimitMs = 0;
        params.cameraPaths = false;
        params.evaluateEscaped = false;
        previz_ = shooting.doPreviz;
        ParticleTracer<PhotonMap, PhotonHandler<PhotonMap>> tracer(params, *session, this);
        tracer.trace();
    }
    build();
}

std::size_t PhotonMap::memoryUsage() const {
    return tree.memoryUsage() + static_cast<std::size_t>(photons.capacity()) * sizeof(PhotonRecord) +
           threadBuffers.memoryUsage();
}

} // namespace Nuvela
