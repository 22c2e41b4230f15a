#include "scene/primitives/VolumeFractal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/Constants.h"
#include "math/SimdMath.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

NUVELA_FORCEINLINE __m128 splat(float v) { return _mm_set1_ps(v); }
NUVELA_FORCEINLINE __m128 madd(__m128 a, __m128 b, __m128 c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }

// Four points, one per lane.
struct Points {
    __m128 x, y, z;
};

std::int32_t clampInt(std::int32_t v, std::int32_t lo, std::int32_t hi) { return std::min(std::max(v, lo), hi); }

// NaN and infinities take the fallback; finite values are clamped into [lo, hi].
float clampFinite(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::min(std::max(v, lo), hi);
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Arctangent of non-negative arguments by Euler's series; +infinity gives pi / 2.
NUVELA_FORCEINLINE __m128 atanPositive(__m128 a) {
    const __m128 one = splat(1.0f);
    __m128 large = _mm_cmpgt_ps(a, one);
    __m128 u = Simd::select(large, _mm_div_ps(one, a), a);
    __m128 u2 = _mm_mul_ps(u, u);
    __m128 inv = _mm_div_ps(one, _mm_add_ps(one, u2));
    __m128 y = _mm_mul_ps(u2, inv);
    __m128 p = splat(1024.0f / 3003.0f);
    p = madd(p, y, splat(256.0f / 693.0f));
    p = madd(p, y, splat(128.0f / 315.0f));
    p = madd(p, y, splat(16.0f / 35.0f));
    p = madd(p, y, splat(8.0f / 15.0f));
    p = madd(p, y, splat(2.0f / 3.0f));
    p = madd(p, y, one);
    __m128 s = _mm_mul_ps(_mm_mul_ps(u, inv), p);
    s = Simd::select(_mm_cmplt_ps(u, splat(0.00035211173f)), u, s);
    return Simd::select(large, _mm_sub_ps(splat(HALF_PI), s), s);
}

// Single-argument arctangent, in (-pi/2, pi/2).
NUVELA_FORCEINLINE __m128 atanSigned(__m128 a) {
    __m128 sign = _mm_and_ps(a, Simd::signMask());
    return _mm_or_ps(atanPositive(Simd::abs(a)), sign);
}

// z = z^8 + c in the closed form without trigonometry. The angle of (x, y) is taken from the
// normalised pair, which is the same polynomial as dividing by rho^8 but stays defined on the
// z axis (rho = 0), where the angle is taken as 0.
struct Bulb8 {
    NUVELA_FORCEINLINE void operator()(Points& z, const Points& c) const {
        __m128 x2 = _mm_mul_ps(z.x, z.x), y2 = _mm_mul_ps(z.y, z.y), z2 = _mm_mul_ps(z.z, z.z);
        __m128 rho2 = _mm_add_ps(x2, y2);
        __m128 onAxis = _mm_cmple_ps(rho2, splat(1e-30f));
        // 1 / rho to about 23 bits: the 12-bit estimate and one Newton step.
        __m128 invRho = _mm_rsqrt_ps(rho2);
        invRho = _mm_mul_ps(_mm_mul_ps(splat(0.5f), invRho), _mm_sub_ps(splat(3.0f), _mm_mul_ps(rho2, _mm_mul_ps(invRho, invRho))));
        __m128 rho = _mm_andnot_ps(onAxis, _mm_mul_ps(rho2, invRho));
        __m128 xn = Simd::select(onAxis, splat(1.0f), _mm_mul_ps(z.x, invRho));
        __m128 yn = _mm_andnot_ps(onAxis, _mm_mul_ps(z.y, invRho));
        __m128 a = _mm_mul_ps(xn, xn), b = _mm_mul_ps(yn, yn);
        __m128 a2 = _mm_mul_ps(a, a), b2 = _mm_mul_ps(b, b), ab = _mm_mul_ps(a, b);
        // cos 8 phi = a^4 - 28 a^3 b + 70 a^2 b^2 - 28 a b^3 + b^4 with a = xn^2, b = yn^2
        __m128 cos8 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a2, a2), _mm_mul_ps(b2, b2)),
                                 _mm_mul_ps(ab, _mm_sub_ps(_mm_mul_ps(splat(70.0f), ab),
                                                           _mm_mul_ps(splat(28.0f), _mm_add_ps(a2, b2)))));
        // sin 8 phi = 8 xn yn (a^3 - 7 a^2 b + 7 a b^2 - b^3) = 8 xn yn (a - b)(a^2 - 6 a b + b^2)
        __m128 sin8 = _mm_mul_ps(_mm_mul_ps(splat(8.0f), _mm_mul_ps(xn, yn)),
                                 _mm_mul_ps(_mm_sub_ps(a, b), _mm_sub_ps(_mm_add_ps(a2, b2), _mm_mul_ps(splat(6.0f), ab))));
        // rho^8 v = rho^8 - 28 rho^6 z^2 + 70 rho^4 z^4 - 28 rho^2 z^6 + z^8
        __m128 p2 = _mm_mul_ps(rho2, rho2), q2 = _mm_mul_ps(z2, z2), pq = _mm_mul_ps(rho2, z2);
        __m128 w = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p2, p2), _mm_mul_ps(q2, q2)),
                              _mm_mul_ps(pq, _mm_sub_ps(_mm_mul_ps(splat(70.0f), pq),
                                                        _mm_mul_ps(splat(28.0f), _mm_add_ps(p2, q2)))));
        // Z = 8 z rho (z^2 - rho^2)(z^4 - 6 z^2 rho^2 + rho^4)
        __m128 nz = _mm_mul_ps(_mm_mul_ps(splat(8.0f), _mm_mul_ps(z.z, rho)),
                               _mm_mul_ps(_mm_sub_ps(z2, rho2), _mm_sub_ps(_mm_add_ps(q2, p2), _mm_mul_ps(splat(6.0f), pq))));
        z.x = madd(cos8, w, c.x);
        z.y = madd(sin8, w, c.y);
        z.z = _mm_add_ps(nz, c.z);
    }
};

// z = r^n (sin n theta cos n phi, sin n theta sin n phi, cos n theta) + c.
struct BulbN {
    __m128 power;

    NUVELA_FORCEINLINE void operator()(Points& z, const Points& c) const {
        const __m128 one = splat(1.0f);
        __m128 r2 = madd(z.x, z.x, madd(z.y, z.y, _mm_mul_ps(z.z, z.z)));
        __m128 r = _mm_sqrt_ps(r2);
        // At r = 0 theta is taken as 0; rounding cannot push z / r outside [-1, 1].
        __m128 cosTheta = Simd::select(_mm_cmpgt_ps(r, _mm_setzero_ps()), _mm_div_ps(z.z, r), one);
        cosTheta = _mm_min_ps(_mm_max_ps(cosTheta, splat(-1.0f)), one);
        __m128 theta = _mm_mul_ps(splat(2.0f), atanPositive(_mm_sqrt_ps(_mm_div_ps(_mm_sub_ps(one, cosTheta), _mm_add_ps(one, cosTheta)))));
        // 0 / 0 on the z axis gives phi = 0.
        __m128 q = _mm_div_ps(z.y, z.x);
        q = _mm_and_ps(q, _mm_cmpord_ps(q, q));
        __m128 phi = atanSigned(q);
        __m128 radius = simdExp2(_mm_mul_ps(power, simdLog2(r)));
        __m128 sinT, cosT, sinP, cosP;
        simdSinCos(_mm_mul_ps(power, theta), sinT, cosT);
        simdSinCos(_mm_mul_ps(power, phi), sinP, cosP);
        __m128 rs = _mm_mul_ps(radius, sinT);
        z.x = madd(rs, cosP, c.x);
        z.y = madd(rs, sinP, c.y);
        z.z = madd(radius, cosT, c.z);
    }
};

struct BoxFold {
    __m128 boxR2, invBoxR2, factor;

    NUVELA_FORCEINLINE void operator()(Points& z, const Points& c) const {
        const __m128 one = splat(1.0f), two = splat(2.0f);
        __m128 bx = _mm_sub_ps(_mm_mul_ps(two, _mm_min_ps(_mm_max_ps(z.x, splat(-1.0f)), one)), z.x);
        __m128 by = _mm_sub_ps(_mm_mul_ps(two, _mm_min_ps(_mm_max_ps(z.y, splat(-1.0f)), one)), z.y);
        __m128 bz = _mm_sub_ps(_mm_mul_ps(two, _mm_min_ps(_mm_max_ps(z.z, splat(-1.0f)), one)), z.z);
        __m128 r2 = madd(bx, bx, madd(by, by, _mm_mul_ps(bz, bz)));
        // r2 reaches 1 / r2 only at r2 >= boxR^2; the floor matters only for boxR = 0.
        __m128 f = Simd::select(_mm_cmplt_ps(r2, one), _mm_div_ps(one, _mm_max_ps(r2, splat(1e-30f))), one);
        f = Simd::select(_mm_cmplt_ps(r2, boxR2), invBoxR2, f);
        f = _mm_mul_ps(f, factor);
        z.x = madd(bx, f, c.x);
        z.y = madd(by, f, c.y);
        z.z = madd(bz, f, c.z);
    }
};

// Counts the iterations in which each lane passes the bailout test; stops when none does.
template <class Step, bool Bulb>
NUVELA_FORCEINLINE __m128 escapeCount(const Step& step, const Points& c, int iterations) {
    const __m128 bailout = splat(Bulb ? 4.0f : 1000.0f);
    const __m128 one = splat(1.0f);
    Points z = c;
    __m128 count = _mm_setzero_ps();
    for (int i = 0; i < iterations; ++i) {
        step(z, c);
        __m128 m2 = madd(z.x, z.x, madd(z.y, z.y, _mm_mul_ps(z.z, z.z)));
        __m128 pass = Bulb ? _mm_cmplt_ps(m2, bailout) : _mm_cmple_ps(m2, bailout);
        if (_mm_movemask_ps(pass) == 0) break;
        count = _mm_add_ps(count, _mm_and_ps(pass, one));
    }
    return count;
}

// Escape fraction of four points.
__m128 escape4(const VolumeFractalData& params, const __m128& invIterations, Points p) {
    __m128 count;
    if (params.fractalType == 0) {
        if (params.formulaPower == 8) {
            count = escapeCount<Bulb8, true>(Bulb8{}, p, params.iterations);
        } else {
            count = escapeCount<BulbN, true>(BulbN{splat(float(params.formulaPower))}, p, params.iterations);
        }
    } else {
        const __m128 six = splat(6.0f);
        p.x = _mm_mul_ps(p.x, six);
        p.y = _mm_mul_ps(p.y, six);
        p.z = _mm_mul_ps(p.z, six);
        float r2 = params.boxR * params.boxR;
        BoxFold box{splat(r2), splat(1.0f / r2), splat(params.boxF * params.boxS)};
        count = escapeCount<BoxFold, false>(box, p, params.iterations);
    }
    return _mm_mul_ps(count, invIterations);
}

// The four points o + h_j d.
NUVELA_FORCEINLINE Points along(const Pos& o, const Dir& d, __m128 h) {
    return {madd(h, splat(d.x), splat(o.x)), madd(h, splat(d.y), splat(o.y)), madd(h, splat(d.z), splat(o.z))};
}

NUVELA_FORCEINLINE bool finite3(__m128 v) { return (_mm_movemask_ps(_mm_cmplt_ps(Simd::abs(v), splat(INF))) & 7) == 7; }

} // namespace

VolumeFractal::VolumeFractal(const VolumeFractalData& record) : Abstract::Primitive(record), params(record) {
    const VolumeFractalData defaults;
    params.iterations = clampInt(record.iterations, 1, 200);
    params.formulaPower = clampInt(record.formulaPower, 1, 999);
    params.raymarchingSteps = clampInt(record.raymarchingSteps, 10, 10000);
    params.precisionIterations = clampInt(record.precisionIterations, 1, 10);
    params.cdgEpsilon = clampFinite(record.cdgEpsilon, 0.001f, 10.0f, defaults.cdgEpsilon);
    params.valueAdaptivity = clampFinite(record.valueAdaptivity, 1.0f, 100.0f, defaults.valueAdaptivity);
    params.boxR = finiteOr(record.boxR, defaults.boxR);
    params.boxS = finiteOr(record.boxS, defaults.boxS);
    params.boxF = finiteOr(record.boxF, defaults.boxF);

    stepLength = 2.2f / float(params.raymarchingSteps);
    const float fractions[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float gradient[4] = {-1.0f, -0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        invIterations[i] = 1.0f / float(params.iterations);
        stepOffsets[i] = fractions[i] * stepLength;
        gradientOffsets[i] = gradient[i] * stepLength * params.cdgEpsilon;
    }
}

Box VolumeFractal::getBounds(const GeometryGroup&, float, float) const {
    return {Pos(-HALF_EXTENT, -HALF_EXTENT, -HALF_EXTENT, 1.0f), Pos(HALF_EXTENT, HALF_EXTENT, HALF_EXTENT, 1.0f)};
}

float VolumeFractal::escapeFraction(const Pos& p) const {
    Points points{splat(p.x), splat(p.y), splat(p.z)};
    return _mm_cvtss_f32(escape4(params, _mm_load_ps(invIterations), points));
}

bool VolumeFractal::intersect(float, const RaySpan& ray, const GeometryGroup&, HitRecord& hit) const {
    return march(ray, hit);
}

void VolumeFractal::fillHit(float, const GeometryGroup&, HitRecord& hit) const { complete(hit); }

bool VolumeFractal::march(const RaySpan& ray, HitRecord& hit) const {
    const Pos& o = ray.origin;
    const Dir& d = ray.direction;
    if (!finite3(o.m) || !finite3(d.m)) return false;

    // Slab test against the box of +-1.1.
    const __m128 extent = splat(HALF_EXTENT);
    __m128 invD = _mm_div_ps(splat(1.0f), d.m);
    __m128 t0 = _mm_mul_ps(_mm_sub_ps(Simd::negate(extent), o.m), invD);
    __m128 t1 = _mm_mul_ps(_mm_sub_ps(extent, o.m), invD);
    float entry = Simd::max3(_mm_min_ps(t0, t1));
    float exit = Simd::min3(_mm_max_ps(t0, t1));
    if (exit < entry) return false;
    if (ray.minDistance > entry) entry = ray.minDistance;
    if (ray.maxDistance < exit) exit = ray.maxDistance;
    // A zero direction, or an origin on a face of the box with the ray along it, gives no
    // finite span to march.
    if (!(std::fabs(entry) < INF) || !(std::fabs(exit) < INF)) return false;

    const __m128 invIter = _mm_load_ps(invIterations);
    const float origin = _mm_cvtss_f32(escape4(params, invIter, {splat(o.x), splat(o.y), splat(o.z)}));
    const int originMask = origin >= 1.0f ? 0xF : 0;
    const __m128 offsets = _mm_load_ps(stepOffsets);
    const float adaptivity = params.valueAdaptivity - 1.0f;

    // The march counts from the start point, so that a distant origin costs no precision of
    // the samples and the refined steps.
    const Pos start = o + d * entry;
    const float span = exit - entry;
    float distance = 0.0f;
    float scale = 1.0f, adapt = 1.0f;
    int passes = 0;
    for (int budget = MARCH_BUDGET; distance < span; --budget) {
        if (budget == 0) return false;
        __m128 h = madd(splat(scale * adapt), offsets, splat(distance));
        __m128 e = escape4(params, invIter, along(start, d, h));
        int changed = (_mm_movemask_ps(_mm_cmpge_ps(e, splat(1.0f))) ^ originMask);
        alignas(16) float samples[4];
        _mm_store_ps(samples, h);
        if (changed == 0) {
            alignas(16) float fractions[4];
            _mm_store_ps(fractions, e);
            adapt = adaptivity * (1.0f - std::fabs(origin - fractions[3])) + 1.0f;
            if (!(samples[3] > distance)) {
                // The step no longer changes the distance. After a change of state the surface
                // lies within float precision beyond it; before any, the march cannot go on.
                if (passes == 0) return false;
                break;
            }
            distance = samples[3];
            continue;
        }
        int first = __builtin_ctz(static_cast<unsigned>(changed));
        ++passes;
        if (first > 0) distance = samples[first - 1];
        if (passes >= params.precisionIterations) break;
        scale *= 0.25f;
        adapt = 1.0f;
    }
    if (passes == 0 || !(distance < span)) return false;
    const float total = entry + distance;
    if (!(total < ray.maxDistance)) return false;
    hit.distance = total;
    hit.setPosition(start + d * distance);
    Dir n = -d;
    n = n / n.length();
    hit.setNormal(n);
    hit.setGeometricNormal(n);
    return true;
}

void VolumeFractal::complete(HitRecord& hit) const {
    const __m128 invIter = _mm_load_ps(invIterations);
    const __m128 offsets = _mm_load_ps(gradientOffsets);
    const __m128 one = splat(1.0f);
    Pos p = hit.getPosition();
    __m128 pz = _mm_add_ps(splat(p.z), offsets);
    float gx = 0.0f, gy = 0.0f;
    __m128 gz = _mm_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        __m128 px = splat(p.x + gradientOffsets[i]);
        for (int j = 0; j < 4; ++j) {
            __m128 e = _mm_sub_ps(escape4(params, invIter, {px, splat(p.y + gradientOffsets[j]), pz}), one);
            float sum = _mm_cvtss_f32(Simd::hsum4(e));
            gx += gradientOffsets[i] * sum;
            gy += gradientOffsets[j] * sum;
            gz = madd(offsets, e, gz);
        }
    }
    Dir g(gx, gy, _mm_cvtss_f32(Simd::hsum4(gz)));
    float length = g.length();
    if (length > 0.00001f) {
        Dir n = -g / length;
        hit.setNormal(n);
        hit.setGeometricNormal(n);
    }
    Dir n = hit.getNormal();
    float nz = std::min(std::max(n.z, -1.0f), 1.0f);
    hit.baryU = std::acos(nz) * 0.15915494f;
    hit.baryV = (PI - std::atan2(n.y, n.x)) * 0.31830987f;
    hit.mapStarts = {{-1, 0, 0}};
}

bool intersectVolumeFractal(const VolumeFractalData& record, float time, const Ray& ray, Pos& position, Dir& normal) {
    (void)time;
    VolumeFractal fractal(record);
    RaySpan span;
    span.origin = ray.origin;
    span.direction = ray.direction;
    span.minDistance = 0.0f;
    span.maxDistance = INF;
    HitRecord hit{};
    if (!fractal.march(span, hit)) return false;
    fractal.complete(hit);
    position = Pos(hit.position.x, hit.position.y, hit.position.z, 1.0f);
    normal = hit.getNormal().xyz0();
    return true;
}

bool VolumeFractalData::intersect(float time, const Ray& ray, Pos& position, Dir& normal) const {
    return intersectVolumeFractal(*this, time, ray, position, normal);
}

} // namespace Nuvela
