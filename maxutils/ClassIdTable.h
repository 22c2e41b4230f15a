#pragma once
// Class identifiers of the utility plug-in's classes, shared with the renderer plug-in, which
// recognises these objects in a scene by them. The values are a stored format: scene files
// name every object by its Class_ID.
#include "MaxTypes.h"
#include "Mtl/MtlPb.h"

namespace Nuvela::ClassIdTable {

// In the order in which the module hands out the class descriptors.
inline constexpr Class_ID Mtl(MTL_CLASS_ID_A, MTL_CLASS_ID_B);
inline constexpr Class_ID Light(0x423045E5, 0x294C5879);
inline constexpr Class_ID Shadows(0x28704565, 0xCC151275);
inline constexpr Class_ID FractalObject(0xA81B220E, 0x7964D0A3);
inline constexpr Class_ID SkyTex(0x59577962, 0x4CAB7AC1);
inline constexpr Class_ID AoTex(0x26EA4249, 0x404B4B59);
inline constexpr Class_ID SunObject(0x7C3A3C80, 0x09CF576F);
inline constexpr Class_ID FractalTex(0x4F64749D, 0x11711D2B);
inline constexpr Class_ID VolumeMtl(0x39874782, 0x378CDE97);
inline constexpr Class_ID Scatter(0x63B20069, 0x325E5220);
inline constexpr Class_ID Proxy(0x2B0264BC, 0x05EC07F5);
inline constexpr Class_ID LightMtl(0x53B7717A, 0x500D5093);
inline constexpr Class_ID WireTex(0x6520786F, 0x321045B4);
inline constexpr Class_ID MixTex(0x6847286F, 0x3FFFAAB4);
inline constexpr Class_ID SolidTex(0x68426DCA, 0x372362D4);
inline constexpr Class_ID CameraMod(0xA387449C, 0x1DEDED8F);
inline constexpr Class_ID OutputTex(0x81426DC9, 0x37843900);
inline constexpr Class_ID PortalMtl(0x76666506, 0x448ADE9D);
inline constexpr Class_ID FrontBackTex(0xABCD2067, 0x8723545D);
inline constexpr Class_ID NormalTex(0x2870CEAA, 0xCC18437C);
inline constexpr Class_ID RaySwitchTex(0x26581A55, 0x5E138D35);
inline constexpr Class_ID RaySwitchMtl(0x6816116A, 0xABE651DE);
inline constexpr Class_ID VizTex(0xACE84000, 0x0486165E); // developer mode only
inline constexpr Class_ID ColorMapperTex(0x768EC55B, 0xE1A705DE); // developer mode only

// The renderer plug-in's renderer class (reached for its function interface).
inline constexpr Class_ID Renderer(0x62A85DCC, 0x523C3604);
// Reserved: registered and compared by no class.
inline constexpr Class_ID Reserved(0x730A33D7, 0x27246C55);

inline constexpr int CLASS_COUNT = 24;
// The last two rows are the developer-only maps.
inline constexpr int RELEASE_CLASS_COUNT = 22;

} // namespace Nuvela::ClassIdTable
