#pragma once
// The material of one slot as the scene translation asks for it.
#include "MaxTypes.h"
#include "scene/IScene.h"

class INode;
class Mtl;

namespace Nuvela {

struct MaterialKey;
class RenderParams;

// The materials of a slot translated for the node state that key records (mtl may be null:
// the node's own wire-colour material).
InstanceMaterial translateMaterial(Mtl* mtl, const MaterialKey& key, const RenderParams& params, INode* node);
// Fills the displacement part of key from the material at t.
void readDisplacement(Mtl* mtl, TimeValue t, MaterialKey& key);

} // namespace Nuvela
