#pragma once
#include "math/Dir.h"

namespace Nuvela {

// std::sqrt(x) without the library's errno branch (the same square root).
NUVELA_FORCEINLINE float rootOf(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

// v / |v| exactly as Dir::normalized gives it, without the library square root's error branch
// (hit completion and the light samplers run it several times per hit or sample).
NUVELA_FORCEINLINE Dir unitOf(const Dir& v) { return Dir(_mm_div_ps(v.m, _mm_set1_ps(rootOf(v.lengthSquared())))); }

} // namespace Nuvela
