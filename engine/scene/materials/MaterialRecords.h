#pragma once
// The plain parameter records from which a host creates materials, and their exported
// createMaterial operations. The host builds the records itself, so field order and widths
// are part of the library boundary. Maps and distributions are referenced, never owned.
#include <cstdint>

#include "api/Export.h"
#include "base/String.h"
#include "math/AffineTm.h"
#include "math/Pos.h"
#include "math/Rgb.h"
#include "scene/AnimatedValue.h"
#include "scene/materials/Material.h"
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/ExcludedNodes.h"

namespace Nuvela {

namespace Abstract {
class DirectionDistribution;
}

// The head shared by the native and the placeholder record.
struct MtlDataBase {
    bool portal = false;
    bool castsShadows = true;
    ColorOrMap opacity{Rgb::WHITE};
    String name{"Material"};
    std::int32_t id = 0;
};

// Surface emission of the native record.
struct EmissionParams {
    ColorOrMap emission;
    // Directionality in [0, 1]; the light factory turns it into a cosine power.
    float emissionExponent = 0.0f;
    bool distributionCenterOn = false;
    AnimatedValue<Pos> distributionCenter{Pos::ZERO};
    // Goniometric profile; a sub-resource of the material (not owned).
    Abstract::DirectionDistribution* distribution = nullptr;
    AnimatedValue<AffineTm> distributionTm{AffineTm::IDENTITY};
    ExcludedNodes emissionExclude;
    // Added by the material when shaded and never turned into lights.
    bool selfIllumOnly = false;
};

// Scalar channels store their value in all three components.
inline ColorOrMap scalarChannel(float v) { return ColorOrMap(Rgb(v, v, v)); }

// The native material's record. Copying duplicates the name and the arrays of the animated
// values and the exclude list, and copies map and distribution pointers as pointers.
struct NativeMtlData : MtlDataBase {
    ColorOrMap diffuse;
    ColorOrMap translucency;
    ColorOrMap reflect;
    ColorOrMap refract;
    Rgb attenuationColor = Rgb::BLACK;
    // 0: no attenuation.
    float attenuationDist = 0.0f;
    Rgb volumeEmissionColor = Rgb::BLACK;
    // 0: no volume emission.
    float volumeEmissionDist = 0.0f;
    // 1: perfectly sharp refraction.
    ColorOrMap refractGlossiness = scalarChannel(1.0f);
    // Index of refraction minus one.
    ColorOrMap ior;
    // 0 solid glass; 1 thin two-sided glass; 2 solid glass with thin-glass shadows.
    std::int32_t twosidedGlass = 0;
    // 1: perfect mirror.
    ColorOrMap reflectGlossiness = scalarChannel(1.0f);
    // 0.5: isotropic.
    ColorOrMap anisotropy = scalarChannel(0.5f);
    // In turns.
    ColorOrMap anisoRotation;
    // Fresnel index of refraction minus one.
    ColorOrMap fresnelIor;
    // 0 Phong, 1 Ward, 2 Ashikhmin, 3 fake Ward.
    std::uint8_t glossyModel = 2;
    // 0: no rounded corners.
    float roundedCornersRadius = 0.0f;
    std::int32_t roundedCornersSamples = 10;
    EmissionParams emission;
    Abstract::Map* bump = nullptr;
    bool shadowCatcher = false;
    std::uint8_t alphaMode = 0;
    Abstract::Map* environmentOverride = nullptr;
    // One per ray kind; carried for the host, never read.
    bool overrideFlags[4] = {false, false, false, false};

    // A new native material built from a copy of the record; the record is left unchanged.
    NUVELA_API IMaterial* createMaterial() const;
};

// A new native material with the record of `material` (a material that NativeMtlData's
// createMaterial made) under another name, or null for any other material. The two share the
// record instead of holding a copy each.
NUVELA_API IMaterial* createRenamedMaterial(const IMaterial* material, const String& name);

// One layer of the layered record.
struct MtlLayer {
    IMaterial* material = nullptr;
    // Mean: the layer amount; map: the mask.
    ColorOrMap amount;
    // Blend mode.
    std::int32_t mode = 0;
};

// The layered material's record: a base material under up to MAX_LAYERS layers (not owned).
template <class M>
struct LayeredMtlDataBase {
    static constexpr int MAX_LAYERS = 10;

    M* base = nullptr;
    MtlLayer layers[MAX_LAYERS];
    // 0 to MAX_LAYERS.
    std::int32_t layerCount = 0;

    // A new layered material built from a copy of the record; defined with the layered material.
    NUVELA_API IMaterial* createMaterial();
};

template <>
NUVELA_API IMaterial* LayeredMtlDataBase<IMaterial>::createMaterial();

using LayeredMtlData = LayeredMtlDataBase<IMaterial>;

// The environment portal: every setting is fixed.
struct EnviroPortalMtlData {
    // A transparent, shadowless native material named "PortalMtl" flagged as a portal.
    NUVELA_API IMaterial* createMaterial();
};

// The placeholder for host materials that cannot be translated.
struct UnsupportedMtlData : MtlDataBase {
    // Shown by the placeholder texture.
    String text{"Unsupported material"};
    // Background colour of the texture.
    Rgb color = Rgb::RED;

    // A black native material glowing with the text texture; defined with the placeholder map.
    NUVELA_API IMaterial* createMaterial();
};

} // namespace Nuvela
