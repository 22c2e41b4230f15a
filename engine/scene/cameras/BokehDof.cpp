/*
 * Prepares a polygonal aperture as one triangle shared by the blades, plus one transform per blade
 * and key that turns it into place and then applies the lens frame. The lens frame has to be built
 * first because each blade transform multiplies it.
 */
#include "scene/cameras/BokehDof.h"

#include <algorithm>

namespace Nuvela {

namespace {

// R(a): turns aperture coordinates by -a (from b0 toward -b1).
AffineTm apertureTurn(float sine, float cosine) {
    return AffineTm(cosine, sine, 0.0f, 0.0f, -sine, cosine, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
}

} // namespace

void BokehDof::build(const CameraParams& d, int keyCount) {
    buildLensFrame(lensFrame, d, keyCount);
    const int blades = std::max(static_cast<int>(d.bokehBlades), MIN_BLADES);
    const float step = 6.2831855f / static_cast<float>(blades);

    __m128 sine, cosine;
    simdSinCos(_mm_set_ss(step * 0.5f), sine, cosine);
    const float halfSin = _mm_cvtss_f32(sine), halfCos = _mm_cvtss_f32(cosine);
    // The shared triangle straddles the x axis by half a step each way: 4 blades give corners
    // (0.707, -0.707) and (0.707, 0.707).
    wedgeCornerA = Dir(halfCos, -halfSin, 0.0f);
    wedgeCornerB = Dir(halfCos, halfSin, 0.0f);

    bladeFrames.resize(blades);
    for (int first = 0; first < blades; first += 4) {
        alignas(16) float angles[4], sines[4], cosines[4];
        for (int j = 0; j < 4; ++j) angles[j] = static_cast<float>(first + j) * step + d.bokehRotation;
        simdSinCos(_mm_load_ps(angles), sine, cosine);
        _mm_store_ps(sines, sine);
        _mm_store_ps(cosines, cosine);
        // Angles are computed four at a time, so the last batch may have spare lanes: 5 blades use
        // one lane of the second.
        for (int j = 0; j < 4 && first + j < blades; ++j) {
            AnimatedValue<AffineTm>& frame = bladeFrames[first + j];
            const AffineTm turn = apertureTurn(sines[j], cosines[j]);
            frame.keys.resize(keyCount);
            for (int k = 0; k < std::max(keyCount, 1); ++k)
                CameraMath::setKey(frame, keyCount, k, descriptionKey(lensFrame, k) * turn);
        }
    }
}

} // namespace Nuvela
