#pragma once
// The BSDF of the native material: diffuse, translucency, one glossy reflection lobe chosen by
// the template argument and a glossy refraction lobe, with Fresnel weighting, energy limiting,
// anisotropy rotation, thin glass and specular sampling.
#include <algorithm>

#include "base/Exception.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/materials/bsdf/BsdfChannels.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/bsdf/GlossyLobes.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela {

class ModularBsdfBase : public Abstract::Bsdf {
public:
    // The material whose channels are read (not owned).
    const BsdfChannels* material;

    explicit ModularBsdfBase(const BsdfChannels* material_) : material(material_) {}

    int sampleSpecular(const BsdfHitRecord& record, const Dir& outgoing, const float* random, int mode,
                       Dir* directions, WideRGB* weights) const override;

protected:
    // Every set-up step but the lobe parameters; returns whether reflection or refraction is
    // present (and the lobe parameters and refraction exponent are to be written).
    bool setupCommon(const BsdfShadingPoint& point, BsdfHitRecord& record, EvalCache& cache) const;
    float readAnisotropy(const BsdfShadingPoint& point, EvalCache& cache) const;

    // Clears the outputs and adds diffuse, translucency and glossy refraction; returns the
    // reflection lobe's choice probability (0 when the lobe takes no part).
    static float evalCommon(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& outgoing,
                            const Dir* directions, int count, BsdfComponents* values, float* pdfs);

    // The component choice of sampleBatch.
    struct Chooser {
        float c0, c1, c2, c3;
        BsdfMath::Basis basis;
        BsdfMath::Basis refractFrame;
        float invRefractExp1;

        Chooser(const BsdfHitRecord& record, const BsdfMath::Basis& basis, const Dir& outgoing);
        // Component 0..3 for xi1 and the rescaled number xi' below 1.
        NUVELA_FORCEINLINE int choose(float xi1, float& xi) const {
            float x = c3 * xi1;
            int k;
            float lo, hi;
            if (x < c0) { k = 0; lo = 0.0f; hi = c0; }
            else if (x < c1) { k = 1; lo = c0; hi = c1; }
            else if (x < c2) { k = 2; lo = c1; hi = c2; }
            else { k = 3; lo = c2; hi = c3; }
            xi = std::min((x - lo) / (hi - lo), 0.99999988f);
            return k;
        }
        NUVELA_FORCEINLINE Dir diffuse(float xi, float sinPhi, float cosPhi, float side) const {
            float s = std::sqrt(xi);
            return basis.toWorld(cosPhi * s * side, sinPhi * s * side, std::sqrt(1.0f - xi) * side, side);
        }
        Dir refraction(float xi, float sinPhi, float cosPhi) const;
    };
};

template <class Lobe>
class ModularBsdf final : public ModularBsdfBase {
public:
    explicit ModularBsdf(const BsdfChannels* material_) : ModularBsdfBase(material_) {}

    void setup(const BsdfShadingPoint& point, BsdfHitRecord& record) const override {
        EvalCache cache;
        if (!setupCommon(point, record, cache)) return;
        float r = record.reflectRoughness;
        float a = 0.5f;
        if constexpr (Lobe::ANISOTROPIC) a = readAnisotropy(point, cache);
        float ru = 2.0f * a * r, rv = 2.0f * (1.0f - a) * r;
        __m128 e = glossyExponent4(_mm_setr_ps(record.refractRoughness, r, std::min(ru, 1.0f), std::min(rv, 1.0f)));
        record.refractExponent = _mm_cvtss_f32(e);
        Lobe::setup(r, ru, rv, e, record);
    }

    void sampleBatch(const BsdfHitRecord& record, const Dir& outgoing, Abstract::PixelSampler* sampler,
                     const Vector2* randoms, int count, Dir* directions, BsdfComponents* values,
                     float* pdfs) const override {
        Dir wo = outgoing.xyz0();
        BsdfMath::Basis basis(record.shadingFrame);
        Chooser chooser(record, basis, wo);
        if (!(chooser.c3 > 0.0f)) {
            // nothing to sample: the evaluation gives every direction a zero density
            Dir n = basis.toWorld(0.0f, 0.0f, 1.0f, 1.0f);
            for (int i = 0; i < count; ++i) directions[i] = n;
        } else {
            typename Lobe::Sampler lobe(record, basis, wo);
            for (int i0 = 0; i0 < count; i0 += 4) {
                int m = std::min(4, count - i0);
                __m128 unusedX, phi;
                BsdfMath::pairLanes(randoms + i0, m, unusedX, phi);
                alignas(16) float sinPhi[4], cosPhi[4];
                __m128 s, c;
                simdSinCos(phi, s, c);
                _mm_store_ps(sinPhi, s);
                _mm_store_ps(cosPhi, c);
                for (int j = 0; j < m; ++j) {
                    const Vector2& xi = randoms[i0 + j];
                    float xs;
                    Dir& w = directions[i0 + j];
                    switch (chooser.choose(xi.x, xs)) {
                    case 0: w = chooser.diffuse(xs, sinPhi[j], cosPhi[j], 1.0f); break;
                    case 1: w = chooser.diffuse(xs, sinPhi[j], cosPhi[j], -1.0f); break;
                    case 2: w = lobe.sample(xs, xi.y, sinPhi[j], cosPhi[j]); break;
                    case 3: w = chooser.refraction(xs, sinPhi[j], cosPhi[j]); break;
                    default: NUVELA_STOP("scene/materials/bsdf/ModularBsdf", 232);
                    }
                }
            }
        }
        evalBatch(record, outgoing, directions, count, values, pdfs);
    }

    void evalBatch(const BsdfHitRecord& record, const Dir& outgoing, const Dir* directions, int count,
                   BsdfComponents* values, float* pdfs) const override {
        Dir wo = outgoing.xyz0();
        BsdfMath::Basis basis(record.shadingFrame);
        float PR = evalCommon(record, basis, wo, directions, count, values, pdfs);
        if (PR > 0.000001f) Lobe::eval(record, basis, wo, directions, count, PR, values, pdfs);
    }
};

extern template class ModularBsdf<PhongLobe>;
extern template class ModularBsdf<WardLobe>;
extern template class ModularBsdf<FakeWardLobe>;
extern template class ModularBsdf<AshikhminLobe>;
extern template class ModularBsdf<IsoWardLobe>;
extern template class ModularBsdf<FakeIsoWardLobe>;
extern template class ModularBsdf<IsoAshikhminLobe>;

} // namespace Nuvela
