#pragma once
// Stored format of the main material "NuvelaMtl": its class identifier and the ids of its one
// parameter block. Scene files and the renderer plug-in read the block by these ids, so
// neither the numbers nor the names may change.
#include <cstdint>

namespace Nuvela {

// Class_ID of the main material (two 32-bit words), super class MATERIAL_CLASS_ID (0xC00).
inline constexpr std::uint32_t MTL_CLASS_ID_A = 0x70BE6506u;
inline constexpr std::uint32_t MTL_CLASS_ID_B = 0x448931DDu;
inline constexpr const wchar_t* MTL_CLASS_NAME = L"NuvelaMtl";

// The parameter block "NuvelaMtlPb".
inline constexpr short MTL_PB_ID = 0;

namespace MtlPb {

enum ParamId : short {
    // Colours (RGBA).
    colorDiffuse = 101,
    colorReflect = 102,
    colorRefract = 103,
    colorOpacity = 105,
    colorTranslucency = 106,
    colorSelfIllum = 107,

    // Levels multiplying colour and map.
    levelDiffuse = 121,
    levelReflect = 122,
    levelRefract = 123,
    levelTranslucency = 126,
    levelOpacity = 127,
    levelSelfIllum = 128,

    // Texture maps.
    texmapDiffuse = 141,
    texmapReflect = 142,
    texmapReflectGlossiness = 143,
    texmapRefract = 144,
    texmapRefractGlossiness = 145,
    texmapOpacity = 146,
    texmapBump = 147,
    texmapTranslucency = 148,
    unusedParam149 = 149, // obsolete texmap, internal name "unusedParam"
    texmapAnisotropy = 150,
    texmapAnisotropyRotation = 151,
    texmapIor = 152,
    texmapFresnelIor = 153,
    texmapDisplace = 154,
    unusedParam155 = 155, // obsolete texmap, internal name "unusedParam"
    texmapBgOverrideReflect = 156,
    texmapBgOverrideRefract = 157,
    texmapSelfIllum = 158,

    // Map enable switches (BOOL), one per texture map.
    texmapOnDiffuse = 161,
    texmapOnReflect = 162,
    texmapOnReflectGlossiness = 163,
    texmapOnRefract = 164,
    texmapOnRefractGlossiness = 165,
    texmapOnOpacity = 166,
    texmapOnBump = 167,
    texmapOnTranslucency = 168,
    texmapOnAnisotropy = 170,
    texmapOnAnisotropyRotation = 171,
    texmapOnIor = 172,
    texmapOnFresnelIor = 173,
    texmapOnDisplace = 174,
    texmapOnBgOverrideReflect = 176,
    texmapOnBgOverrideRefract = 177,
    texmapOnSelfIllum = 178,

    // Values.
    reflectGlossiness = 180,
    refractGlossiness = 181,
    fresnelIor = 182, // 999: no Fresnel falloff (mirror)
    ior = 183,
    attenuation = 188, // world units; 0: no absorption
    attenuationTint = 190,
    anisotropy = 194,
    anisotropyRotation = 195, // degrees
    roundedCornersRadius = 196,
    roundedCornersSamples = 197,
    alphaMode = 201,       // AlphaMode
    brdf = 202,            // Brdf
    shadowCatcher = 203,
    gBufferOverride = 205, // -1: the material's own effects channel applies
    displacementWaterLevel = 206,
    displacementMinimum = 207,
    displacementMaximum = 208,
    isPortal = 209,
    twosidedGlass = 210,
    useCaustics = 211,

    // Map amounts: blend between the constant value (0) and the map (1).
    texmapAmountDiffuse = 290,
    texmapAmountReflect = 291,
    texmapAmountReflectGlossiness = 292,
    texmapAmountRefract = 293,
    texmapAmountRefractGlossiness = 294,
    texmapAmountOpacity = 295,
    texmapAmountBump = 296,
    texmapAmountTranslucency = 297,
    texmapAmountAnisotropy = 299,
    texmapAmountAnisotropyRotation = 300,
    texmapAmountIor = 301,
    texmapAmountFresnelIor = 302,
    texmapAmountSelfIllum = 303,
};

// Values of `brdf` (glossy model).
enum Brdf : int {
    BRDF_PHONG = 0,
    BRDF_WARD = 1,
    BRDF_ASHIKHMIN_SHIRLEY = 2,
    BRDF_FAKE_WARD = 3,
};

// Values of `alphaMode`.
enum AlphaMode : int {
    ALPHA_DEFAULT = 0,            // alpha from opacity and transparency
    ALPHA_ALWAYS_SOLID = 1,       // always opaque
    ALPHA_ALWAYS_TRANSPARENT = 2, // always transparent
};

} // namespace MtlPb
} // namespace Nuvela
