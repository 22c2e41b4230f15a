#pragma once
// A host light (standard or photometric) as a core light: the core asks it per shading point,
// and it asks the host light's render-time descriptor how much light arrives there.
#include <memory>

#include "MaxTypes.h"
#include "scene/LightShader.h"

class GenLight;
class INode;
class ObjLightDesc;

namespace Nuvela {

class RenderParams;

class MaxLight : public Abstract::LightShader {
public:
    static constexpr float STANDARD_MULTIPLIER = 1.0f;
    static constexpr float PHOTOMETRIC_MULTIPLIER = 0.030303031f;

    // Multiplier of a recognised light class; false for a class that is not translated.
    static bool multiplierOf(const Class_ID& cid, float& multiplier);

    // Builds and updates the light's descriptor for the frame; a light whose shadow type the
    // renderer cannot use keeps no descriptor and lights nothing (disabled() tells).
    MaxLight(GenLight* light, INode* node, const RenderParams* params, float multiplier);
    ~MaxLight() override;
    MaxLight(const MaxLight&) = delete;
    MaxLight& operator=(const MaxLight&) = delete;

    void illuminate(const IShadeContext& context, BsdfComponents& contribution, WideRGB& visibility) const override;

    bool disabled() const { return !lightDesc; }

    INode* node;
    GenLight* light;
    std::unique_ptr<ObjLightDesc> lightDesc;
    const RenderParams* renderParams;
    float multiplier;
};

} // namespace Nuvela
