#pragma once
// A base material with up to ten blended layers. Shading runs the shading integrator on the
// base and on every visible layer, each on its own copy of the shade context, and blends the
// finished results; the material scatters nothing itself.
#include <cstdint>

#include "scene/materials/Material.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

class ShadingCore;

// A BSDF that scatters nothing and marks its material as shading itself.
class NoBsdf : public Abstract::Bsdf {
public:
    NoBsdf() { selfShading = true; }

    // The four albedos become black.
    void setup(const BsdfShadingPoint& point, BsdfHitRecord& record) const override;
    void sampleBatch(const BsdfHitRecord& record, const Dir& outgoing, Abstract::PixelSampler* sampler,
                     const Vector2* randoms, int count, Dir* directions, BsdfComponents* values,
                     float* pdfs) const override {}
    // Black values and zero densities.
    void evalBatch(const BsdfHitRecord& record, const Dir& outgoing, const Dir* directions, int count,
                   BsdfComponents* values, float* pdfs) const override;
    int sampleSpecular(const BsdfHitRecord& record, const Dir& outgoing, const float* random, int mode,
                       Dir* directions, WideRGB* weights) const override {
        return 0;
    }
};

class LayeredMtl : public Abstract::Material {
public:
    // Blend modes that shade; the other modes stop at the first shaded hit of their layer.
    static constexpr std::int32_t MODE_ADD = 0;
    static constexpr std::int32_t MODE_OVER = 1;
    // Layers whose weight is below this are not shaded.
    static constexpr float MIN_WEIGHT = 0.000001f;

    // Builds from a copy of the record and takes the common block of the base. A base or layer
    // that is missing (null, or not a material of this library) shades as black and is not
    // prepared; a layerCount outside 0 to MAX_LAYERS is clamped.
    explicit LayeredMtl(const LayeredMtlData& record);

    const LayeredMtlData& record() const { return data_; }
    std::int32_t layerCount() const { return data_.layerCount; }

    // 5 + 2 x layerCount.
    std::int32_t getSubResourceCount() const override;
    // 0 the base; 1 to 4 the common block's maps; then per layer its mask map and its material.
    // A negative index stops; an index at or past the count answers null.
    Resource* getSubResource(std::int32_t index) const override;
    String getName() const override { return "LayeredMtl"; }

    // Shades through the shading integrator of the context's services (nothing without one).
    void shade(ShadeContext& context, ShadeResult& result) const override;
    // The same through the given integrator.
    void shade(ShadeContext& context, ShadeResult& result, const ShadingCore& core) const;
    // The base material's.
    void perturbNormal(ShadeContext& context) const override;
    // Writes nothing.
    void writeMtl(const MtlExportSettings* settings, FileWriter& out, const MtlNameTable& names) const override {}
    // Prepares the base, then every layer's material in order.
    void prepare(Abstract::Settings& settings) override;

private:
    LayeredMtlData data_;
    // The base and layer materials resolved from the record; null where missing.
    Abstract::Material* base_ = nullptr;
    Abstract::Material* layers_[LayeredMtlData::MAX_LAYERS] = {};
};

} // namespace Nuvela
