#pragma once
// Small helpers shared by the cameras: key blending at a shutter time, fast square roots,
// solving a film-plane offset for film coordinates and pixel truncation.
#include <cmath>
#include <cstdint>
#include <limits>

#include "scene/cameras/Camera.h"
#include "scene/AnimatedValue.h"

namespace Nuvela::CameraMath {

inline constexpr float INF = std::numeric_limits<float>::infinity();
inline constexpr Vector2 FILM_MISS{INF, INF};

// Hardware reciprocal square root estimate (about 12 bits).
NUVELA_FORCEINLINE float fastRsqrt(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
// Square root as the reciprocal of the estimate; 0 gives 0.
NUVELA_FORCEINLINE float fastSqrt(float x) { return 1.0f / fastRsqrt(x); }

// Where a shutter time falls among a camera's keys (count 0: the members are constants).
struct KeyTime {
    int count;
    int index;
    float fraction;
};

NUVELA_FORCEINLINE KeyTime keyTime(int keyCount, float t) {
    if (keyCount < 2) return {0, 0, 0.0f};
    KeyBlend kb = locateKey(keyCount, t);
    return {keyCount, kb.index, kb.fraction};
}

// A member with the camera's key count evaluated at a located time.
template <class T>
NUVELA_FORCEINLINE T at(const AnimatedValue<T>& v, const KeyTime& kt) {
    if (kt.count == 0) return v.value;
    return blendKeys(v.keys[kt.index], v.keys[kt.index + 1], kt.fraction);
}

// Sizes a camera member to the camera's key count and sets key k (or the constant).
template <class T>
inline void setKey(AnimatedValue<T>& v, int keyCount, int k, const T& value) {
    if (keyCount == 0)
        v.value = value;
    else
        v.keys[k] = value;
}

// Solves offset = x X + y Y on two coordinate rows: row i is the first with |X_i| >= thresholdX,
// row j the first other with |Y_j| >= thresholdY. False when no such rows exist.
NUVELA_FORCEINLINE bool solveOnFilm(const Dir& offset, const Dir& X, const Dir& Y, float thresholdX, float thresholdY,
                                    Vector2& out) {
    int i = 0;
    while (i < 3 && !(std::fabs(X[i]) >= thresholdX && X[i] != 0.0f)) ++i;
    if (i == 3) return false;
    int j = 0;
    while (j < 3 && (j == i || !(std::fabs(Y[j]) >= thresholdY && Y[j] != 0.0f))) ++j;
    if (j == 3) return false;
    float ratio = X[j] / X[i];
    float y = (offset[j] - ratio * offset[i]) / (Y[j] - ratio * Y[i]);
    float x = (offset[i] - y * Y[i]) / X[i];
    out = Vector2(x, y);
    return true;
}

// Film position truncated toward zero to a pixel; false when it is not finite.
NUVELA_FORCEINLINE bool filmPixel(const Vector2& film, int& x, int& y) {
    if (!(std::fabs(film.x) < INF) || !(std::fabs(film.y) < INF)) return false;
    constexpr float LIMIT = 1073741824.0f;
    x = static_cast<int>(std::fmax(-LIMIT, std::fmin(LIMIT, film.x)));
    y = static_cast<int>(std::fmax(-LIMIT, std::fmin(LIMIT, film.y)));
    return true;
}

NUVELA_FORCEINLINE bool insideRegion(const ImageRegion& r, int x, int y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

} // namespace Nuvela::CameraMath
