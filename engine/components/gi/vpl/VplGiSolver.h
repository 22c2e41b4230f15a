#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "components/gi/GiSolver.h"
#include "base/Stack.h"
#include "threads/ThreadBuffers.h"
#include "math/Dir.h"
#include "math/Pos.h"
#include "math/WideRGB.h"
#include "scene/materials/bsdf/BsdfHitRecord.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

class RenderSession;
template <class Owner, class Handler>
class ParticleTracer;
namespace Abstract {
class Bsdf;
}

// One stored vertex of a light path.
struct VirtualPointLight {
    Pos position;
    // Towards where the light came from (the reversed direction of the arriving ray).
    Dir incoming;
    BsdfHitRecord record;
    // The surface's BSDF (not owned).
    const Abstract::Bsdf* bsdf;
    // Throughput of the light path on arrival.
    WideRGB power;
};

// Indirect light from virtual point lights: light paths shot from the lights leave a VPL at
// every non-specular surface they reach; a shaded hit adds direct light and the light of a set
// of VPLs connected to it by shadow rays. Perfectly specular lobes are path traced instead.
// In progressive mode (the VPL engine) every precompute shoots a fresh set and keeps a random
// subset of progressiveBatch VPLs, all of which every shading connects.
class VplGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    struct VplHandler;
    using Tracer = ParticleTracer<VplGiSolver, VplHandler>;

    VplGiSolver(RenderSession& session, bool progressive);
    ~VplGiSolver() override;

    // Adds direct light and the VPLs' light at the hit; always true.
    bool evaluate(ShadeContext& context, ShadeResult& result) override;
    // Shoots light paths and fills the VPL list (nothing when the lights carry no power).
    void precompute() override;
    // The VPL set is never written to or read from a GI file: both throw STOP.
    void save(BinaryStream& stream) override;
    void load(BinaryStream& stream) override;
    std::size_t memoryUsage() const override { return 0; }
    bool needsSecondarySolver() const override { return handsOnToSecondary(GiSolverKind::Vpl); }

    // Light of VPL i reaching the context's prepared hit and leaving it towards the ray origin,
    // clamped; black when the pair faces away or a VPL lies on the hit.
    WideRGB connect(int i, const ShadeContext& context) const;

    // Importance of a prepared hit: the mean of its rough-weighted albedos remapped as the
    // path-tracing estimator does; VPLs are stored and gathered only where it exceeds 1e-6.
    static float importance(const BsdfHitRecord& record);

    int emittedCount() const { return emittedCount_; }
    int usedCount() const { return usedCount_; }
    float clamping() const { return clamping_; }
    int progressiveBatch() const { return progressiveBatch_; }
    bool progressive() const { return progressive_; }
    float normaliser() const { return normaliser_; }
    float sampleScale() const { return sampleScale_; }
    const Stack<VirtualPointLight>& vpls() const { return vpls_; }

private:
    friend struct VplHandler;

    RenderSession& session_;
    int emittedCount_ = 1000000;
    int usedCount_ = 150;
    float clamping_ = 50.0f;
    int progressiveBatch_ = 150;
    bool progressive_ = false;
    // Guards vpls_ while the shooting threads append to it.
    std::mutex lock_;
    Stack<VirtualPointLight> vpls_;
    std::unique_ptr<Tracer> tracer_;
    // Each shooting thread's VPL buffer, kept from one shooting to the next (indexed by the
    // thread index; grown under the tracer's lock).
    ThreadBuffers<VirtualPointLight> threadBuffers_;
    float normaliser_ = 0.0f;
    float sampleScale_ = 1.0f;
};

} // namespace Nuvela
