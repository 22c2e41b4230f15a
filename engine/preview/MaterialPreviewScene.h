#pragma once
// The small studio scene in which materials are previewed: camera, backdrop, two emitting
// panels and optionally a sphere carrying the previewed materials.
#include "api/Export.h"
#include "base/Stack.h"
#include "math/Pos.h"
#include "scene/IScene.h"

namespace Nuvela {

class IMaterial;
namespace Abstract {
class Settings;
}

struct MaterialPreviewParams {
    // Radius of the preview sphere and scale of the whole scene.
    float size = 1.0f;
    // Passes and samples derive from it.
    float quality = 1.0f;
    // 1: add the preview sphere; any other value: backdrop and lights only.
    std::int32_t objectKind = 1;
    // One per material slot of the sphere.
    Stack<InstanceMaterial> materials;
    // true: checker backdrop; false: plain grey backdrop.
    bool checkerBackground = true;
};

// Sets the preview settings in settings (every other built-in setting back to its default,
// the image size kept) and builds the preview scene, owned by the caller. The materials of
// params become the scene's: it deletes them with itself. When setting a value throws, nothing
// is built and the materials stay the caller's; when memory runs out while building, the
// partial scene is deleted with the materials already added to it.
IScene* createMaterialPreviewScene(const MaterialPreviewParams& params, Abstract::Settings& settings);

// The backdrop material: a grey and darker grey checker, or plain grey 0.375.
IMaterial* backgroundMtl(bool checker);
// The emitting materials of the two panels.
IMaterial* keyLightMtl();
IMaterial* fillLightMtl();

// Adds a UV sphere of 1024 triangles (2 poles and 16 rings of 32 vertices) to the group, its
// triangles taking the material slots 0 to slotCount - 1 in turn (a count below 1 counts as 1).
// Each vertex gets its own normal, mapping coordinate and map-index entry.
void addPreviewSphere(IGeometryGroup& group, const Pos& centre, float radius, int slotCount);

// A few native materials for a demonstration image: a red glossy dielectric, a gold-like
// metal and a white diffuse surface. The caller (or the scene they are added to) owns them.
NUVELA_API Stack<InstanceMaterial> defaultPreviewMaterials();

} // namespace Nuvela
