#pragma once
// Translation of host materials into core materials, and the channel helpers that wrap host
// maps into core maps.
#include <vector>
#include <cstdint>

#include "MaxTypes.h"
#include "ParamType.h"
#include "math/Rgb.h"
#include "scene/materials/maps/ColorOrMap.h"

class Mtl;
class StdMat2;
class Texmap;
class INode;
class IParamBlock2;

namespace Nuvela {

class IMaterial;
class RenderParams;
struct InstanceMaterial;
struct NativeMtlData;
struct UnsupportedMtlData;

// The render state of the node a material is translated for.
struct ObjState {
    std::uint8_t visibleToCamera = 1;
    std::uint8_t visibleInReflections = 1;
    std::uint8_t visibleInRefractions = 1;
    std::uint8_t castsShadows = 1;
    // 0 to 1 at the frame time.
    float visibility = 1.f;
};

// The materials of one material slot of an instance, given to the core as an InstanceMaterial.
struct IMaterialSet {
    IMaterial* main = nullptr;
    // Reflection, refraction and direct (camera) rays; null means main.
    IMaterial* overrides[3] = {nullptr, nullptr, nullptr};
    // Seen by ray kinds 0 (other), 1 (reflection), 2 (refraction), 3 (direct).
    std::uint8_t visible[4] = {1, 1, 1, 1};

    InstanceMaterial toInstanceMaterial() const;
};

// The displacement part of a material: null map when the material displaces nothing.
struct DisplacementKey {
    Texmap* map = nullptr;
    float minHeight = 0.f;
    float maxHeight = 0.f;
    float waterLevel = 0.f;
};

// A set of one material: overrides none; kind 0 always seen, the others as the node is.
IMaterialSet nodeVisibility(IMaterial* main, const ObjState& state);
// A set of one material seen by every ray kind.
IMaterialSet alwaysVisible(IMaterial* main);

class MaterialFactory {
public:
    MaterialFactory() = delete;

    // The core materials of a host material (null: the node's wire-colour material). node is
    // needed only for a null material.
    static IMaterialSet createFromMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node);

    // A constant, or a host map wrapped as a core map when the map can contribute (multiplier
    // and amount not zero); flags as for MaxMap. Solid-colour maps are folded into the constant.
    static ColorOrMap createColorOrMap(const RenderParams& params, Texmap* texmap, const Rgb& colour, int flags,
                                       float multiplier, float amount);
    // A colour channel of a parameter block: colour x multiplier, with the map at the amount
    // parameter when its switch is on.
    static ColorOrMap colorChannel(const RenderParams& params, IParamBlock2* pblock, ParamID colourParam, ParamID mapParam,
                                   ParamID enableParam, ParamID amountParam, float multiplier, int flags);
    // A scalar channel: the value in all three components, map as in colorChannel.
    static ColorOrMap valueChannel(const RenderParams& params, IParamBlock2* pblock, ParamID valueParam, ParamID mapParam,
                                   ParamID enableParam, ParamID amountParam);

    // The displacement of the main material at time t; nothing for other materials.
    static DisplacementKey readDisplacement(Mtl* mtl, TimeValue t);

    // The main material's sub-texmap slot of the displacement map.
    static constexpr int DISPLACEMENT_SLOT = 13;
    // Reflection glossiness of a standard material of the given shininess (0 to 1).
    static float standardGlossiness(float shininess);
    // Forgets when the Normal Bump warning was last shown: the next one shows.
    static void forgetNormalBumpWarning();

    // The translation a material gets.
    enum class Kind { NODE_MATERIAL, MAIN, STANDARD, BLEND, SCRIPTED_EXTENSION, XREF, LIGHT, VOLUME, PORTAL, RAY_SWITCH, UNSUPPORTED };
    static Kind kindOf(Mtl* mtl);

    // The core records of the translations (their maps are owned by whoever creates a material
    // from the record).
    static NativeMtlData nodeMaterialRecord(ObjState state, INode* node);
    // Its name: "wire_" and the node's name ("wire_" without a node).
    static String nodeMaterialName(INode* node);
    static UnsupportedMtlData unsupportedRecord(Mtl* mtl);
    static NativeMtlData mainMaterialRecord(Mtl* mtl, ObjState state, const RenderParams& params);
    static NativeMtlData standardMaterialRecord(StdMat2* mtl, ObjState state, const RenderParams& params);

    // What a blend renders at time t: the materials that contribute (null where one does not),
    // the mask when it is on, and the second material's share (0 to 1) where there is no mask.
    struct BlendMix {
        Mtl* first = nullptr;
        Mtl* second = nullptr;
        Texmap* mask = nullptr;
        float amount = 0.f;
    };
    static BlendMix blendMix(Mtl* blend, TimeValue t);

    // The utility module's special materials (recognised by class id, read by parameter id).
    // An emitter whose visibility per ray kind follows its switches.
    static IMaterialSet createFromLightMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node);
    // An invisible surface carrying the medium behind it.
    static IMaterialSet createFromVolumeMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node);
    // The core's environment portal.
    static IMaterialSet createFromPortalMtl();
    // One sub-material per ray kind; each kind sees only its own slot.
    static IMaterialSet createFromRaySwitchMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node);
    // The set's main material alone, for a place that takes one material (a layer, the global
    // material): the set's other materials go, with what of them main does not reach.
    static IMaterial* mainOf(const IMaterialSet& set);
    // Frees the materials of `made` that `kept` does not hold, with what of them (maps) `kept` does
    // not reach: the scene owns only what it is handed.
    static void releaseUnkept(const std::vector<IMaterial*>& made, const IMaterialSet& kept);

protected:
    static IMaterialSet createFromNuvelaMtl(Mtl* mtl, ObjState state, const RenderParams& params, INode* node);
    static IMaterialSet createFromMtl(StdMat2* mtl, ObjState state, const RenderParams& params, INode* node);
    // The host's blend: a layered material, or the one material that contributes.
    static IMaterialSet createFromBlend(Mtl* mtl, ObjState state, const RenderParams& params, INode* node);
};

} // namespace Nuvela
