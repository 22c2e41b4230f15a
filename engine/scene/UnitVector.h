#pragma once
#include "misc/math/Dir.h"

namespace Nuvela {

// v / |v| exactly as Dir::normalized gives it, without the library square root's error branch
// (hit completion runs it several times per hit).
NUVELA_FORCEINLINE Dir unitOf(const Dir& v) {
    const float length = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v.lengthSquared())));
    return Dir(_mm_div_ps(v.m, _mm_set1_ps(length)));
}

} // namespace Nuvela
