/*
 * Interpolates indirect light from sparse records and makes new records where too few reach a
 * point. A lookup walks the search structure's candidates under the shared lock, weighs each by
 * distance and normal, extrapolates it by its gradients and averages. A miss leaves that lock,
 * makes a record without holding it, then addRecord shrinks the neighbours' radii under the shared
 * lock and appends under the exclusive one. Radii can therefore change while other lookups read
 * them, so the weighing code loads them atomically. The search structure holds indices into
 * records_, so whoever replaces the records must rebuild it before releasing the exclusive lock.
 */
#include "components/gi/irradianceCache/IrradianceCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "api/Logger.h"
#include "components/gi/irradianceCache/IcRecordFactory.h"
#include "base/Exception.h"
#include "colors/ColorSpaces.h"
#include "io/BinaryStream.h"
#include "math/Constants.h"
#include "math/Rgb.h"
#include "scene/GeometryContext.h"
#include "scene/ShadeContext.h"
#include "scene/cameras/Camera.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

// Records go to and from streams as raw memory, so a change to the layout of IcRecord also changes
// the stored format.
constexpr std::size_t RECORD_BYTES = sizeof(IcRecord);
// Records read per block from a stream that cannot tell its length.
constexpr std::int32_t READ_BATCH = 4096;

// Radii shrink while other threads read them. Records are never const objects, so the atomic
// view may be taken through a const reference; it only loads.
float loadRadius(const IcRecord& r) {
    // Relaxed order is enough because no other data is published through a radius: a reader gets
    // either the old or the lowered value, never a mixture.
    return std::atomic_ref<float>(const_cast<float&>(r.radius)).load(std::memory_order_relaxed);
}

// Values a record from a file may hold: finite and far below the float range, so that sums of
// weighted records and the gradient terms cannot overflow.
constexpr float FILE_VALUE_LIMIT = 1e10f;
// A NaN fails the comparison, so this rejects it together with infinities and huge values.
bool sane(float v) { return std::fabs(v) <= FILE_VALUE_LIMIT; }
// Reads four floats from the address of the first member, so the checked fields must stay
// contiguous and in groups of four.
bool finite4(const float* v) { return sane(v[0]) && sane(v[1]) && sane(v[2]) && sane(v[3]); }

// A record from a file is usable when every value is finite and its radius positive.
bool usable(const IcRecord& r) {
    // The radius must be strictly positive because the weight divides by it; the two spacings may
    // be zero, and hitDistance may even be negative.
    return finite4(&r.irradiance.r) && finite4(&r.position.x) && finite4(&r.normal.x) && sane(r.radius) &&
           r.radius > 0.0f && sane(r.hitDistance) && sane(r.minSpacing) && r.minSpacing >= 0.0f &&
           sane(r.maxSpacing) && r.maxSpacing >= 0.0f && finite4(&r.rotationGradient.x) &&
           finite4(&r.translationGradient.x);
}

// Whether a record lies beyond R / s of p, where both weight formulas give at most 0 (u = d / R
// >= 1 / s): the lookups pass over it without the square roots of the weight.
bool beyondReach(const IcRecord& rec, const Pos& p, float scale) {
    // Compares squared lengths. With radius 2 and scale 1.6 the reach is 1.25, so records with a
    // squared distance above about 1.5625 are skipped. The small factor lets borderline records
    // through to the full weight, so rounding here does not drop one that would count.
    const float dx = rec.position.x - p.x, dy = rec.position.y - p.y, dz = rec.position.z - p.z;
    const float reach = loadRadius(rec) / scale;
    return (dx * dx + dy * dy + dz * dz) > reach * reach * 1.0002f;
}

} // namespace

const WideRGB& icSideWeight(const ShadeContext& c, IcSide side) {
    return side == IcSide::FRONT ? c.bsdfHit.diffuse : c.bsdfHit.translucency;
}

Dir icSideNormal(const ShadeContext& c, IcSide side) {
    const Dir n = c.hit.getNormal().xyz0();
    return side == IcSide::FRONT ? n : -n;
}

WideRGB icMarker(const Rgb& c) {
    WideRGB w = toWideRGB(c);
    w.a = 0.0f;
    return w;
}

// A true result does not mean that the record contributes: callers must still test w against 1e-6.
// On false, out is left unwritten.
bool icRecordWeight(const IcRecord& rec, const Pos& p, const Dir& n, float scale, const IcParams& params, IcWeight& out) {
    const Dir toRecord = (rec.position - p).xyz0();
    const float d = toRecord.length();
    // For equal unit normals the sum has length 2, so a record is rejected once the cosine between
    // its direction and the normal exceeds 0.025. At distance zero both sides are 0 and the record
    // passes.
    if (dot(toRecord, n + rec.normal.xyz0()) > 0.05f * d) return false;
    const float u = d / loadRadius(rec);
    // The 1.001 keeps the term at about 0.0316 for parallel unit normals, which bounds the weight
    // of a record at the point itself to about 31.6 before the scale is subtracted. The max keeps
    // the root real when rounding lifts the dot product higher.
    const float c = std::sqrt(std::max(1.001f - dot(n, rec.normal.xyz0()), 0.0f));
    if (params.interpolationSchema == 0) {
        const float a = 1.0f / (u + 1e-6f + c);
        out.w = a - scale;
        out.strict = a - params.weightScale;
    } else {
        // The worse of the two errors decides instead of their sum. With scale 1 a record drops
        // out at u = 1, or once c reaches 1 / 4.05, about 0.247, which is an angle of about 20
        // degrees between the normals.
        const float e = std::max(u, 4.05f * c);
        out.w = 1.0f - e * scale;
        out.strict = 1.0f - e * params.weightScale;
    }
    out.g = 0.0f;
    // Written as a negation so that a NaN weight also leaves here, with g at 0.
    if (!(out.w > 1e-6f)) return true;
    // The stored gradients are those of the irradiance, pi times the stored mean radiance: the
    // change they predict, over the record's own irradiance, is the factor that extrapolates it
    // (whatever the light's brightness). The rotation gradient is stored with the sign that
    // pairs it with cross(n, ni): a normal turned towards the light gains.
    const float change = dot(cross(n, rec.normal.xyz0()), rec.rotationGradient.xyz0()) +
                         dot((p - rec.position).xyz0(), rec.translationGradient.xyz0());
    const float irradiance = PI * rec.irradiance.average();
    // A predicted change of 0.5 on a record averaging 1 gives 1 + 0.5 / 3.14, about 1.16. A
    // prediction below zero is cut to black, and a record without light keeps factor 1 instead of
    // dividing by zero.
    out.g = irradiance > 0.0f ? std::max(1.0f + change / irradiance, 0.0f) : 1.0f;
    return true;
}

std::vector<IcRecord> readIcRecordBlock(BinaryStream& stream) {
    const std::int32_t n = stream.readInt();
    if (n < 0) throw makeFileException(stream.path());
    const std::int64_t left = stream.remaining();
    // The product needs 64 bits: a count near the int32 limit times the record size would overflow
    // 32. A negative remaining length means unknown and skips this check.
    if (left >= 0 && static_cast<std::int64_t>(n) * static_cast<std::int64_t>(RECORD_BYTES) > left)
        throw makeFileException(stream.path());
    std::vector<IcRecord> records;
    if (left >= 0) {
        records.resize(static_cast<std::size_t>(n));
        if (n > 0) stream.readBlock(records.data(), static_cast<std::size_t>(n) * RECORD_BYTES);
    } else {
        // Unknown length (a pipe): grow only as the data arrive.
        for (std::int32_t done = 0; done < n;) {
            // A count of 10000 is read as 4096, 4096 and 1808 records, so a huge count is not
            // allocated up front on the strength of the header alone.
            const std::int32_t batch = std::min(READ_BATCH, n - done);
            records.resize(static_cast<std::size_t>(done + batch));
            stream.readBlock(records.data() + done, static_cast<std::size_t>(batch) * RECORD_BYTES);
            done += batch;
        }
    }
    for (const IcRecord& r : records)
        if (!usable(r)) BinaryStream::throwCorrupt();
    return records;
}

void writeIcRecordBlock(BinaryStream& stream, const std::vector<IcRecord>& records) {
    stream.writeInt(static_cast<std::int32_t>(records.size()));
    for (const IcRecord& r : records) stream.writeBlock(&r, RECORD_BYTES);
}

namespace {
// Starts at 1 because an empty thread slot holds 0, which must match no cache.
std::atomic<std::uint64_t> nextCacheSerial{1};
} // namespace

// The structure is not built here: virtual calls do not reach the derived class during base
// construction, so the derived constructor builds it.
IrradianceCacheBase::IrradianceCacheBase(const IcParams& params, const Pos& sceneMin, const Pos& sceneMax,
                                         const StatsCounters* stats)
    : params_(params), rootBox_(icRootBox(sceneMin, sceneMax)), stats_(stats),
      serial_(nextCacheSerial.fetch_add(1, std::memory_order_relaxed)) {}

IcRecordFactory& IrradianceCacheBase::threadFactory() const {
    // One factory per rendering thread, made again only for another cache (its settings).
    struct Slot {
        std::uint64_t serial = 0;
        std::unique_ptr<IcRecordFactory> factory;
    };
    thread_local Slot slot;
    // Compares serials rather than addresses, since a new cache may occupy the address of a
    // destroyed one and would then get a factory with the old settings. There is one slot per
    // thread, so the returned reference lasts until this thread asks on behalf of another cache.
    if (slot.serial != serial_ || !slot.factory) {
        slot.factory = std::make_unique<IcRecordFactory>(params_);
        slot.serial = serial_;
    }
    return *slot.factory;
}

bool IrradianceCacheBase::lookup(WideRGB& out, ShadeContext& context, IcSide side) {
    const std::int32_t thread = context.threadIndex;
    if (stats_) stats_->add(thread, STATS_IC_INTERPOLATIONS);
    const Pos p = context.hit.getPosition();
    const Dir n = icSideNormal(context, side);
    struct Gather {
        const IrradianceCacheBase* cache;
        Pos p;
        Dir n;
        WideRGB sum;
        float weights;
        int count;
        std::uint64_t reported, used;
    } s{this, p, n, WideRGB::BLACK, 0.0f, 0, 0, 0};
    {
        // The guard's scope must end before addRecord below, which takes the same non-recursive
        // mutex itself.
        std::shared_lock<std::shared_mutex> guard(lock_);
        candidates(
            p,
            [](void* state, std::int32_t i) {
                Gather& g = *static_cast<Gather*>(state);
                ++g.reported;
                const IcRecord& rec = g.cache->records_[static_cast<std::size_t>(i)];
                if (beyondReach(rec, g.p, g.cache->params_.smoothedWeightScale)) return;
                IcWeight w;
                if (!icRecordWeight(rec, g.p, g.n, g.cache->params_.smoothedWeightScale, g.cache->params_, w)) return;
                if (!(w.w > 1e-6f)) return;
                ++g.used;
                // The factor g scales the record's value but not the divisor, so the result
                // remains a weighted mean of extrapolated values.
                g.sum += rec.irradiance * (w.w * w.g);
                g.weights += w.w;
                // Smoothing widens who blends in, not who counts as support. In the second schema
                // with e = 0.8, a smoothed scale of 1 gives w = 0.2 while an unsmoothed 1.5 gives
                // strict = -0.2: the record adds to the sum, but to the count only with relaxed
                // interpolation.
                if (w.strict > 0.0f || g.cache->params_.relaxedInterpolation) ++g.count;
            },
            &s);
    }
    if (stats_) {
        stats_->add(thread, STATS_IC_REPORTED, s.reported);
        stats_->add(thread, STATS_IC_USED, s.used);
    }
    if (s.count >= params_.minInterpSamples && s.weights > 0.0f) {
        out = icSideWeight(context, side) * (s.sum * (1.0f / s.weights));
        return true;
    }
    // Corners not path traced: the point gets a record of its own, which serves later lookups.
    if (!params_.pathtracingCorners) {
        // No lock is held while the record is made, so two threads may each add one for
        // neighbouring points. The new record answers this lookup directly, without interpolation.
        IcRecordFactory& factory = threadFactory();
        IcRecord record;
        if (factory.createRecord(context, side, record)) {
            addRecord(record, thread);
            if (stats_) stats_->add(thread, STATS_IC_RECORDS);
            out = icSideWeight(context, side) * record.irradiance;
            return true;
        }
    }
    out = WideRGB::BLACK;
    return false;
}

// Uses the unsmoothed scale throughout, so every contributing record counts, unlike in the render
// lookup.
bool IrradianceCacheBase::needsRecord(const Pos& p, const Dir& n, WideRGB& t) const {
    struct Gather {
        const IrradianceCacheBase* cache;
        Pos p;
        Dir n;
        WideRGB sum;
        float weights;
        int count;
        int remembered;
        // Only the first remembered entries are read back, and each of those is written before.
        WideRGB values[REMEMBERED];
    };
    Gather s;
    s.cache = this;
    s.p = p;
    s.n = n;
    s.sum = WideRGB::BLACK;
    s.weights = 0.0f;
    s.count = 0;
    s.remembered = 0;
    {
        std::shared_lock<std::shared_mutex> guard(lock_);
        candidates(
            p,
            [](void* state, std::int32_t i) {
                Gather& g = *static_cast<Gather*>(state);
                const IcRecord& rec = g.cache->records_[static_cast<std::size_t>(i)];
                if (beyondReach(rec, g.p, g.cache->params_.weightScale)) return;
                IcWeight w;
                if (!icRecordWeight(rec, g.p, g.n, g.cache->params_.weightScale, g.cache->params_, w)) return;
                if (!(w.w > 1e-6f)) return;
                const WideRGB value = rec.irradiance * w.g;
                g.sum += value * w.w;
                g.weights += w.w;
                ++g.count;
                if (g.remembered < REMEMBERED) g.values[g.remembered++] = value;
            },
            &s);
    }
    t = WideRGB::BLACK;
    // With too few records t stays black; when the colour test below asks for a record, t already
    // holds the interpolation.
    if (s.count < params_.minInterpSamples || !(s.weights > 0.0f)) return true;
    t = s.sum * (1.0f / s.weights);
    const float tm = (t.r + t.g + t.b) / 3.0f;
    for (int k = 0; k < s.remembered; ++k) {
        const WideRGB& b = s.values[k];
        const float d = std::max({std::fabs(t.r - b.r), std::fabs(t.g - b.g), std::fabs(t.b - b.b)});
        const float bm = (b.r + b.g + b.b) / 3.0f;
        // The largest channel difference is taken relative to the mean of the two brightnesses.
        // With both at 1, a difference of 0.2 gives 0.2. With both at 0.05 the floor makes the
        // divisor 0.15 rather than 0.05, so small differences in dark places do not demand
        // records.
        if (d / (0.5f * std::max(bm + tm, 0.3f)) > params_.colorThreshold) return true;
    }
    return false;
}

WideRGB IrradianceCacheBase::lookupOrAdd(ShadeContext& context, IcRecordFactory& factory, IcSide side) {
    WideRGB t;
    if (needsRecord(context.hit.getPosition(), icSideNormal(context, side), t)) {
        IcRecord record;
        if (factory.createRecord(context, side, record)) {
            addRecord(record, context.threadIndex);
            if (stats_) stats_->add(context.threadIndex, STATS_IC_RECORDS);
            // Outside mode 2 the preview shows red where a record was added and black where the
            // interpolation sufficed. Green marks a failed creation in every mode.
            return params_.vizualization == 2 ? icSideWeight(context, side) * record.irradiance : icMarker(Rgb::RED);
        }
        return icMarker(Rgb::GREEN);
    }
    return params_.vizualization == 2 ? icSideWeight(context, side) * t : WideRGB::BLACK;
}

void IrradianceCacheBase::addRecord(const IcRecord& record, std::int32_t) {
    const Pos p = record.position;
    const float radius = record.radius;
    {
        // Neighbours whose influence reaches past the new record shrink towards it.
        std::shared_lock<std::shared_mutex> guard(lock_);
        struct Clamp {
            IrradianceCacheBase* cache;
            Pos p;
            float radius;
        } s{this, p, radius};
        candidates(
            p,
            [](void* state, std::int32_t i) {
                Clamp& c = *static_cast<Clamp*>(state);
                IcRecord& rec = c.cache->records_[static_cast<std::size_t>(i)];
                // A new radius of 0.5 at distance 1 limits the neighbour to 1.5: a radius of 4
                // falls to that, while 1.2 stays. The neighbour's minSpacing is the lower bound,
                // and the new record's own radius is not adjusted.
                const float limit = std::max(rec.minSpacing, c.radius + distance(rec.position, c.p));
                std::atomic_ref<float> r(rec.radius);
                float current = r.load(std::memory_order_relaxed);
                // A failed exchange reloads current, so the loop ends as soon as another thread
                // has lowered the radius to the limit or below. Concurrent clamps can thus only
                // shrink it.
                while (limit < current && !r.compare_exchange_weak(current, limit, std::memory_order_relaxed)) {
                }
            },
            &s, true);
    }
    // Appending may move the whole array, so no reader may be inside. Taking the index under this
    // lock keeps indices dense, as the structures require.
    std::unique_lock<std::shared_mutex> guard(lock_);
    records_.push_back(record);
    const std::int32_t index = static_cast<std::int32_t>(records_.size() - 1);
    // The structure keeps this search radius even if the record shrinks later. Its candidates then
    // remain a superset, merely a looser one until the next build.
    insertStructure(index, p, radius * params_.searchRadiusScale());
    ++addedSinceBuild_;
}

void IrradianceCacheBase::rebuildIfNeeded() {
    std::unique_lock<std::shared_mutex> guard(lock_);
    // The build resets the counter, so a second call without additions does nothing.
    if (addedSinceBuild_ != 0) buildStructure();
}

void IrradianceCacheBase::setRecords(std::vector<IcRecord> records) {
    std::unique_lock<std::shared_mutex> guard(lock_);
    records_ = std::move(records);
    buildStructure();
}

void IrradianceCacheBase::loadRecords(BinaryStream& stream, const Abstract::Camera* camera, Abstract::Logger* logger) {
    std::vector<IcRecord> loaded;
    try {
        // Reading happens before the lock is taken, so lookups are not held up by the stream. A
        // bad block empties the cache and the exception goes on to the caller.
        loaded = readIcRecordBlock(stream);
    } catch (...) {
        setRecords({});
        throw;
    }
    const std::int32_t n = static_cast<std::int32_t>(loaded.size());
    if (camera) {
        for (IcRecord& r : loaded) {
            const Dir normal = r.normal.xyz0();
            const float p0 = camera->getPixelWorldSize(0.5f, r.position, &normal, 3.0f);
            // A footprint of 0.01 with factor 20 lowers a maxSpacing of 1 to 0.2. This must
            // precede the radius clamp, which uses the result; a footprint that is not finite
            // leaves the stored spacing in force.
            if (std::isfinite(p0)) r.maxSpacing = std::min(r.maxSpacing, p0 * params_.maxSpacingFactor);
            r.radius = std::min(r.radius, r.maxSpacing);
            // A zero spacing from the camera would leave a radius that divides by zero.
            if (!(r.radius > 0.0f)) r.radius = std::max(r.minSpacing, 1e-20f);
        }
    }
    // The measured time includes waiting for the exclusive lock.
    const std::int64_t start = Win::clockMs();
    {
        std::unique_lock<std::shared_mutex> guard(lock_);
        records_ = std::move(loaded);
        addedSinceBuild_ = n;
        if (addedSinceBuild_ != 0) buildStructure();
    }
    if (logger)
        logger->log(String("ICstruct build time: ") + Str::fromUnsigned(static_cast<std::uint64_t>(Win::clockMs() - start)) + "ms",
                    Abstract::Logger::LOG_TIMING);
    if (stats_) stats_->set(0, STATS_IC_RECORDS, static_cast<std::uint64_t>(n));
}

void IrradianceCacheBase::saveRecords(BinaryStream& stream) const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    writeIcRecordBlock(stream, records_);
}

std::size_t IrradianceCacheBase::memoryUsage() const {
    std::shared_lock<std::shared_mutex> guard(lock_);
    // Counts capacity rather than size, so room reserved by growth is included.
    return records_.capacity() * sizeof(IcRecord) + structureMemory();
}

} // namespace Nuvela
