#pragma once
// The renderer's own material: diffuse, translucent, reflective and refractive surface with a
// glossy lobe, optional interior medium, thin glass, emission, bump and rounded corners.
#include <cstdint>

#include "scene/materials/Material.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/bsdf/BsdfChannels.h"

namespace Nuvela {


class NativeMtl : public Abstract::Material {
public:
    static constexpr std::int32_t SUB_RESOURCE_COUNT = 15;

    // The material's own copy of the record; read by the light factory and the scene export.
    NativeMtlData data;
    // The inputs the BSDF reads (owned here, handed to the BSDF by pointer): the data's
    // channels after construction, twosidedGlass, anisotropic, anisoRotationTm and
    // glossyDepthLimit.
    BsdfChannels channels;

    // Derives flags, medium coefficients and the rotation, and creates the BSDF. Throws the STOP
    // exception for an unknown glossy model when a glossy lobe is needed; nothing leaks then.
    explicit NativeMtl(const NativeMtlData& record);
    ~NativeMtl() override;

    bool isAnisotropic() const { return channels.anisotropic; }
    const Matrix33& anisoRotationTm() const { return channels.anisoRotationTm; }
    std::int32_t glossyDepthLimit() const { return channels.glossyDepthLimit; }

    std::int32_t getSubResourceCount() const override { return SUB_RESOURCE_COUNT; }
    // 0 diffuse, 1 reflect, 2 refract, 3 translucency, 4 reflectGlossiness, 5 anisoRotation,
    // 6 anisotropy, 7 refractGlossiness, 8 emission maps, 9 bump, 10 distribution, 11..14 the
    // common block's maps. Entries may be null.
    Resource* getSubResource(std::int32_t index) const override;
    String getName() const override { return data.name; }

    // Adds self-illumination-only emission to the result's direct diffuse component.
    void shade(ShadeContext& context, ShadeResult& result) const override;
    // Rounded corners (probe rays through the context's geometry core; skipped without one),
    // then bump.
    void perturbNormal(ShadeContext& context) const override;
    // The material's lines of the scene export; defined with the export's material lines.
    void writeMtl(const MtlExportSettings* settings, FileWriter& out, const MtlNameTable& names) const override;
    // glossyDepthLimit = max(7, int(0.75 x raycaster.maxDepth)).
    void prepare(Abstract::Settings& settings) override;
};

} // namespace Nuvela
