/*
 * Answers radiance queries at surface points by blending nearby cached records, and path traces
 * new records where none is near enough. Both evaluate, for the render, and
 * evaluateForPrecomputation, for the pass before it, go through lookup and turn its MISS into
 * insertRecord when their own limits allow. Entry i of tree_ stands for records_[i], so the two
 * change together under lock_. insertionOpen_ tells lookups whether they must take that lock; once
 * it is false, nothing may alter the records while lookups run. A load or precompute belongs
 * before the render's lookups.
 */
#include "components/gi/hdCache/HdCacheGiSolver.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/hdCache/HdPrecomputation.h"
#include "components/renderers/ParticleTracer.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "io/BinaryStream.h"
#include "math/Constants.h"
#include "math/Rgb.h"
#include "scene/ShadeContext.h"
#include "scene/cameras/Camera.h"

namespace Nuvela {

namespace {

constexpr std::size_t RECORD_BYTES = sizeof(HdRecord);
constexpr std::int32_t READ_BATCH = 4096;

float meanOf(const WideRGB& c) { return (c.r + c.g + c.b) * (1.0f / 3.0f); }

// Values a record from a file may hold: finite and far below the float range, so that sums of
// weighted records and the gradient terms cannot overflow.
constexpr float FILE_VALUE_LIMIT = 1e10f;
// NaN fails the comparison and infinity exceeds the limit, so one test refuses both.
bool sane(float v) { return std::fabs(v) <= FILE_VALUE_LIMIT; }
bool finite4(const float* v) { return sane(v[0]) && sane(v[1]) && sane(v[2]) && sane(v[3]); }

bool usable(const HdRecord& r) {
    // Each call reads four consecutive floats from the member's first lane, so the packed fourth
    // lanes are checked too.
    return finite4(&r.radiance.r) && finite4(&r.outgoing.x) && finite4(&r.position.x) && finite4(&r.normal.x);
}

WideRGB previewGreen() {
    WideRGB g = toWideRGB(Rgb::GREEN);
    g.a = 1.0f;
    return g;
}

} // namespace

HdCacheParams HdCacheParams::fromSettings(const Abstract::Settings& s, bool primary) {
    HdCacheParams p;
    p.role = primary;
    p.interpolationCount = settingInRange(s, SettingId::GI_HD_CACHE_INTERPOLATION_COUNT);
    p.dirSensitivity = s.get(SettingId::GI_HD_CACHE_DIR_SENSITIVITY).getFloat();
    p.posSensitivity = s.get(SettingId::GI_HD_CACHE_POS_SENSITIVITY).getFloat();
    p.normalSensitivity = s.get(SettingId::GI_HD_CACHE_NORMAL_SENSITIVITY).getFloat();
    // Both counts become floats before dividing: 256 cache samples over 16 path tracing samples
    // give 16, while 8 over 16 gives 0.5 and not 0.
    p.sampleMultiplier = static_cast<float>(s.get(SettingId::GI_HD_CACHE_PT_SAMPLES).getInt()) /
                         static_cast<float>(s.get(SettingId::PATHTRACING_SAMPLES).getInt());
    p.smoothing = s.get(SettingId::GI_HD_CACHE_SMOOTHING).getFloat();
    // A glossy threshold of 0.9 gives 0.1: lookup turns away points whose diffuse fraction is
    // below that.
    p.minDiffuseFraction = 1.0f - s.get(SettingId::GI_HD_CACHE_GLOSSY_THRESHOLD).getFloat();
    p.maxRecords = s.get(SettingId::GI_HD_CACHE_MAX_RECORDS).getInt();
    p.writePasses = s.get(SettingId::GI_HD_CACHE_WRITE_PASSES).getInt();
    return p;
}

namespace {

HdCacheServices servicesOf(RenderSession& session) {
    HdCacheServices s;
    s.camera = session.camera;
    s.shading = &session.shading;
    s.stats = session.stats ? &session.stats->counters() : nullptr;
    s.logger = session.logger;
    s.sceneMin = session.geometry.sceneBoxMin;
    s.sceneMax = session.geometry.sceneBoxMax;
    return s;
}

} // namespace

HdCacheGiSolver::HdCacheGiSolver(RenderSession& session, bool primary)
    : params_(HdCacheParams::fromSettings(*session.settings, primary)), services_(servicesOf(session)),
      session_(&session) {
    // The preview draws into the frame buffer and precompute clears the region afterwards, which
    // would wipe the image of a resumed render.
    doPreviz_ = !session.settings->get(SettingId::RESUME_RENDERING).getBool() &&
                session.settings->get(SettingId::GI_HD_CACHE_DO_PREVIZ).getBool();
    init();
}

HdCacheGiSolver::HdCacheGiSolver(const HdCacheParams& params, const HdCacheServices& services, RenderSession* session)
    : params_(params), services_(services), session_(session) {
    init();
}

void HdCacheGiSolver::init() {
    // A negative limit would become a huge size in the reserve below.
    params_.maxRecords = std::max(params_.maxRecords, 0);
    inverseSmoothing_ = 1.0f / params_.smoothing;
    records_.reserve(static_cast<std::size_t>(params_.maxRecords));
    tree_.setBounds(services_.sceneMin, services_.sceneMax);
    // The empty rebuild gives the tree a root leaf over the scene box, so queries and inserts work
    // before the first record.
    tree_.rebuild(records_.data(), 0);
    addedSinceBuild_ = 0;
    insertionOpen_.store(true);
}

HdCacheGiSolver::~HdCacheGiSolver() = default;

namespace {

NUVELA_FORCEINLINE float albedoOf(const BsdfHitRecord& b) { return meanOf(b.diffuse + b.translucency + b.reflect + b.refract); }

// The diffuse fraction of a BSDF of albedo a (at least 1e-6).
NUVELA_FORCEINLINE float diffuseFractionOf(const BsdfHitRecord& b, float a) {
    // Roughness decides how much of a reflect or refract lobe counts as diffuse. Diffuse 0.3 and
    // reflect 0.3 at roughness 0.5 give (0.3 + 0.15) / 0.6 = 0.75.
    float g = meanOf(b.diffuse + b.translucency + b.reflect * b.reflectRoughness + b.refract * b.refractRoughness);
    if (g < 1e-5f) g = 0.0f;
    return g / a;
}

// std::sqrt of a number that is not negative, without its error branch.
NUVELA_FORCEINLINE float rootOf(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }

} // namespace

float HdCacheGiSolver::diffuseFraction(const ShadeContext& c) {
    const float a = albedoOf(c.bsdfHit);
    return a < 1e-6f ? 0.0f : diffuseFractionOf(c.bsdfHit, a);
}

// Each record gets an error e, the sum of a direction, a normal and a distance term, and the
// weight 1 - e / smoothing. With smoothing 2, e = 0.5 weighs 0.75, e = 1.5 weighs 0.25, and from e
// = 2 on the record drops out.
int HdCacheGiSolver::interpolate(const HdRecordTree::Neighbour* found, int count, const Dir& wo, const Dir& n, float f,
                                 float s, WideRGB& value, float& transparency) const {
    const float dirSensitivity = params_.dirSensitivity, normalSensitivity = params_.normalSensitivity;
    WideRGB sum = WideRGB::BLACK;
    float alpha = 0.0f, weights = 0.0f;
    bool close = false;
    for (int i = 0; i < count; ++i) {
        const HdRecord& r = records_[static_cast<std::size_t>(found[i].index)];
        // The direction term fades with the mean diffuse fraction of record and query: two fully
        // diffuse points ignore the viewing direction, two at 0 feel it in full. The 1.001 and the
        // clamp keep the root's argument from going negative when rounding lifts a dot product
        // above 1.
        const float e = dirSensitivity * (1.0f - (r.diffuseFraction() + f) * 0.5f) *
                            rootOf(std::max(1.001f - dot(wo, r.outgoing), 0.0f)) +
                        normalSensitivity * rootOf(std::max(1.001f - dot(n, r.normal), 0.0f)) +
                        rootOf(found[i].distance2) / s;
        const float w = 1.0f - e * inverseSmoothing_;
        // Written as a negation so that a NaN weight is skipped too.
        if (!(w >= 1e-6f)) continue;
        sum += r.radiance * w;
        alpha += r.transparency() * w;
        weights += w;
        if (e < 1.0f) close = true;
    }
    // Smoothing lets records with larger errors join the mean, but at least one must have e below
    // 1. That one also passed the weight test, so weights is positive in the divisions below.
    if (!close) return MISS;
    value = sum * (1.0f / weights);
    transparency = alpha / weights;
    return FOUND;
}

int HdCacheGiSolver::lookup(const ShadeContext& context, WideRGB& value, float& transparency) const {
    const BsdfHitRecord& b = context.bsdfHit;
    value = WideRGB::BLACK;
    transparency = 0.0f;
    const float albedo = albedoOf(b);
    // A black BSDF reflects nothing, so black is the exact answer and no record or path is spent
    // on it.
    if (albedo < 1e-6f) return FOUND;
    const float f = diffuseFractionOf(b, albedo);
    if (f < params_.minDiffuseFraction) return NOT_APPLICABLE;

    // Camera hits and hits after a specular or sharp bounce: no need to ask the camera.
    const float q = context.pathSpread;
    // The precomputation stores the density of the arriving direction here, so a large value means
    // a sharp bounce, whose detail a blend of records would blur.
    if (q > 5.0f) return NOT_APPLICABLE;
    const Pos position = context.hit.getPosition();
    const Dir normal = context.hit.getNormal();
    const Dir n = normal.xyz0();
    const float pixel = services_.camera ? services_.camera->getPixelWorldSize(context.time, position, &n, 3.0f) : 0.0f;
    const float p = pixel * 20.0f;
    const float t = context.hit.distance;
    // Refuses hits too close for the footprint of 20 pixels. With pixel 0.01, p is 0.2; at q = 1
    // the factor is PI, so distances below about 0.314 are refused. Without a camera p is 0 and no
    // hit is refused here.
    if (2.0f * t < std::max(PI * q, 1.0f) * p) return NOT_APPLICABLE;
    // The distance at which the position error reaches 1. With p = 0.2, t = 2, q = 0.5 and
    // sensitivity 20, s is 0.2, so a record 0.1 away adds an error of 0.5. Sharper arrivals shrink
    // it.
    const float s = std::max(p, t) / (q * params_.posSensitivity);
    // At this radius the position error alone equals the smoothing and the weight is 0, so farther
    // records could not contribute.
    const float radius = s * params_.smoothing;

    HdRecordTree::Neighbour found[HdRecordTree::MAX_K];
    const int k = params_.interpolationCount;
    const Dir wo = (-context.rayDirection).xyz0();
    // The acquire pairs with the release in insertRecord and freeze: a thread that sees false also
    // sees the finished records and tree, and may read them without the lock.
    if (insertionOpen_.load(std::memory_order_acquire)) {
        // Records may arrive meanwhile: query and read them under the lock.
        std::shared_lock<std::shared_mutex> guard(lock_);
        const int count = tree_.nearest(position, radius, k, found);
        return count == 0 ? MISS : interpolate(found, count, wo, n, f, s, value, transparency);
    }
    const int count = tree_.nearest(position, radius, k, found);
    return count == 0 ? MISS : interpolate(found, count, wo, n, f, s, value, transparency);
}

// The path tracing runs outside the lock, so threads can trace records side by side; just the
// storing is exclusive. The result is filled even when the cache turns out to be full, so callers
// can use it either way.
void HdCacheGiSolver::insertRecord(const ShadeContext& context, ShadeResult& result) {
    if (services_.shading) {
        ShadeContext copy(context);
        copy.pathFlags |= 1 << ShadeContext::PATH_TRACE_ONLY_BIT;
        copy.sampleMultiplier = params_.sampleMultiplier;
        // The host's lights at this point are added by the caller's shading and at each lookup;
        // the record holds the light they give the points its paths reach.
        services_.shading->shadeWithoutHostLights(copy, result);
    }
    HdRecord r;
    WideRGB radiance = result.emission;
    for (int c = 0; c < BsdfComponents::COUNT; ++c) radiance += result.indirect[c] + result.direct[c];
    r.radiance = radiance;
    // The fourth lanes are packed after their vectors are assigned, since those assignments would
    // overwrite them.
    r.radiance.a = diffuseFraction(context);
    r.outgoing = (-context.rayDirection).xyz0();
    r.outgoing.w = result.shadow.a;
    r.position = context.hit.getPosition();
    r.position.w = context.hit.distance;
    r.normal = context.hit.getNormal();

    std::unique_lock<std::shared_mutex> guard(lock_);
    // Callers test the count without the lock, so other threads may have filled the cache during
    // the tracing; this test is the binding one.
    if (static_cast<int>(records_.size()) >= params_.maxRecords) return;
    if (services_.stats) services_.stats->add(context.threadIndex, STATS_HD_RECORDS);
    ++addedSinceBuild_;
    records_.push_back(r);
    recordCount_.store(static_cast<int>(records_.size()), std::memory_order_relaxed);
    // The tree numbers entries with its own counter, so each push_back needs exactly one insert,
    // in the same order and under the same lock, or its indices would point at wrong records.
    tree_.insert(r.position);
    if (static_cast<int>(records_.size()) >= params_.maxRecords) insertionOpen_.store(false, std::memory_order_release);
}

// Splits all records afresh from the root, which also drops the leaf runs that inserts outgrew.
// Record indices stay as they are.
void HdCacheGiSolver::rebuild() {
    std::unique_lock<std::shared_mutex> guard(lock_);
    tree_.rebuild(records_.data(), static_cast<int>(records_.size()));
    addedSinceBuild_ = 0;
}

// Taking the lock exclusively waits for an insert that is storing, so its record and tree entry
// are both complete before lookups stop locking.
void HdCacheGiSolver::freeze() {
    std::unique_lock<std::shared_mutex> guard(lock_);
    insertionOpen_.store(false, std::memory_order_release);
}

// True means result holds the answer, from the cache or from the paths just traced for a new
// record; false leaves the point to the caller.
bool HdCacheGiSolver::evaluate(ShadeContext& context, ShadeResult& result) {
    const StatsCounters* stats = services_.stats;
    if (stats) stats->add(context.threadIndex, STATS_HD_LOOKUPS);
    WideRGB value;
    float transparency;
    const int code = lookup(context, value, transparency);
    if (code == FOUND) {
        // A record sums emission and all direct and indirect components, so the whole answer goes
        // into this one.
        result.indirect.diffuse = value;
        result.shadow.a = transparency;
        return true;
    }
    // New records need the pass counter, so without stats none are made here. With writePasses 2
    // they are made while the counter reads 0 or 1.
    if (code == MISS && context.depth < 10 && insertionOpen() &&
        recordCount_.load(std::memory_order_relaxed) < params_.maxRecords && stats &&
        stats->total(STATS_PASSES) < static_cast<std::uint64_t>(std::max(params_.writePasses, 0))) {
        bool diffuseArrival = false;
        // A record is made only if this hit or one before it on the path has a spread below 1.
        // That is stricter than lookup, which accepts up to 5 for reading.
        for (const ShadeContext* c = &context; c; c = c->parent)
            if (c->pathSpread < 1.0f) {
                diffuseArrival = true;
                break;
            }
        if (diffuseArrival) {
            stats->add(context.threadIndex, STATS_HD_RECORDS_PREVIEW);
            insertRecord(context, result);
            return true;
        }
    }
    if (code != FOUND && code != MISS && code != NOT_APPLICABLE)
        NUVELA_STOP("components/gi/hdCache/HdCacheGiSolver", 93);
    if (stats) stats->add(context.threadIndex, STATS_HD_REJECTED);
    return false;
}

WideRGB HdCacheGiSolver::evaluateForPrecomputation(const ShadeContext& context) {
    WideRGB value;
    float transparency;
    const int code = lookup(context, value, transparency);
    if (code == FOUND) return value;
    if (code == MISS) {
        // Unlike evaluate, no pass or depth limit applies here, just the room left in the cache.
        if (recordCount_.load(std::memory_order_relaxed) < params_.maxRecords) {
            ShadeResult result;
            // insertRecord sums whatever the result holds, so it must start from zero.
            result.clear();
            insertRecord(context, result);
            WideRGB sum = result.emission;
            for (int c = 0; c < BsdfComponents::COUNT; ++c) sum += result.indirect[c] + result.direct[c];
            return sum;
        }
        return previewGreen();
    }
    if (code == NOT_APPLICABLE) return previewGreen();
    NUVELA_STOP("components/gi/hdCache/HdCacheGiSolver", 62);
}

void HdCacheGiSolver::precompute() {
    if (!session_) return;
    Pixel start, end;
    session_->settings->getImageRegion(start, end);
    const float mult = session_->settings->get(SettingId::GI_HD_CACHE_PRECOMP_MULT).getFloat();
    const float paths = static_cast<float>((end.x - start.x) * (end.y - start.y)) * mult;
    // The comparison turns zero, negative and NaN products into 0 before the unsigned cast, which
    // is undefined for negative values of 1 or more in size. A 1920 x 1080 region at 0.5 gives
    // 1036800 paths.
    const std::uint64_t count = paths > 0.0f ? static_cast<std::uint64_t>(paths) : 0;
    if (count != 0) {
        runHdPrecomputation(*this, count);
        rebuild();
    }
    if (services_.stats) {
        services_.stats->set(0, STATS_HD_LOOKUPS, 0);
        services_.stats->set(0, STATS_HD_REJECTED, 0);
    }
    // With no write passes evaluate makes no records, so the render's lookups can go without the
    // lock.
    if (params_.writePasses == 0) freeze();
    // Removes the preview samples so that they don't mix with the render's; after a stop request
    // the preview stays.
    if (doPreviz_ && !session_->stopRequested() && session_->frameBuffer) {
        const int region[4] = {start.x, start.y, end.x, end.y};
        session_->frameBuffer->clearRegion(region, false);
    }
}

// Records are written as they lie in memory, so a change to HdRecord changes the file format. 1000
// records take 4 + 64000 bytes.
void HdCacheGiSolver::save(BinaryStream& stream) {
    std::shared_lock<std::shared_mutex> guard(lock_);
    stream.writeInt(static_cast<std::int32_t>(records_.size()));
    for (const HdRecord& r : records_) stream.writeBlock(&r, RECORD_BYTES);
}

// Reads and checks into a separate vector without the lock, then replaces the records in one
// locked step, so lookups that lock see the old set or the new one.
void HdCacheGiSolver::load(BinaryStream& stream) {
    std::vector<HdRecord> loaded;
    try {
        const std::int32_t n = stream.readInt();
        if (n < 0) throw makeFileException(stream.path());
        const std::int64_t left = stream.remaining();
        // The 64-bit product is checked against the bytes left before anything is allocated, so a
        // corrupt count cannot ask for more memory than the file could fill.
        if (left >= 0 && static_cast<std::int64_t>(n) * static_cast<std::int64_t>(RECORD_BYTES) > left)
            throw makeFileException(stream.path());
        if (left >= 0) {
            loaded.resize(static_cast<std::size_t>(n));
            if (n > 0) stream.readBlock(loaded.data(), static_cast<std::size_t>(n) * RECORD_BYTES);
        } else {
            // With the length unknown, memory grows batch by batch as data arrives instead of
            // trusting the count: 10000 records come as 4096, 4096 and 1808.
            for (std::int32_t done = 0; done < n;) {
                const std::int32_t batch = std::min(READ_BATCH, n - done);
                loaded.resize(static_cast<std::size_t>(done + batch));
                stream.readBlock(loaded.data() + done, static_cast<std::size_t>(batch) * RECORD_BYTES);
                done += batch;
            }
        }
        for (const HdRecord& r : loaded)
            if (!usable(r)) BinaryStream::throwCorrupt();
    } catch (...) {
        std::unique_lock<std::shared_mutex> guard(lock_);
        records_.clear();
        recordCount_.store(0);
        tree_.rebuild(records_.data(), 0);
        addedSinceBuild_ = 0;
        throw;
    }
    // Records of another scene (outside this scene's box) can never answer here; they are
    // dropped, and said so once.
    const std::size_t inFile = loaded.size();
    // The tree's box is slightly wider than the scene's, so records on its border survive: a scene
    // from -1 to 1 accepts about -1.002 to 1.002.
    loaded.erase(std::remove_if(loaded.begin(), loaded.end(), [&](const HdRecord& r) { return !tree_.contains(r.position); }),
                 loaded.end());
    if (loaded.size() < inFile && services_.logger)
        services_.logger->log(String(("HD cache: " + std::to_string(inFile - loaded.size()) + " of " + std::to_string(inFile) +
                                      " records of the secondary GI file '")
                                         .c_str()) +
                                  stream.path() +
                                  String("' lie outside this scene and are not used; the file was saved for another "
                                         "scene or before the scene changed"),
                              Abstract::Logger::LOG_ERROR);
    std::unique_lock<std::shared_mutex> guard(lock_);
    if (loaded.size() > records_.capacity()) records_.reserve(std::max(2 * records_.capacity(), loaded.size()));
    // A file may hold more than maxRecords; all its records are kept, and insertRecord then
    // refuses new ones.
    records_.assign(loaded.begin(), loaded.end());
    recordCount_.store(static_cast<int>(records_.size()));
    if (services_.stats) services_.stats->add(0, STATS_HD_RECORDS, records_.size());
    // Dropping records shifted the indices, so the tree is built from the final array.
    tree_.rebuild(records_.data(), static_cast<int>(records_.size()));
    addedSinceBuild_ = 0;
}

std::size_t HdCacheGiSolver::memoryUsage() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    // The tree's own members are part of sizeof(*this); its call adds just its heap arrays.
    // Reserved but unused record space counts as well.
    return sizeof(*this) + tree_.memoryUsage() + records_.capacity() * sizeof(HdRecord);
}

} // namespace Nuvela
