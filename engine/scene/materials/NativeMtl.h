#pragma once
// The renderer's own material: diffuse, translucent, reflective and refractive surface with a
// glossy lobe, optional interior medium, thin glass, emission, bump and rounded corners.
#include <cstdint>
#include <memory>

#include "base/String.h"
#include "scene/materials/Material.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/bsdf/BsdfChannels.h"

namespace Nuvela {


class NativeMtl : public Abstract::Material {
    // The record, the channels and the BSDF over them; one body may serve several materials
    // that differ only in their names (see renamed).
    struct Body {
        NativeMtlData data;
        BsdfChannels channels;
        std::unique_ptr<Abstract::Bsdf> bsdf;
    };
    std::shared_ptr<Body> body_;
    // The material's own name (the record's name unless renamed).
    CompactName name_;

public:
    static constexpr std::int32_t SUB_RESOURCE_COUNT = 15;

    // The material's record (shared with its renamed twins); read by the light factory and the
    // scene export. Its name is the first material's: the material's own is getName().
    NativeMtlData& data() { return body_->data; }
    const NativeMtlData& data() const { return body_->data; }
    // The inputs the BSDF reads (owned by the body, handed to the BSDF by pointer): the data's
    // channels after construction, twosidedGlass, anisotropic, anisoRotationTm and
    // glossyDepthLimit.
    BsdfChannels& channels() { return body_->channels; }
    const BsdfChannels& channels() const { return body_->channels; }

    // Derives flags, medium coefficients and the rotation, and creates the BSDF. Throws the STOP
    // exception for an unknown glossy model when a glossy lobe is needed; nothing leaks then.
    explicit NativeMtl(const NativeMtlData& record);
    ~NativeMtl() override;

    // A new material with this one's record, channels and BSDF (shared, not copied) under another
    // name: the same surface at a fraction of the memory.
    NativeMtl* renamed(const String& name) const;

    // The name in its compact form, read in place by the material ID pass.
    const CompactName& compactName() const { return name_; }
    bool isAnisotropic() const { return body_->channels.anisotropic; }
    const Matrix33& anisoRotationTm() const { return body_->channels.anisoRotationTm; }
    std::int32_t glossyDepthLimit() const { return body_->channels.glossyDepthLimit; }

    std::int32_t getSubResourceCount() const override { return SUB_RESOURCE_COUNT; }
    // 0 diffuse, 1 reflect, 2 refract, 3 translucency, 4 reflectGlossiness, 5 anisoRotation,
    // 6 anisotropy, 7 refractGlossiness, 8 emission maps, 9 bump, 10 distribution, 11..14 the
    // common block's maps. Entries may be null.
    Resource* getSubResource(std::int32_t index) const override;
    String getName() const override;

    // Adds self-illumination-only emission to the result's direct diffuse component.
    void shade(ShadeContext& context, ShadeResult& result) const override;
    // Rounded corners (probe rays through the context's geometry core; skipped without one),
    // then bump.
    void perturbNormal(ShadeContext& context) const override;
    // The material's lines of the scene export; defined with the export's material lines.
    void writeMtl(const MtlExportSettings* settings, FileWriter& out, const MtlNameTable& names) const override;
    // glossyDepthLimit = max(7, int(0.75 x raycaster.maxDepth)).
    void prepare(Abstract::Settings& settings) override;

private:
    NativeMtl(std::shared_ptr<Body> body, const String& name);
    // The material's own part, from the body: the base's fields and the thin-glass map.
    void setUp();
};

} // namespace Nuvela
