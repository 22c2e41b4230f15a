#pragma once
// The seven glossy reflection lobes of the modular BSDF. A lobe supplies:
//   ANISOTROPIC: whether its set-up reads the material's anisotropy;
//   setup(r, ru, rv, exponents, record): lobeParamU and lobeParamV from the reflection
//     roughness r, its split ru, rv along the tangents, and exponents = exponent() of
//     (refract roughness, r, min(ru, 1), min(rv, 1));
//   Sampler(record, basis, outgoing).sample(xi, xi2, sinPhi, cosPhi): a reflected direction
//     (phi = 2 pi xi2 given by its sine and cosine);
//   eval(record, basis, outgoing, directions, count, PR, values, pdfs): adds R f to the reflect
//     part and PR d to the density of every direction where the lobe contributes.
#include <algorithm>
#include <cmath>

#include "math/BsdfComponents.h"
#include "math/Constants.h"
#include "scene/materials/bsdf/BsdfHitRecord.h"
#include "scene/materials/bsdf/BsdfMath.h"

namespace Nuvela {

namespace LobeDetail {
inline constexpr float FOUR_PI = 12.566371f;
inline constexpr float INV_EIGHT_PI = 0.039788734f;
inline constexpr float EPS = 0.000001f;

inline float lane(__m128 v, int i) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}

// Ward's half-vector sampling with spreads alphaU, alphaV (equal for the isotropic lobe).
struct WardSampler {
    BsdfMath::Basis basis;
    Dir wo;
    float alphaU, alphaV;

    NUVELA_FORCEINLINE Dir sampleAniso(float xi, float xi2) const {
        float phi = std::atan((alphaV / alphaU) * std::tan(TWO_PI * xi2));
        if (xi2 > 0.5f) phi += PI;
        float cp = std::cos(phi), sp2 = 1.0f - cp * cp;
        float theta = std::atan(std::sqrt(-std::log(xi) / (cp * cp / (alphaU * alphaU) + sp2 / (alphaV * alphaV))));
        return half(theta, phi);
    }
    NUVELA_FORCEINLINE Dir sampleIso(float xi, float xi2) const {
        float theta = std::atan(alphaU * std::sqrt(-std::log(xi)));
        return half(theta, TWO_PI * xi2);
    }
    NUVELA_FORCEINLINE Dir half(float theta, float phi) const {
        float st, ct, sp, cp;
        BsdfMath::sinCos2(theta, phi, st, ct, sp, cp);
        Dir h = basis.u * (st * cp) + basis.v * (st * sp) + basis.n * ct;
        Dir w = BsdfMath::reflectAbout(wo, h);
        w.w = 1.0f;
        return w;
    }
};

// The half-vector quantities of one evaluated direction.
struct Half {
    Dir h;
    float hn, ho;
};
NUVELA_FORCEINLINE Half halfVector(const Dir& wo, const Dir& w, const Dir& n) {
    Dir h = normalize((wo + w).xyz0());
    return {h, dot(h, n), dot(h, wo)};
}

// What a half-vector lobe's kernel returns for one direction: its density d and a term k from
// which the value is formed only when the direction contributes.
struct LobeTerm {
    float d, k;
};

// The frame shared by the half-vector lobes: for every direction above the shading plane
// (cosine ci > EPS), kernel(ci, half) gives the term; where PR d > EPS (and, with FINITE_ONLY,
// d < infinity), value(term, ci) is the value f: R f is added to the reflect part and PR d to the
// density.
template <bool FINITE_ONLY, class Kernel, class Value>
NUVELA_FORCEINLINE void evalHalfVectorLobe(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo,
                                           const Dir* directions, int count, float PR, BsdfComponents* values,
                                           float* pdfs, Kernel&& kernel, Value&& value) {
    for (int i = 0; i < count; ++i) {
        const Dir& w = directions[i];
        float ci = dot(basis.n, w);
        if (!(ci > EPS)) continue;
        const LobeTerm term = kernel(ci, halfVector(wo, w, basis.n));
        const float d = term.d;
        if (PR * d > EPS && (!FINITE_ONLY || d < INFINITY)) {
            values[i].reflect += record.reflect * value(term, ci);
            pdfs[i] += PR * d;
        }
    }
}
} // namespace LobeDetail

// Normalised Phong lobe about the mirror direction; its density is taken equal to its value.
struct PhongLobe {
    static constexpr bool ANISOTROPIC = false;

    static void setup(float r, float ru, float rv, __m128 exponents, BsdfHitRecord& record) {
        record.lobeParamU = LobeDetail::lane(exponents, 1);
    }

    struct Sampler {
        BsdfMath::Basis frame;
        float invExp1;
        Sampler(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo)
            : frame(BsdfMath::basisAround(normalize(basis.n * (2.0f * dot(wo, basis.n)) - wo))),
              invExp1(1.0f / (record.lobeParamU + 1.0f)) {}
        NUVELA_FORCEINLINE Dir sample(float xi, float xi2, float sinPhi, float cosPhi) const {
            float ca = std::pow(1.0f - xi, invExp1);
            float sa = std::sqrt(std::max(0.0f, 1.0f - ca * ca));
            return frame.toWorld(cosPhi * sa, sinPhi * sa, ca, 1.0f);
        }
    };

    static void eval(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo, const Dir* directions,
                     int count, float PR, BsdfComponents* values, float* pdfs) {
        const Dir& n = basis.n;
        Dir m = normalize(n * (2.0f * dot(wo, n)) - wo);
        float e = record.lobeParamU;
        float norm = (e + 2.0f) * INV_TWO_PI;
        for (int i = 0; i < count; ++i) {
            const Dir& w = directions[i];
            if (!(std::fabs(dot(n, w)) > LobeDetail::EPS)) continue;
            float b = std::clamp(dot(m, w), 0.0f, 1.0f);
            float d = norm * std::pow(b, e);
            if (PR * d > LobeDetail::EPS) {
                values[i].reflect += record.reflect * d;
                pdfs[i] += PR * d;
            }
        }
    }
};

// Ward's anisotropic Gaussian lobe with its exact half-vector sampling density.
struct WardLobe {
    static constexpr bool ANISOTROPIC = true;

    static void setup(float r, float ru, float rv, __m128 exponents, BsdfHitRecord& record) {
        record.lobeParamU = std::clamp(ru * ru * ru * ru, 0.001f, 1.0f);
        record.lobeParamV = std::clamp(rv * rv * rv * rv, 0.001f, 1.0f);
    }

    struct Sampler {
        LobeDetail::WardSampler ward;
        Sampler(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo)
            : ward{basis, wo, record.lobeParamU, record.lobeParamV} {}
        NUVELA_FORCEINLINE Dir sample(float xi, float xi2, float, float) const { return ward.sampleAniso(xi, xi2); }
    };

    static void eval(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo, const Dir* directions,
                     int count, float PR, BsdfComponents* values, float* pdfs) {
        float co = dot(basis.n, wo);
        if (!(co > LobeDetail::EPS)) return;
        float iu = 1.0f / record.lobeParamU, iv = 1.0f / record.lobeParamV;
        float invD = 1.0f / (LobeDetail::FOUR_PI * record.lobeParamU * record.lobeParamV);
        LobeDetail::evalHalfVectorLobe<false>(
            record, basis, wo, directions, count, PR, values, pdfs,
            [&](float, const LobeDetail::Half& H) -> LobeDetail::LobeTerm {
                float hu = dot(H.h, basis.u) * iu, hv = dot(H.h, basis.v) * iv;
                float hn2 = H.hn * H.hn;
                float k = std::exp(-(hu * hu + hv * hv) / hn2) * invD;
                return {k / (H.ho * hn2 * H.hn), k};
            },
            [&](const LobeDetail::LobeTerm& t, float ci) { return t.k / std::sqrt(ci * co); });
    }
};

// Ward's value and sampling, with the density reported as value x cos, so that the sample
// weight per unit reflection colour is the constant 1 / PR.
struct FakeWardLobe {
    static constexpr bool ANISOTROPIC = true;

    static void setup(float r, float ru, float rv, __m128 exponents, BsdfHitRecord& record) {
        WardLobe::setup(r, ru, rv, exponents, record);
    }
    using Sampler = WardLobe::Sampler;

    static void eval(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo, const Dir* directions,
                     int count, float PR, BsdfComponents* values, float* pdfs) {
        float co = dot(basis.n, wo);
        // sqrt(ci co) has no value for an outgoing direction at or below the shading plane
        if (!(co > 0.0f)) return;
        float iu = 1.0f / record.lobeParamU, iv = 1.0f / record.lobeParamV;
        float invD = 1.0f / (LobeDetail::FOUR_PI * record.lobeParamU * record.lobeParamV);
        LobeDetail::evalHalfVectorLobe<true>(
            record, basis, wo, directions, count, PR, values, pdfs,
            [&](float ci, const LobeDetail::Half& H) -> LobeDetail::LobeTerm {
                float hu = dot(H.h, basis.u) * iu, hv = dot(H.h, basis.v) * iv;
                float e = std::exp(-(hu * hu + hv * hv) / (H.hn * H.hn));
                float f = e * invD * BsdfMath::fastRsqrt(ci * co);
                return {f * ci, f};
            },
            [](const LobeDetail::LobeTerm& t, float) { return t.k; });
    }
};

// Ward's isotropic Gaussian lobe with its exact half-vector sampling density.
struct IsoWardLobe {
    static constexpr bool ANISOTROPIC = false;

    static void setup(float r, float ru, float rv, __m128 exponents, BsdfHitRecord& record) {
        record.lobeParamU = std::clamp(r * r * r * r, 0.001f, 1.0f);
    }

    struct Sampler {
        LobeDetail::WardSampler ward;
        Sampler(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo)
            : ward{basis, wo, record.lobeParamU, record.lobeParamU} {}
        NUVELA_FORCEINLINE Dir sample(float xi, float xi2, float, float) const { return ward.sampleIso(xi, xi2); }
    };

    static void eval(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo, const Dir* directions,
                     int count, float PR, BsdfComponents* values, float* pdfs) {
        float co = dot(basis.n, wo);
        if (!(co > LobeDetail::EPS)) return;
        float a2 = record.lobeParamU * record.lobeParamU;
        float invA2 = 1.0f / a2;
        float invD = 1.0f / (LobeDetail::FOUR_PI * a2);
        LobeDetail::evalHalfVectorLobe<false>(
            record, basis, wo, directions, count, PR, values, pdfs,
            [&](float, const LobeDetail::Half& H) -> LobeDetail::LobeTerm {
                float hn2 = H.hn * H.hn;
                float k = std::exp(-(1.0f - hn2) * invA2 / hn2) * invD;
                return {k / (H.ho * hn2 * H.hn), k};
            },
            [&](const LobeDetail::LobeTerm& t, float ci) { return t.k / std::sqrt(ci * co); });
    }
};

// Ward's isotropic sampling; evaluated with sin^2 in place of tan^2 of the half angle, the value
// defined from the density (f = d / ci).
struct FakeIsoWardLobe {
    static constexpr bool ANISOTROPIC = false;

    static void setup(float r, float ru, float rv, __m128 exponents, BsdfHitRecord& record) {
        IsoWardLobe::setup(r, ru, rv, exponents, record);
    }
    using Sampler = IsoWardLobe::Sampler;

    static void eval(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo, const Dir* directions,
                     int count, float PR, BsdfComponents* values, float* pdfs) {
        float a2 = record.lobeParamU * record.lobeParamU;
        float invA2 = 1.0f / a2;
        float invD = 1.0f / (LobeDetail::FOUR_PI * a2);
        // a half vector in the tangent plane (or none) has no finite density
        LobeDetail::evalHalfVectorLobe<true>(
            record, basis, wo, directions, count, PR, values, pdfs,
            [&](float, const LobeDetail::Half& H) -> LobeDetail::LobeTerm {
                float q = std::exp(-(1.0f - H.hn * H.hn) * invA2);
                float d = q * invD / (H.hn * H.hn * H.hn * std::fabs(H.ho));
                return {d, d};
            },
            [](const LobeDetail::LobeTerm& t, float ci) { return t.d / ci; });
    }
};

namespace LobeDetail {
// The Ashikhmin lobes' denominator weight g^4 of the outgoing cosine.
inline float ashikhminOutgoingWeight(float r) {
    float g = std::clamp(1.5f * r - 0.25f, 0.0f, 1.0f);
    float g2 = g * g;
    return g2 * g2;
}
} // namespace LobeDetail

// The specular lobe of the anisotropic Phong model of Ashikhmin and Shirley, exponents offset by
// 7.5, without Fresnel, denominator max(ci, g^4 co).
struct AshikhminLobe {
    static constexpr bool ANISOTROPIC = true;

    static void setup(float r, float ru, float rv, __m128 exponents, BsdfHitRecord& record) {
        record.lobeParamU = 7.5f + LobeDetail::lane(exponents, 2);
        record.lobeParamV = 7.5f + LobeDetail::lane(exponents, 3);
    }

    struct Sampler {
        BsdfMath::Basis basis;
        Dir wo;
        float nu, nv, ratio;
        Sampler(const BsdfHitRecord& record, const BsdfMath::Basis& b, const Dir& wo_)
            : basis(b), wo(wo_), nu(record.lobeParamU), nv(record.lobeParamV),
              ratio(BsdfMath::fastSqrt((nu + 1.0f) / (nv + 1.0f))) {}
        NUVELA_FORCEINLINE Dir sample(float xi, float xi2, float, float) const {
            float phi = std::atan(ratio * std::tan(TWO_PI * xi2));
            if (xi2 > 0.5f) phi += PI;
            float sp, cp, unused0, unused1;
            BsdfMath::sinCos2(phi, 0.0f, sp, cp, unused0, unused1);
            float cp2 = cp * cp;
            float ct = std::pow(1.0f - xi, 1.0f / (nu * cp2 + nv * (1.0f - cp2) + 1.0f));
            float st = std::sqrt(std::max(0.0f, 1.0f - ct * ct));
            Dir h = basis.u * (st * cp) + basis.v * (st * sp) + basis.n * ct;
            Dir w = BsdfMath::reflectAbout(wo, h);
            w.w = 1.0f;
            return w;
        }
    };

    // Its own loop: through evalHalfVectorLobe this lobe measured about 5% slower.
    static void eval(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo, const Dir* directions,
                     int count, float PR, BsdfComponents* values, float* pdfs) {
        float nu = record.lobeParamU, nv = record.lobeParamV;
        float H0 = BsdfMath::fastSqrt((nu + 1.0f) * (nv + 1.0f)) * LobeDetail::INV_EIGHT_PI;
        float gco = LobeDetail::ashikhminOutgoingWeight(record.reflectRoughness) * dot(basis.n, wo);
        for (int i = 0; i < count; ++i) {
            const Dir& w = directions[i];
            float ci = dot(basis.n, w);
            if (!(ci > LobeDetail::EPS)) continue;
            LobeDetail::Half H = LobeDetail::halfVector(wo, w, basis.n);
            float b = std::min(H.hn, 1.0f);
            if (!(b > LobeDetail::EPS)) continue;
            float hu = dot(H.h, basis.u), hv = dot(H.h, basis.v);
            float x = (nu * hu * hu + nv * hv * hv) / std::max(1.0f - b * b, LobeDetail::EPS);
            float d = H0 * std::pow(b, x) / H.ho;
            if (PR * d > LobeDetail::EPS && d < INFINITY) {
                values[i].reflect += record.reflect * (d / std::max(ci, gco));
                pdfs[i] += PR * d;
            }
        }
    }
};

// The isotropic sibling of AshikhminLobe.
struct IsoAshikhminLobe {
    static constexpr bool ANISOTROPIC = false;

    static void setup(float r, float ru, float rv, __m128 exponents, BsdfHitRecord& record) {
        record.lobeParamU = 7.5f + LobeDetail::lane(exponents, 1);
    }

    struct Sampler {
        BsdfMath::Basis basis;
        Dir wo;
        float invExp1;
        Sampler(const BsdfHitRecord& record, const BsdfMath::Basis& b, const Dir& wo_)
            : basis(b), wo(wo_), invExp1(1.0f / (record.lobeParamU + 1.0f)) {}
        NUVELA_FORCEINLINE Dir sample(float xi, float xi2, float sinPhi, float cosPhi) const {
            float ct = std::pow(1.0f - xi, invExp1);
            float st = std::sqrt(std::max(0.0f, 1.0f - ct * ct));
            Dir h = basis.u * (st * cosPhi) + basis.v * (st * sinPhi) + basis.n * ct;
            Dir w = BsdfMath::reflectAbout(wo, h);
            w.w = 1.0f;
            return w;
        }
    };

    static void eval(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo, const Dir* directions,
                     int count, float PR, BsdfComponents* values, float* pdfs) {
        float e = record.lobeParamU;
        float H0 = (e + 1.0f) * LobeDetail::INV_EIGHT_PI;
        float gco = LobeDetail::ashikhminOutgoingWeight(record.reflectRoughness) * dot(basis.n, wo);
        LobeDetail::evalHalfVectorLobe<true>(
            record, basis, wo, directions, count, PR, values, pdfs,
            [&](float, const LobeDetail::Half& H) -> LobeDetail::LobeTerm {
                float b = std::min(H.hn, 1.0f);
                if (!(b > 0.0f)) return {0.0f, 0.0f};
                float d = H0 * std::pow(b, e) / H.ho;
                return {d, d};
            },
            [&](const LobeDetail::LobeTerm& t, float ci) { return t.d / std::max(ci, gco); });
    }
};

} // namespace Nuvela
