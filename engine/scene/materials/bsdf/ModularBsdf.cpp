#include "scene/materials/bsdf/ModularBsdf.h"

#include <cmath>

#include "math/Constants.h"
#include "math/SimdMath.h"
#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

namespace {
constexpr float EPS = 0.000001f;

WideRGB readAlbedo(const ColorOrMap& channel, const BsdfShadingPoint& point, EvalCache& cache) {
    return point.context ? channel.readAlbedo(*point.context, &cache) : channel.albedo;
}
float readScalar(const ColorOrMap& channel, const BsdfShadingPoint& point, EvalCache& cache) {
    return point.context ? channel.readScalar(*point.context, &cache) : channel.mean;
}

// Scalar energy-limiting factor: min(1, min over r, g, b of budget / max(1e-6, colour)), never
// negative (mapped albedos may exceed 1 and leave no budget).
float limitFactor(const WideRGB& budget, const WideRGB& colour) {
    WideRGB q = budget / max(colour, WideRGB(EPS));
    return std::clamp(q.minComponent(), 0.0f, 1.0f);
}

// Unpolarised Fresnel reflectance of a dielectric of relative index eta at incidence cosine c.
float fresnelDielectric(float c, float eta) {
    float ie = 1.0f / eta;
    float k = 1.0f - ie * ie * (1.0f - c * c);
    if (!(k > 0.0f)) return 1.0f;
    float t = std::sqrt(k);
    float rp = (t - eta * c) / (eta * c + t);
    float rs = (c - eta * t) / (eta * t + c);
    return 0.5f * (rp * rp + rs * rs);
}

bool hasPositive(const WideRGB& c) { return c.r > 0.0f || c.g > 0.0f || c.b > 0.0f; }
} // namespace

float ModularBsdfBase::readAnisotropy(const BsdfShadingPoint& point, EvalCache& cache) const {
    return std::clamp(readScalar(material->anisotropy, point, cache), 0.0f, 1.0f);
}

bool ModularBsdfBase::setupCommon(const BsdfShadingPoint& point, BsdfHitRecord& record, EvalCache& cache) const {
    cache.reset();
    const BsdfChannels& data = *material;

    // Shading frame, turned by the anisotropy rotation.
    Dir n = point.normal.xyz0();
    Dir u, v;
    shadingBasis(n, u, v);
    if (data.anisotropic) {
        Matrix33 rot;
        if (data.anisoRotation.hasMap() && point.context) {
            float theta = TWO_PI * readScalar(data.anisoRotation, point, cache);
            __m128 s, c;
            simdSinCos(_mm_set_ss(theta), s, c);
            float st = _mm_cvtss_f32(s), ct = _mm_cvtss_f32(c);
            rot = Matrix33(ct, st, 0.0f, -st, ct, 0.0f, 0.0f, 0.0f, 1.0f);
        } else {
            rot = data.anisoRotationTm;
        }
        Dir u2 = u * rot(0, 0) + v * rot(1, 0) + n * rot(2, 0);
        Dir v2 = u * rot(0, 1) + v * rot(1, 1) + n * rot(2, 1);
        Dir n2 = u * rot(0, 2) + v * rot(1, 2) + n * rot(2, 2);
        u = u2;
        v = v2;
        n = n2;
    }
    record.shadingFrame = Matrix33::fromColumns(u, v, n);

    // Relative indices of refraction.
    float etaFresnel = point.farFresnelIor / point.nearFresnelIor;
    if (!(etaFresnel >= 1.0f)) etaFresnel = point.farIor / point.nearIor;
    float eta = point.farIor / point.nearIor;
    if (point.depth >= data.glossyDepthLimit) {
        eta = 1.0f;
        etaFresnel = 1.0f;
    }
    record.relativeIor = eta;

    // Fresnel reflectance at the ray's incidence.
    Dir rayDir = point.rayDirection.xyz0();
    float rayLen2 = rayDir.lengthSquared();
    float c = rayLen2 > 0.0f ? -dot(rayDir, n) / std::sqrt(rayLen2) : 0.0f;
    c = std::clamp(c, 0.0001f, 1.0f);
    float F = fresnelDielectric(c, etaFresnel);

    WideRGB refract = readAlbedo(data.refract, point, cache);
    WideRGB diffuse = readAlbedo(data.diffuse, point, cache);
    WideRGB reflect = readAlbedo(data.reflect, point, cache) * F;
    WideRGB translucency = readAlbedo(data.translucency, point, cache);

    // Energy limiting in priority: reflection, refraction, translucency, diffuse.
    const WideRGB one(1.0f);
    refract = refract * limitFactor(one - reflect, refract);
    translucency = translucency * limitFactor(one - reflect - refract, translucency);
    diffuse = diffuse * limitFactor(one - reflect - refract - translucency, diffuse);

    // Thin glass: the refraction is dropped and the rest scaled up to compensate.
    bool thinGlass;
    switch (data.twosidedGlass) {
    case 0: thinGlass = false; break;
    case 1: thinGlass = true; break;
    case 2: thinGlass = point.rayType == RAY_OTHER; break;
    default: NUVELA_STOP("scene/materials/NativeMtl", 130);
    }
    if (thinGlass) {
        WideRGB L = one / max(one - refract, WideRGB(EPS));
        diffuse = min(diffuse * L, one);
        translucency = min(translucency * L, one);
        reflect = min(reflect * L, one);
        refract = WideRGB::BLACK;
    }

    record.diffuse = diffuse;
    record.translucency = translucency;
    record.reflect = reflect;
    record.refract = refract;

    bool hasReflect = hasPositive(reflect), hasRefract = hasPositive(refract);
    record.reflectRoughness =
        hasReflect ? 1.0f - std::clamp(readScalar(data.reflectGlossiness, point, cache), 0.0f, 1.0f) : 0.0f;
    record.refractRoughness =
        hasRefract ? 1.0f - std::clamp(readScalar(data.refractGlossiness, point, cache), 0.0f, 1.0f) : 0.0f;
    record.thinGlassOnly = data.twosidedGlass == 2;
    return hasReflect || hasRefract;
}

float ModularBsdfBase::evalCommon(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& wo,
                                  const Dir* directions, int count, BsdfComponents* values, float* pdfs) {
    for (int i = 0; i < count; ++i) {
        values[i] = BsdfComponents::BLACK;
        pdfs[i] = 0.0f;
    }
    WideRGB reflect = record.reflectRoughness >= EPS ? record.reflect : WideRGB::BLACK;
    WideRGB refract = record.refractRoughness >= EPS ? record.refract : WideRGB::BLACK;
    float W = (record.diffuse + record.translucency + reflect + refract).average();
    if (!(W >= EPS)) return 0.0f;
    float invW = 1.0f / W;
    const Dir& n = basis.n;

    // Diffuse on the front, translucency behind.
    float pD = record.diffuse.average() * INV_PI * invW;
    float pT = record.translucency.average() * INV_PI * invW;
    if (pD > 0.0f || pT > 0.0f) {
        WideRGB vD = record.diffuse * INV_PI, vT = record.translucency * INV_PI;
        const Dir& g = record.geometricNormal;
        for (int i = 0; i < count; ++i) {
            const Dir& w = directions[i];
            float c = dot(n, w);
            if (c * pD > EPS && dot(w, g) > 0.0f) {
                values[i].diffuse = vD;
                pdfs[i] = c * pD;
            } else if (-c * pT > EPS) {
                values[i].translucency = vT;
                pdfs[i] = -c * pT;
            }
        }
    }

    // Glossy refraction about the refracted direction.
    float PF = refract.average() * invW;
    if (PF > EPS) {
        Dir T = BsdfMath::refractedDirection(wo, n, record.relativeIor);
        float ne = record.refractExponent;
        float g = std::clamp(1.5f * record.refractRoughness - 0.25f, 0.0f, 1.0f);
        float g2 = g * g;
        float m0 = std::max(0.2f, g2 * g2 * dot(wo, n));
        float eta = record.relativeIor;
        float s = (record.particlePath || record.thinGlassOnly) ? 1.0f : 1.0f / (eta * eta);
        float N = (ne + 2.0f) * 0.15915494f;
        for (int i = 0; i < count; ++i) {
            const Dir& w = directions[i];
            float b = std::pow(std::fabs(dot(T, w)), ne);
            if (b > EPS && N * PF * b > EPS) {
                float c = dot(n, w);
                values[i].refract += refract * ((c >= 0.0f ? 1.0f : s) * N * b / std::max(std::fabs(c), m0));
                pdfs[i] += N * PF * b;
            }
        }
    }
    return reflect.average() * invW;
}

ModularBsdfBase::Chooser::Chooser(const BsdfHitRecord& record, const BsdfMath::Basis& basis_, const Dir& wo)
    : basis(basis_) {
    float wD = record.diffuse.average();
    float wT = record.translucency.average();
    float wR = record.reflectRoughness >= EPS ? record.reflect.average() : 0.0f;
    float wF = record.refractRoughness >= EPS ? record.refract.average() : 0.0f;
    c0 = wD;
    c1 = c0 + wT;
    c2 = c1 + wR;
    c3 = c2 + wF;
    if (wF > 0.0f) {
        refractFrame = BsdfMath::basisAround(BsdfMath::refractedDirection(wo, basis.n, record.relativeIor));
        invRefractExp1 = 1.0f / (record.refractExponent + 1.0f);
    } else {
        refractFrame = basis;
        invRefractExp1 = 1.0f;
    }
}

Dir ModularBsdfBase::Chooser::refraction(float xi, float sinPhi, float cosPhi) const {
    float ca = std::pow(1.0f - xi, invRefractExp1);
    float sa = std::sqrt(std::max(0.0f, 1.0f - ca * ca));
    return refractFrame.toWorld(cosPhi * sa, sinPhi * sa, ca, -1.0f);
}

int ModularBsdfBase::sampleSpecular(const BsdfHitRecord& record, const Dir& outgoing, const float* random, int mode,
                                    Dir* directions, WideRGB* weights) const {
    Dir wo = outgoing.xyz0();
    Dir n = record.shadingFrame.column(2);
    WideRGB sR = record.reflectRoughness < EPS ? record.reflect : WideRGB::BLACK;
    WideRGB sF = record.refractRoughness < EPS ? record.refract : WideRGB::BLACK;
    bool doReflect = hasPositive(sR), doRefract = hasPositive(sF);
    float pReflect = 1.0f, pRefract = 1.0f;
    if (mode == 1 && doReflect && doRefract) {
        float mR = sR.average(), mF = sF.average();
        float p = mR / (mR + mF);
        if (p > random[0]) {
            doRefract = false;
            pReflect = p;
        } else {
            doReflect = false;
            pRefract = 1.0f - p;
        }
    }
    int k = 0;
    if (doReflect) {
        Dir w = normalize(n * (2.0f * dot(wo, n)) - wo);
        w.w = 1.0f;
        directions[k] = correctGrazing(w, 1.0f, record.geometricNormal, n);
        weights[k] = sR / pReflect;
        ++k;
    }
    if (doRefract) {
        Dir w = BsdfMath::refractedDirection(wo, n, record.relativeIor);
        w.w = -1.0f;
        w = correctGrazing(w, -1.0f, record.geometricNormal, n);
        WideRGB weight = sF / pRefract;
        if (dot(n, w) < 0.0f && !(record.particlePath || record.thinGlassOnly)) {
            float eta = record.relativeIor;
            weight = weight * (1.0f / (eta * eta));
        }
        directions[k] = w;
        weights[k] = weight;
        ++k;
    }
    return k;
}

template class ModularBsdf<PhongLobe>;
template class ModularBsdf<WardLobe>;
template class ModularBsdf<FakeWardLobe>;
template class ModularBsdf<AshikhminLobe>;
template class ModularBsdf<IsoWardLobe>;
template class ModularBsdf<FakeIsoWardLobe>;
template class ModularBsdf<IsoAshikhminLobe>;

} // namespace Nuvela
