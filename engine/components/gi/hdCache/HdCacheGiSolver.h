#pragma once
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "components/gi/GiSolver.h"
#include "components/gi/hdCache/HdRecord.h"
#include "components/gi/hdCache/HdRecordTree.h"
#include "math/WideRGB.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

class RenderSession;
class ShadingCore;
struct StatsCounters;
namespace Abstract {
class Settings;
class Camera;
class Logger;
} // namespace Abstract

// The HD cache's settings, read once by the solver.
struct HdCacheParams {
    bool role = false;
    std::int32_t interpolationCount = 3;
    float dirSensitivity = 2.0f;
    float posSensitivity = 20.0f;
    float normalSensitivity = 3.0f;
    float sampleMultiplier = 256.0f / 16.0f;
    float smoothing = 2.0f;
    float minDiffuseFraction = 1.0f - 0.9f;
    std::int32_t maxRecords = 100000;
    std::int32_t writePasses = 0;

    static HdCacheParams fromSettings(const Abstract::Settings& settings, bool primary);
};

// What the solver reads of the render besides its settings; the session fills it, tests fill
// one directly.
struct HdCacheServices {
    const Abstract::Camera* camera = nullptr;
    const ShadingCore* shading = nullptr;
    const StatsCounters* stats = nullptr;
    // Where a loaded file's unusable records are reported; may be null.
    Abstract::Logger* logger = nullptr;
    Pos sceneMin{-1, -1, -1, 0};
    Pos sceneMax{1, 1, 1, 0};
};

// Caches the outgoing radiance of surface points reached after a non-specular bounce and answers
// nearby points by interpolating the nearest records; falls back to path tracing elsewhere.
class HdCacheGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    enum LookupResult : int { FOUND = 0, MISS = 1, NOT_APPLICABLE = 2 };

    HdCacheGiSolver(RenderSession& session, bool primary);
    HdCacheGiSolver(const HdCacheParams& params, const HdCacheServices& services, RenderSession* session = nullptr);
    ~HdCacheGiSolver() override;

    bool evaluate(ShadeContext& context, ShadeResult& result) override;
    void precompute() override;
    // Record block: int32 count and count x 64-byte records.
    void save(BinaryStream& stream) override;
    // Replaces the records by a record block; a bad block leaves the cache empty and throws.
    void load(BinaryStream& stream) override;
    std::size_t memoryUsage() const override;
    bool needsSecondarySolver() const override { return handsOnToSecondary(GiSolverKind::HdCache); }

    int lookup(const ShadeContext& context, WideRGB& value, float& transparency) const;
    // Shades a copy of the context by path tracing into result and stores the record.
    void insertRecord(const ShadeContext& context, ShadeResult& result);
    void rebuild();
    // The colour the precomputation preview shows for a vertex (green where no record answers).
    WideRGB evaluateForPrecomputation(const ShadeContext& context);
    // Stops locking: no more records can arrive.
    void freeze();

    const std::vector<HdRecord>& records() const { return records_; }
    const HdRecordTree& tree() const { return tree_; }
    const HdCacheParams& params() const { return params_; }
    bool insertionOpen() const { return insertionOpen_.load(std::memory_order_acquire); }
    int addedSinceBuild() const { return addedSinceBuild_; }
    bool doPreviz() const { return doPreviz_; }
    RenderSession* session() const { return session_; }

    // Diffuse fraction of a prepared shading point: (diffuse + translucency + rough reflect and
    // refract) over the total albedo; 0 for a black BSDF.
    static float diffuseFraction(const ShadeContext& context);

private:
    void init();
    // The weighted mean of the found records (under the lock while insertion is open): FOUND, or
    // MISS when no record is close enough.
    int interpolate(const HdRecordTree::Neighbour* found, int count, const Dir& wo, const Dir& n, float f, float s,
                    WideRGB& value, float& transparency) const;

    HdCacheParams params_;
    HdCacheServices services_;
    RenderSession* session_ = nullptr;
    bool doPreviz_ = true;
    std::vector<HdRecord> records_;
    HdRecordTree tree_;
    int addedSinceBuild_ = 0;
    float inverseSmoothing_ = 0.5f;
    mutable std::shared_mutex lock_;
    std::atomic<bool> insertionOpen_{true};
    // records_.size(), readable without the lock.
    std::atomic<int> recordCount_{0};
};

} // namespace Nuvela
