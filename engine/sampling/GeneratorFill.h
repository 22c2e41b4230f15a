#pragma once
// Values and pairs straight from a generator, as every pixel sampler draws them.
#include "math/Vector2.h"
#include "sampling/Random.h"

namespace Nuvela {

template <class R>
inline void fillFromGenerator(R& random, int count, float* out) {
    for (int i = 0; i < count; ++i) out[i] = floatFromBits(random.next());
}

// Each pair takes two outputs: the second is x, the first y.
template <class R>
inline void fillFromGenerator(R& random, int count, Vector2* out) {
    for (int i = 0; i < count; ++i) {
        const float first = floatFromBits(random.next());
        const float second = floatFromBits(random.next());
        out[i] = Vector2(second, first);
    }
}

} // namespace Nuvela
