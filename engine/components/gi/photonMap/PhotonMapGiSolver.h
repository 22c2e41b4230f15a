#pragma once
#include <cstddef>
#include <cmath>
#include <cstdint>

#include "components/gi/GiSolver.h"
#include "components/gi/photonMap/PhotonMap.h"
#include "math/BsdfComponents.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

class RenderSession;
struct BsdfHitRecord;
namespace Abstract {
class Settings;
}

// The photon map's settings. GI mode reads gi.photons.*; the progressive photon mapping
// engine fills the progressive column (ppm.*).
struct PhotonMapParams {
    std::int32_t emitted = 5000000;
    std::int32_t lookupCount = 50;
    bool storeDirect = true;
    std::int32_t depth = -1;
    std::int32_t filter = 1;
    bool progressive = false;
    // Progressive mode: the first radius in pixels and the reduction of the radius schedule.
    float initialRadius = 2.0f;
    float alpha = 0.666f;
    bool doPreviz = true;

    static PhotonMapParams fromSettings(const Abstract::Settings& settings);
    static PhotonMapParams progressiveFromSettings(const Abstract::Settings& settings);
};

// GI from photons: shoots photons from the lights, stores them on every surface that is not
// purely specular and estimates the light at a hit from the photons around it. The perfectly
// specular part of a hit is path traced. In GI mode the lookup radius is fixed by the light
// power and the photon count; in progressive mode (owned by the PPM engine, precomputed once
// per iteration) it is a number of pixels that shrinks from iteration to iteration.
class PhotonMapGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    // Photons one estimate can handle: the largest gi.photons.lookupCount the registry allows.
    // The query's results live on the stack, sized by this; lookupCount is clamped to it.
    static constexpr int MAX_LOOKUP = 1000;
    // Density kernels of gi.photons.filter.
    enum Filter : int { CONSTANT = 0, CONE = 1, EPANECHNIKOV = 2, BIWEIGHT = 3, GAUSSIAN = 4 };

    // GI mode from the session's settings.
    explicit PhotonMapGiSolver(RenderSession& session);
    PhotonMapGiSolver(RenderSession& session, const PhotonMapParams& params);
    ~PhotonMapGiSolver() override;

    bool evaluate(ShadeContext& context, ShadeResult& result) override;
    // Shoots a fresh photon map, then moves to the next radius.
    void precompute() override;
    // Radius (float32), then int32 count and count 64-byte photon records.
    void save(BinaryStream& stream) override;
    // Photon maps are not read back: throws a clear error and reads nothing.
    void load(BinaryStream& stream) override;
    std::size_t memoryUsage() const override;
    bool needsSecondarySolver() const override { return handsOnToSecondary(GiSolverKind::PhotonMap); }

    // The photon estimate of the light leaving the context's hit towards the ray origin, per
    // BSDF component.
    BsdfComponents densityEstimate(const ShadeContext& context) const;

    // Kernel value at rho = distance / radius in [0, 1]. Over the unit disc each kernel but the
    // Gaussian (cut at the radius) integrates to 1. Other filters throw the STOP exception.
    static float kernel(int filter, float rho);
    // The radius after iteration n (n >= 1) of the progressive schedule.
    static float nextRadius(float radius, int n, float alpha) {
        return radius * std::sqrt((static_cast<float>(n) + alpha) / static_cast<float>(n + 1));
    }
    // Weight of a hit's diffuse and glossy part: photons are stored and read where it is above
    // 1e-6.
    static float storeWeight(const BsdfHitRecord& record);

    float radius() const { return radius_; }
    int iteration() const { return iteration_; }
    const PhotonMapParams& params() const { return params_; }
    const PhotonMap& map() const { return map_; }

private:
    PhotonMapParams params_;
    RenderSession& session_;
    PhotonMap map_;
    float radius_ = 0.0f;
    std::int32_t iteration_ = 0;
};

} // namespace Nuvela
