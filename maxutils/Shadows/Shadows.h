#pragma once
// The renderer's shadow type "NuvelaShadows" for the host's standard and photometric lights.
// Its generator builds no shadow map: when the renderer evaluates the light at a core shading
// point, it traces shadow rays in the core scene (hard, or towards a disk around the light)
// and hands the transmission back through the renderer's light context (ShadowBridge.h).
#include "PluginTemplate.h"
#include "Render.h"
#include "Shadows/ShadowsPb.h"
#include "math/Pos.h"

namespace Nuvela {

class Shadows;

// The concentric (Shirley-Chiu) map of [0, 1)^2 onto the unit disk: radius and angle.
void squareToDisk(float u1, float u2, float& rho, float& phi);

struct ShadowsTraits {
    using Class = Shadows;
    using Base = ::ShadowType;
    static ClassDescCommon& descriptor();
};

class Shadows : public PluginTemplate<ShadowsTraits> {
public:
    ShadowParamDlg* CreateShadowParamDlg(Interface* ip) override;
    ShadowGenerator* CreateShadowGenerator(LightObject* light, ObjLightDesc* desc, ULONG flags) override;
    BOOL CanDoOmni() override { return TRUE; }
};

class NuvelaShadowsGen : public ShadowGenerator {
public:
    NuvelaShadowsGen(IParamBlock2* block, ObjLightDesc* desc) : pblock(block), lightDesc(desc) {}

    int Update(TimeValue t, const RendContext& rc, RenderGlobalContext* rgc, Matrix3& lightToWorld, float aspect, float param,
               float clipDist) override;
    int UpdateViewDepParams(const Matrix3&) override { return 1; }
    void FreeBuffer() override {}
    void DeleteThis() override { delete this; }
    // Writes the transmission towards the light into the renderer's light context; any other
    // context gets no shadow. Always answers 1.
    float Sample(ShadeContext& sc, Point3& norm, Color& color) override;
    using ShadowGenerator::Sample;

    // The point one shadow ray aims at from p (a new random pair from the core point when the
    // light has an area).
    Pos target(const Pos& p, const class IShadeContext& core) const;

    IParamBlock2* pblock;
    float lightPosition[3] = {0.f, 0.f, 0.f};
    float lightAxis[3] = {0.f, 0.f, 1.f};
    bool directional = false;
    float areaRadius = 0.f;
    int areaSamples = 0;
    ObjLightDesc* lightDesc;
};

ClassDescCommon& shadowsClassDesc();
// Registers the dialog template of the shadow type's rollout for a module.
void registerShadowsDialogs(HINSTANCE module);

} // namespace Nuvela
