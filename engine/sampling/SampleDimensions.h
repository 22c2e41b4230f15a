#pragma once
// The pixel-sampler dimensions the engines draw from. A pair drawn at d takes d and d + 1.
//
//    0- 1  pixel jitter (the film position)       25-44  light pairs of camera bounces 0-9
//    2- 3  lens                                   45-46  shared: every further draw
//    4     shutter time                           47-48  emission point of a light particle
//    5-24  BSDF pairs of camera bounces 0-9       49-50  emission direction
//                                                 51-70  BSDF pairs of particle bounces 0-9
//
// Bounces from FIXED_BOUNCES on have no pairs of their own: they draw at DIM_RANDOM, as do
// roulette, pass-through, component choice, the pixel shuffle and shading points.

namespace Nuvela {

inline constexpr int DIM_JITTER = 0;
inline constexpr int DIM_LENS = 2;
inline constexpr int DIM_TIME = 4;
inline constexpr int DIM_BSDF = 5;
inline constexpr int DIM_LIGHT = 25;
inline constexpr int DIM_RANDOM = 45;
inline constexpr int DIM_EMIT_POINT = 47;
inline constexpr int DIM_EMIT_DIRECTION = 49;
inline constexpr int DIM_PARTICLE_BOUNCE = 51;

// The order of a render region's pixels (drawn from the session's pixel sampler).
inline constexpr int DIM_PIXEL_SHUFFLE = DIM_RANDOM;
// The pair a fresh sampler is asked for once, to key the seeds of a precomputation's paths.
inline constexpr int DIM_SEED_BASE = DIM_JITTER;

// Dimensions between the pairs of two successive bounces, and the bounces that have pairs.
inline constexpr int BOUNCE_STRIDE = 2;
inline constexpr int FIXED_BOUNCES = 10;
// One past the last dimension of the layout.
inline constexpr int LAYOUT_DIMENSIONS = DIM_PARTICLE_BOUNCE + BOUNCE_STRIDE * FIXED_BOUNCES;

// The pair of bounce `depth` in the block that starts at first (DIM_RANDOM past the block).
constexpr int bounceDimension(int first, int depth) {
    return depth < FIXED_BOUNCES ? first + BOUNCE_STRIDE * depth : DIM_RANDOM;
}
// BSDF and light-sampling pairs of a camera path's bounce, the lobe pair of a particle's.
constexpr int bsdfDimension(int depth) { return bounceDimension(DIM_BSDF, depth); }
constexpr int lightDimension(int depth) { return bounceDimension(DIM_LIGHT, depth); }
constexpr int particleBounceDimension(int depth) { return bounceDimension(DIM_PARTICLE_BOUNCE, depth); }

// Each block ends where the next begins.
static_assert(DIM_LENS == DIM_JITTER + 2 && DIM_TIME == DIM_LENS + 2 && DIM_BSDF == DIM_TIME + 1);
static_assert(DIM_LIGHT == DIM_BSDF + BOUNCE_STRIDE * FIXED_BOUNCES);
static_assert(DIM_RANDOM == DIM_LIGHT + BOUNCE_STRIDE * FIXED_BOUNCES);
static_assert(DIM_EMIT_POINT == DIM_RANDOM + 2 && DIM_EMIT_DIRECTION == DIM_EMIT_POINT + 2);
static_assert(DIM_PARTICLE_BOUNCE == DIM_EMIT_DIRECTION + 2);

} // namespace Nuvela
