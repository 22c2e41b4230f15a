#pragma once
// The closed diffuse box of the particle-engine tests, rendered or prepared for the photon map
// and the progressive photon mapping engine.
#include <memory>

#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "core/RenderSession.h"
#include "particle/BoxRenders.h"

namespace Nuvela::Testing {

class PhotonBox : public BoxRenders {
protected:
    // Relative difference of the 8 x 8 block means, worst block.
    static double worstBlockError(const BoxImage& a, const BoxImage& reference) {
        constexpr int B = 8;
        double worst = 0.0;
        for (int by = 0; by < H / B; ++by)
            for (int bx = 0; bx < W / B; ++bx) {
                const double r = reference.blockMean(bx, by, B);
                worst = std::max(worst, std::fabs(a.blockMean(bx, by, B) - r) / r);
            }
        return worst;
    }

    // A converged progressive render of the box (path-traced GI, the fixture's settings),
    // rendered once per test program.
    const BoxImage& reference() {
        static std::unique_ptr<BoxImage> image;
        if (!image) image = std::make_unique<BoxImage>(read(render(2, 256, 1)));
        return *image;
    }

    // A photon map of the session; GI mode unless the parameters say otherwise.
    static std::unique_ptr<PhotonMapGiSolver> solverOf(RenderSession& session, const PhotonMapParams& params) {
        return std::make_unique<PhotonMapGiSolver>(session, params);
    }
};

} // namespace Nuvela::Testing
