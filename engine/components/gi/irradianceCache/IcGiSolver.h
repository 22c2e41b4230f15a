#pragma once
#include <memory>

#include "components/gi/GiSolver.h"
#include "components/gi/irradianceCache/IcParams.h"
#include "components/gi/irradianceCache/IrradianceCache.h"
#include "base/String.h"
#include "math/WideRGB.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

class RenderSession;
class IcRecordFactory;

// The irradiance cache as the primary GI solver: it answers the first diffuse bounce (front
// side diffuse, back side translucency) and leaves the later bounces to a secondary solver.
class IcGiSolverBase : public Abstract::PrimaryGiSolver {
public:
    ~IcGiSolverBase() override;

    bool evaluate(ShadeContext& context, ShadeResult& result) override;
    // Incremental file (when enabled), the precomputation over the camera's first hits, the file again.
    void precompute() override;
    // Magic, record block, end magic.
    void save(BinaryStream& stream) override;
    void load(BinaryStream& stream) override;
    std::size_t memoryUsage() const override;
    bool needsSecondarySolver() const override { return handsOnToSecondary(GiSolverKind::IrradianceCache); }

    // The precomputation lookup of both sides at a prepared hit; answers the preview colour.
    virtual WideRGB lookupIrradiance(ShadeContext& context, IcRecordFactory& factory);
    // Rebuilds the search structure when records were added since the last build.
    virtual void rebuildStructure();

    const IcParams& params() const { return params_; }
    IrradianceCacheBase& cache() { return *cache_; }
    RenderSession& session() { return session_; }

    // The incremental record file of this render: the data folder followed by the file name.
    String incrementalPath() const;
    // Reads the incremental file into the cache (clamped to the camera); false when it cannot be opened.
    bool readIncrementalFile();
    void writeIncrementalFile();

protected:
    IcGiSolverBase(RenderSession& session, const IcParams& params);

    RenderSession& session_;
    IcParams params_;
    std::unique_ptr<IrradianceCacheBase> cache_;

private:
    // Traces the precomputation paths over the render region (no-op without a tracer).
    void tracePaths();
};

template <class Cache>
class IcGiSolver;

// One solver class per search structure.
template <class S>
class IcGiSolver<IrradianceCache<S>> final : public IcGiSolverBase {
public:
    explicit IcGiSolver(RenderSession& session) : IcGiSolver(session, paramsOf(session)) {}
    IcGiSolver(RenderSession& session, const IcParams& params) : IcGiSolverBase(session, params) {
        cache_ = std::make_unique<IrradianceCache<S>>(params_, sceneMin(session), sceneMax(session), statsOf(session));
    }

private:
    static IcParams paramsOf(RenderSession& session);
    static Pos sceneMin(RenderSession& session);
    static Pos sceneMax(RenderSession& session);
    static const StatsCounters* statsOf(RenderSession& session);
};

using IcOctreeGiSolver = IcGiSolver<IrradianceCache<IcMultirefOctree>>;
using IcKdTreeGiSolver = IcGiSolver<IrradianceCache<IcMultirefKdTree>>;
using IcBvhGiSolver = IcGiSolver<IrradianceCache<IcBvh>>;

extern template class IcGiSolver<IrradianceCache<IcMultirefOctree>>;
extern template class IcGiSolver<IrradianceCache<IcMultirefKdTree>>;
extern template class IcGiSolver<IrradianceCache<IcBvh>>;

} // namespace Nuvela
