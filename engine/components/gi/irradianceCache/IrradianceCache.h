#pragma once
// The irradiance cache over one search structure: records, lookups with gradient-corrected
// weights, insertion with neighbour clamping, and the record block of the files.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "components/gi/irradianceCache/IcParams.h"
#include "components/gi/irradianceCache/IcRecord.h"
#include "components/gi/irradianceCache/IcSearchStructures.h"
#include "math/Rgb.h"
#include "math/WideRGB.h"

namespace Nuvela {

class ShadeContext;
class BinaryStream;
class IcRecordFactory;
struct StatsCounters;
namespace Abstract {
class Camera;
class Logger;
} // namespace Abstract

// Weight of record rec at point p with side normal n; w > 1e-6 contributes. strict receives the
// weight with the unsmoothed scale; g the extrapolation factor of a contributing record.
struct IcWeight {
    float w;
    float strict;
    float g;
};

// Weight rule shared by both lookups: false when the record lies in front of the point.
bool icRecordWeight(const IcRecord& rec, const Pos& p, const Dir& n, float scale, const IcParams& params, IcWeight& out);

// A side's normal (the shading normal or its negation) and weight (diffuse or translucency).
Dir icSideNormal(const ShadeContext& context, IcSide side);
const WideRGB& icSideWeight(const ShadeContext& context, IcSide side);

// A preview marker colour in the working space.
WideRGB icMarker(const Rgb& colour);

// Reads a record block (int32 count, count x 128 bytes): the count is checked against what the
// stream holds before anything is allocated, and every record must be finite with a positive
// radius; a bad block throws (file exception for sizes, the stream's STOP for bad values).
std::vector<IcRecord> readIcRecordBlock(BinaryStream& stream);
void writeIcRecordBlock(BinaryStream& stream, const std::vector<IcRecord>& records);

// What the cache needs besides its records and structure; shared by the three instances.
class IrradianceCacheBase {
public:
    // Largest number of per-record values the precomputation lookup remembers at one point;
    // further contributing records take part in the interpolation but not in the colour test.
    static constexpr int REMEMBERED = 315;

    IrradianceCacheBase(const IcParams& params, const Pos& sceneMin, const Pos& sceneMax, const StatsCounters* stats);
    virtual ~IrradianceCacheBase() = default;

    // Render lookup for one side: true and out = side weight x interpolation when enough records
    // contribute, else false. With corners not path traced a point without enough records gets
    // a record on the spot (at any path depth), which joins the cache and serves later lookups.
    bool lookup(WideRGB& out, ShadeContext& context, IcSide side);
    // Precomputation lookup: adds a record where the interpolation is poor; answers the preview colour.
    WideRGB lookupOrAdd(ShadeContext& context, IcRecordFactory& factory, IcSide side);
    // The precomputation's test at p with side normal n: true when a new record is needed (too
    // few records contribute or one differs too much in colour); t receives the interpolation.
    bool needsRecord(const Pos& p, const Dir& n, WideRGB& t) const;
    // Lowers the neighbours' radii to the new record, then appends and inserts it.
    void addRecord(const IcRecord& record, std::int32_t thread);
    // Rebuilds the structure when records were added since the last build.
    void rebuildIfNeeded();

    // Replaces the records by a stream's record block (the cache is left empty when it is bad),
    // with clamping of spacing and radius to the camera's pixel footprint when camera is set.
    void loadRecords(BinaryStream& stream, const Abstract::Camera* camera, Abstract::Logger* logger);
    void saveRecords(BinaryStream& stream) const;

    // Replaces the records (tests and tools) and rebuilds.
    void setRecords(std::vector<IcRecord> records);
    const std::vector<IcRecord>& records() const { return records_; }
    int addedSinceBuild() const { return addedSinceBuild_; }
    const IcParams& params() const { return params_; }
    std::size_t memoryUsage() const;

protected:
    virtual void buildStructure() = 0;
    virtual void insertStructure(std::int32_t index, const Pos& p, float r) = 0;
    virtual std::size_t structureMemory() const = 0;
    // Visits the candidate indices at p; nearby: only those whose sphere's box holds p.
    virtual void candidates(const Pos& p, void (*visit)(void*, std::int32_t), void* state, bool nearby = false) const = 0;

    // The calling thread's factory for records made during rendering.
    IcRecordFactory& threadFactory() const;

    IcParams params_;
    IcBox rootBox_;
    const StatsCounters* stats_;
    std::vector<IcRecord> records_;
    int addedSinceBuild_ = 0;
    mutable std::shared_mutex lock_;
    // Tells the caches apart for the per-thread factories.
    std::uint64_t serial_;
};

template <class S>
class IrradianceCache final : public IrradianceCacheBase {
public:
    using IrradianceCacheBase::IrradianceCacheBase;
    IrradianceCache(const IcParams& params, const Pos& sceneMin, const Pos& sceneMax, const StatsCounters* stats)
        : IrradianceCacheBase(params, sceneMin, sceneMax, stats) {
        buildStructure();
    }
    const S& structure() const { return structure_; }

protected:
    void buildStructure() override {
        structure_.build(records_.data(), static_cast<int>(records_.size()), rootBox_, params_.searchRadiusScale());
        addedSinceBuild_ = 0;
    }
    void insertStructure(std::int32_t index, const Pos& p, float r) override { structure_.insert(index, p, r); }
    std::size_t structureMemory() const override { return structure_.memoryUsage(); }
    void candidates(const Pos& p, void (*visit)(void*, std::int32_t), void* state, bool nearby = false) const override {
        if (nearby) structure_.forEachNearby(p, [&](std::int32_t i) { visit(state, i); });
        else structure_.forEachCandidate(p, [&](std::int32_t i) { visit(state, i); });
    }

private:
    S structure_;
};

} // namespace Nuvela
