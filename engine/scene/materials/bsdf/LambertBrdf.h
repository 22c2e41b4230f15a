#pragma once
// An ideal diffuse reflector with cosine-weighted sampling; every sampled direction is diffuse.
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/materials/bsdf/BsdfChannels.h"

namespace Nuvela {

class LambertBrdf final : public Abstract::Bsdf {
public:
    // The material whose diffuse channel is read (not owned).
    const BsdfChannels* material;

    explicit LambertBrdf(const BsdfChannels* material_) : material(material_) {}

    void setup(const BsdfShadingPoint& point, BsdfHitRecord& record) const override;
    void sampleBatch(const BsdfHitRecord& record, const Dir& outgoing, Abstract::PixelSampler* sampler,
                     const Vector2* randoms, int count, Dir* directions, BsdfComponents* values,
                     float* pdfs) const override;
    void evalBatch(const BsdfHitRecord& record, const Dir& outgoing, const Dir* directions, int count,
                   BsdfComponents* values, float* pdfs) const override;
    int sampleSpecular(const BsdfHitRecord& record, const Dir& outgoing, const float* random, int mode,
                       Dir* directions, WideRGB* weights) const override;
};

} // namespace Nuvela
