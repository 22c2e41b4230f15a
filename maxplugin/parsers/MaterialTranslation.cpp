/*
 * Turns one material slot into a plain core material: the host material's diffuse colour, or the
 * node's wire colour when the slot is empty. Opacity, shadow casting and visibility per ray kind
 * come from the key.
 */
#include "parsers/MaterialTranslation.h"

#include "INode.h"
#include "Mtl.h"
#include "misc/String.h"
#include "parsers/SceneParser.h"
#include "scene/materials/MaterialRecords.h"

namespace Nuvela {

InstanceMaterial translateMaterial(Mtl* mtl, const MaterialKey& key, const RenderParams&, INode* node) {
    NativeMtlData data;
    if (mtl) {
        const Color c = mtl->GetDiffuse();
        data.diffuse = ColorOrMap(Rgb(c.r, c.g, c.b));
        data.name = String(mtl->GetName().c_str());
    } else if (node) {
        const DWORD wire = node->GetWireColor();
        // Wire colour bytes run from 0 to 255 and become 0 to 1, so 51 gives 0.2.
        data.diffuse = ColorOrMap(Rgb(GetRValue(wire) / 255.f, GetGValue(wire) / 255.f, GetBValue(wire) / 255.f));
        data.name = String("wire_") + String(node->GetName());
    }
    data.castsShadows = key.castsShadows != 0;
    data.opacity = ColorOrMap(Rgb(key.visibility, key.visibility, key.visibility));
    InstanceMaterial out;
    out.main = data.createMaterial();
    // Kind 0 (other rays) has no switch in the key and stays visible.
    out.visible[0] = 1;
    out.visible[1] = key.visibleInReflections;
    out.visible[2] = key.visibleInRefractions;
    out.visible[3] = key.visibleToCamera;
    return out;
}

// Whatever the material, the key ends up without a displacement map and with zero heights.
void readDisplacement(Mtl*, TimeValue, MaterialKey& key) {
    key.displacementMap = nullptr;
    key.minHeight = key.maxHeight = key.waterLevel = 0.f;
}

} // namespace Nuvela
