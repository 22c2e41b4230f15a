// The native material's lines of the scene export's .mtl file: standard keys where the format
// has one, "#NUVELA" comment lines otherwise, each only when it differs from a default record.
#include <cmath>

#include "io/FileWriter.h"
#include "scene/materials/NativeMtl.h"

namespace Nuvela {

namespace {

// The glossy lobes' exponent of roughness 1 - g: K |ln(max(1 - g, 1e-7))|^3.2 + 1 with
// K = 1e7 / |ln(1e-7)|^3.2, in single precision with the library's log and pow.
float nsValue(float g) {
    static const float K = 1e7f / std::pow(std::fabs(std::log(1e-7f)), 3.2f);
    const float x = std::fmax(1.0f - g, 1e-7f);
    return K * std::pow(std::fabs(std::log(x)), 3.2f) + 1.0f;
}

// Any component not equal; a not-a-number component counts as different.
bool differs(const Rgb& a, const Rgb& b) { return a.r != b.r || a.g != b.g || a.b != b.b; }
// Not equal; a comparison with not-a-number counts as equal.
bool differs(float a, float b) { return a < b || a > b; }

void colourLine(FileWriter& out, const char* key, const Rgb& c) {
    out << key;
    out.writeVec3(c.r, c.g, c.b);
    out << EOL;
}

void scalarLine(FileWriter& out, const char* key, float v) { out << key << v << EOL; }

void mapLine(FileWriter& out, const char* key, const Abstract::Map* map, const MtlNameTable& names) {
    if (map) out << key << names.exportName(map) << EOL;
}

} // namespace

void NativeMtl::writeMtl(const MtlExportSettings* /*settings*/, FileWriter& out, const MtlNameTable& names) const {
    const NativeMtlData def;
    const NativeMtlData& d = data();

    colourLine(out, "Kd ", d.diffuse.colour);
    if (differs(d.reflect.colour, def.reflect.colour)) colourLine(out, "Ks ", d.reflect.colour);
    if (differs(d.emission.emission.colour, def.emission.emission.colour))
        colourLine(out, "Ke ", d.emission.emission.colour);
    if (differs(d.reflectGlossiness.mean, def.reflectGlossiness.mean))
        scalarLine(out, "Ns ", nsValue(d.reflectGlossiness.mean));
    if (differs(d.ior.mean, def.ior.mean)) scalarLine(out, "Ni ", d.ior.mean + 1.0f);
    if (differs(d.fresnelIor.mean, def.fresnelIor.mean))
        scalarLine(out, "#NUVELA reflectFresnel ", d.fresnelIor.mean + 1.0f);
    if (differs(d.anisotropy.mean, def.anisotropy.mean)) scalarLine(out, "#NUVELA anisotropy ", d.anisotropy.mean);
    if (differs(d.anisoRotation.mean, def.anisoRotation.mean))
        scalarLine(out, "#NUVELA anisoRotation ", d.anisoRotation.mean);
    if (differs(d.attenuationColor, def.attenuationColor))
        colourLine(out, "#NUVELA attenuationColor ", d.attenuationColor);
    if (differs(d.attenuationDist, def.attenuationDist))
        scalarLine(out, "#NUVELA attenuationDist ", d.attenuationDist);
    if (differs(d.refract.colour, def.refract.colour)) colourLine(out, "#NUVELA refract ", d.refract.colour);
    if (differs(d.refractGlossiness.mean, def.refractGlossiness.mean))
        scalarLine(out, "#NUVELA refractGlossiness ", d.refractGlossiness.mean);
    if (d.twosidedGlass != def.twosidedGlass) out << "#NUVELA twosidedGlass " << d.twosidedGlass << EOL;
    if (differs(d.translucency.colour, def.translucency.colour))
        colourLine(out, "#NUVELA translucency ", d.translucency.colour);
    if (differs(d.roundedCornersRadius, def.roundedCornersRadius))
        scalarLine(out, "#NUVELA roundedCorners ", d.roundedCornersRadius);
    if (differs(d.opacity.colour, def.opacity.colour)) colourLine(out, "#NUVELA opacity ", d.opacity.colour);
    if (differs(d.emission.emissionExponent, def.emission.emissionExponent))
        scalarLine(out, "#NUVELA emissionExponent ", d.emission.emissionExponent);

    mapLine(out, "map_Kd ", d.diffuse.map, names);
    mapLine(out, "map_Ks ", d.reflect.map, names);
    mapLine(out, "map_anisotropy ", d.anisotropy.map, names);
    mapLine(out, "map_anisoRotation ", d.anisoRotation.map, names);
    mapLine(out, "map_Ns ", d.reflectGlossiness.map, names);
    mapLine(out, "map_Ke ", d.emission.emission.map, names);
    mapLine(out, "#NUVELA map_translucency ", d.translucency.map, names);
    mapLine(out, "#NUVELA map_refract ", d.refract.map, names);
    if (d.portal) out << "#NUVELA portal" << EOL;

    out << EOL;
}

} // namespace Nuvela
