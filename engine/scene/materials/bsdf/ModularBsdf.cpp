/*
 * Combines diffuse, translucency, reflection and refraction into one scattering model around an
 * exchangeable reflection lobe. The common set-up reads the material into the hit record, weights
 * the reflection by Fresnel and limits the total energy; evaluation and sampling then work from
 * that record. A reflection or refraction with roughness below EPS is perfectly specular and is
 * handled by sampleSpecular alone, while rougher ones belong to evalCommon and the Chooser. These
 * three have to keep the same threshold, or a component would be counted twice or lost.
 */
#include "scene/materials/bsdf/ModularBsdf.h"

#include <cmath>

#include "math/Constants.h"
#include "math/SimdMath.h"
#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

namespace {
constexpr float EPS = 0.000001f;

WideRGB readAlbedo(const ColorOrMap& channel, const BsdfShadingPoint& point, EvalCache& cache) {
    // Without an evaluation context no map can be evaluated, so the channel's constant stands in
    // and the cache stays untouched.
    return point.context ? channel.readAlbedo(*point.context, &cache) : channel.albedo;
}
float readScalar(const ColorOrMap& channel, const BsdfShadingPoint& point, EvalCache& cache) {
    return point.context ? channel.readScalar(*point.context, &cache) : channel.mean;
}

// Scalar energy-limiting factor: min(1, min over r, g, b of budget / max(1e-6, colour)), never
// negative (mapped albedos may exceed 1 and leave no budget).
float limitFactor(const WideRGB& budget, const WideRGB& colour) {
    // One factor for all three channels keeps the hue: budget 0.4 against a grey of 0.8 gives 0.5.
    // The floor under the colour avoids dividing by zero, and a black colour under a positive
    // budget normally ends at factor 1.
    WideRGB q = budget / max(colour, WideRGB(EPS));
    return std::clamp(q.minComponent(), 0.0f, 1.0f);
}

// Unpolarised Fresnel reflectance of a dielectric of relative index eta at incidence cosine c.
float fresnelDielectric(float c, float eta) {
    float ie = 1.0f / eta;
    // Squared cosine of the refracted ray by Snell's law; zero or less means total internal
    // reflection, hence reflectance 1. At c = 1 and eta = 1.5 both amplitudes are -0.2 and the
    // result is 0.04.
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

namespace {

// The shading frame about the shading normal, turned by the anisotropy rotation.
struct ShadingFrame {
    Dir u, v, n;
};
NUVELA_FORCEINLINE ShadingFrame shadingFrame(const BsdfChannels& data, const BsdfShadingPoint& point, EvalCache& cache) {
    ShadingFrame f;
    f.n = point.normal.xyz0();
    shadingBasis(f.n, f.u, f.v);
    if (!data.anisotropic) return f;
    Matrix33 rot;
    // The map gives turns, so 0.25 becomes a quarter turn that brings the new u onto the old v
    // axis. Without a map or a context the precomputed constant rotation is used.
    if (data.anisoRotation.hasMap() && point.context) {
        float theta = TWO_PI * readScalar(data.anisoRotation, point, cache);
        __m128 s, c;
        simdSinCos(_mm_set_ss(theta), s, c);
        float st = _mm_cvtss_f32(s), ct = _mm_cvtss_f32(c);
        rot = Matrix33(ct, st, 0.0f, -st, ct, 0.0f, 0.0f, 0.0f, 1.0f);
    } else {
        rot = data.anisoRotationTm;
    }
    // Each new axis is a column of frame times rotation, so the turn happens in the frame's own
    // coordinates. All three are built from the old axes before any is replaced.
    const Dir u2 = f.u * rot(0, 0) + f.v * rot(1, 0) + f.n * rot(2, 0);
    const Dir v2 = f.u * rot(0, 1) + f.v * rot(1, 1) + f.n * rot(2, 1);
    const Dir n2 = f.u * rot(0, 2) + f.v * rot(1, 2) + f.n * rot(2, 2);
    return {u2, v2, n2};
}

// Relative indices of refraction: of the refraction, and of the Fresnel weighting (the
// refraction's when its own is below 1); both 1 from the glossy depth limit on.
struct RelativeIors {
    float refraction, fresnel;
};
NUVELA_FORCEINLINE RelativeIors relativeIors(const BsdfChannels& data, const BsdfShadingPoint& point) {
    float etaFresnel = point.farFresnelIor / point.nearFresnelIor;
    // The negated test also catches a ratio that is not a number. For example, 1.0 over 1.5 gives
    // 0.667, so the refraction's ratio is taken instead.
    if (!(etaFresnel >= 1.0f)) etaFresnel = point.farIor / point.nearIor;
    const float eta = point.farIor / point.nearIor;
    // With both ratios at 1 the refracted ray goes straight on, and away from grazing incidence
    // the Fresnel reflectance drops to about 0, which all but removes the reflection.
    if (point.depth >= data.glossyDepthLimit) return {1.0f, 1.0f};
    return {eta, etaFresnel};
}

// Fresnel reflectance at the ray's incidence on normal n.
NUVELA_FORCEINLINE float incidenceFresnel(const BsdfShadingPoint& point, const Dir& n, float eta) {
    Dir rayDir = point.rayDirection.xyz0();
    float rayLen2 = rayDir.lengthSquared();
    // The ray points towards the surface, hence the minus sign, and need not be of unit length. A
    // zero-length ray, or one arriving from behind the normal, ends at the smallest cosine,
    // 0.0001.
    float c = rayLen2 > 0.0f ? -dot(rayDir, n) / std::sqrt(rayLen2) : 0.0f;
    c = std::clamp(c, 0.0001f, 1.0f);
    return fresnelDielectric(c, eta);
}

struct Albedos {
    WideRGB refract, diffuse, reflect, translucency;
};
// The channels' albedos, reflection weighted by F, energy-limited in priority: reflection,
// refraction, translucency, diffuse.
NUVELA_FORCEINLINE Albedos limitedAlbedos(const BsdfChannels& data, const BsdfShadingPoint& point, EvalCache& cache,
                                          float F) {
    Albedos a;
    a.refract = readAlbedo(data.refract, point, cache);
    a.diffuse = readAlbedo(data.diffuse, point, cache);
    a.reflect = readAlbedo(data.reflect, point, cache) * F;
    a.translucency = readAlbedo(data.translucency, point, cache);
    const WideRGB one(1.0f);
    // Each step spends what the earlier ones left, so the order matters. Grey values of reflection
    // 0.3, refraction 0.5, translucency 0.4 and diffuse 0.6 leave refraction at 0.5, cut
    // translucency to 0.2 and diffuse to 0. Reflection itself is not limited.
    a.refract = a.refract * limitFactor(one - a.reflect, a.refract);
    a.translucency = a.translucency * limitFactor(one - a.reflect - a.refract, a.translucency);
    a.diffuse = a.diffuse * limitFactor(one - a.reflect - a.refract - a.translucency, a.diffuse);
    return a;
}

NUVELA_FORCEINLINE bool isThinGlass(const BsdfChannels& data, const BsdfShadingPoint& point) {
    switch (data.twosidedGlass) {
    case 0: return false;
    case 1: return true;
    case 2: return point.rayType == RAY_OTHER;
    default: NUVELA_STOP("scene/materials/NativeMtl", 130);
    }
}

// Thin glass: the refraction is dropped and the rest scaled up to compensate.
NUVELA_FORCEINLINE void dropRefraction(Albedos& a) {
    const WideRGB one(1.0f);
    // Refraction 0.5 gives a scale of 2, so diffuse 0.2 becomes 0.4. Near full refraction the
    // scale reaches up to a million, which is why the results are capped at 1. The scale must be
    // taken before the refraction is cleared.
    WideRGB L = one / max(one - a.refract, WideRGB(EPS));
    a.diffuse = min(a.diffuse * L, one);
    a.translucency = min(a.translucency * L, one);
    a.reflect = min(a.reflect * L, one);
    a.refract = WideRGB::BLACK;
}

} // namespace

bool ModularBsdfBase::setupCommon(const BsdfShadingPoint& point, BsdfHitRecord& record, EvalCache& cache) const {
    // The cache belongs to the caller and may hold map values of another point, so it is cleared
    // before the first read.
    cache.reset();
    const BsdfChannels& data = *material;

    const ShadingFrame frame = shadingFrame(data, point, cache);
    record.shadingFrame = Matrix33::fromColumns(frame.u, frame.v, frame.n);
    const RelativeIors eta = relativeIors(data, point);
    record.relativeIor = eta.refraction;

    Albedos a = limitedAlbedos(data, point, cache, incidenceFresnel(point, frame.n, eta.fresnel));
    if (isThinGlass(data, point)) dropRefraction(a);
    record.diffuse = a.diffuse;
    record.translucency = a.translucency;
    record.reflect = a.reflect;
    record.refract = a.refract;

    // Tested after thin glass has dropped its refraction, so that the glossiness of an absent
    // component is not read. The result tells the caller whether a reflection or refraction
    // remains, be it glossy or specular; the lobe parameters and the refraction exponent are not
    // set here.
    bool hasReflect = hasPositive(a.reflect), hasRefract = hasPositive(a.refract);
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
    // Specular parts are left out of both the values and the total weight W, which matches the
    // Chooser's total c3 up to rounding. If W is negligible, the returned 0 keeps the reflection
    // lobe from adding anything.
    WideRGB reflect = record.reflectRoughness >= EPS ? record.reflect : WideRGB::BLACK;
    WideRGB refract = record.refractRoughness >= EPS ? record.refract : WideRGB::BLACK;
    float W = (record.diffuse + record.translucency + reflect + refract).average();
    if (!(W >= EPS)) return 0.0f;
    float invW = 1.0f / W;
    const Dir& n = basis.n;

    // Diffuse on the front, translucency behind.
    float pD = record.diffuse.average() * INV_PI * invW;
    float pT = record.translucency.average() * INV_PI * invW;
    // pD and pT are each component's share of W over pi: diffuse 0.6 in a total of 0.8 has share
    // 0.75 and density 0.239 at cosine 1. This block assigns rather than adds, so it must run
    // before the refraction and the reflection lobe.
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
        // Lower bound for the cosine in the denominator, which keeps values finite at grazing
        // angles. Roughness 0.5 gives g = 0.5 and g^4 = 0.0625, so the bound is 0.2; from
        // roughness 0.833 on, g is 1 and the outgoing cosine counts in full.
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
    // The share of W held by glossy reflection, in the form the lobes' eval takes as PR.
    return reflect.average() * invW;
}

ModularBsdfBase::Chooser::Chooser(const BsdfHitRecord& record, const BsdfMath::Basis& basis_, const Dir& wo)
    : basis(basis_) {
    float wD = record.diffuse.average();
    float wT = record.translucency.average();
    float wR = record.reflectRoughness >= EPS ? record.reflect.average() : 0.0f;
    float wF = record.refractRoughness >= EPS ? record.refract.average() : 0.0f;
    // Running sums in the order diffuse, translucency, reflection, refraction, not divided by the
    // total: weights 0.2, 0.1, 0.3, 0.4 give 0.2, 0.3, 0.6, 1.0. A specular component adds an
    // empty interval.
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
    // Draws a cosine-power lobe about the refracted direction: xi = 0 gives the axis itself, and
    // exponent 1 with xi = 0.75 gives cosine 0.5. The mark -1 denotes the transmitted side.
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
    // Mode 1 picks one of two specular parts in proportion to their averages and divides its
    // weight by that chance: 0.3 against 0.1 picks reflection with 0.75. Otherwise both may be
    // returned, so the output arrays need room for two, and random is not read.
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
        // Under total internal reflection the direction stays on the normal's side and gets no 1 /
        // eta^2 scaling. The test uses the final direction, after correctGrazing.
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

// Explicit instantiation emits the BSDF's code here once for each of the seven lobes.
template class ModularBsdf<PhongLobe>;
template class ModularBsdf<WardLobe>;
template class ModularBsdf<FakeWardLobe>;
template class ModularBsdf<AshikhminLobe>;
template class ModularBsdf<IsoWardLobe>;
template class ModularBsdf<FakeIsoWardLobe>;
template class ModularBsdf<IsoAshikhminLobe>;

} // namespace Nuvela
