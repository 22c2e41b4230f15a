#pragma once
// The procedural sky "NuvelaSky", an environment map over the core's sky shader. The renderer
// plug-in reads `params` directly and recognises the map by its class; everything both
// modules see of the class is defined in this header (virtual members inline), so that the
// renderer plug-in can cast to it without linking the utility module.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "ClassIdTable.h"
#include "PluginTemplate.h"
#include "ShadeContext.h"
#include "SkyTex/CoreContextLink.h"
#include "shaders/SkyShader.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace SkyPb {

inline constexpr BlockID BLOCK_ID = 0;
inline constexpr MapID ROLLOUT = 0;
inline constexpr int ROLLOUT_DIALOG = 5946;

enum ParamId : ParamID {
    turbidity = 101,
    intensityMultiplier = 102,
    groundColor = 103,
    horizonBlur = 104,
    overcastAmount = 105,
    horizonAmount = 106,
    skyModel = 107,
    affectGround = 108,
    sorlafakeHorizonColor = 301,
    sorlafakeZenithColor = 302,
    sorlafakeSundiskAmount = 303,
    sorlafakeSunsideAmount = 304,
    sorlafakeSunbleedAmount = 306,
    sorlafakeSunFalloff = 307,
};

} // namespace SkyPb

class SkyTex;

struct SkyTexTraits {
    using Class = SkyTex;
    using Base = ::Texmap;
    static ClassDescCommon& descriptor();
};

class SkyTex : public PluginTemplate<SkyTexTraits> {
public:
    // Builds the block, then initialises the shader once with the default sky and sun.
    SkyTex();
    ~SkyTex() override = default;

    // Copies the block at t into `params`; the next lookup initialises the shader again.
    void Update(TimeValue t, Interval& valid) override {
        if (!pblock) {
            return;
        }
        Interval v = FOREVER;
        int model = 2, affect = 1;
        pblock->GetValue(SkyPb::skyModel, t, model, v);
        pblock->GetValue(SkyPb::affectGround, t, affect, v);
        params.skyModel = model;
        params.affectGround = affect != 0;
        pblock->GetValue(SkyPb::intensityMultiplier, t, params.intensityMultiplier, v);
        pblock->GetValue(SkyPb::horizonBlur, t, params.horizonBlur, v);
        pblock->GetValue(SkyPb::turbidity, t, params.turbidity, v);
        pblock->GetValue(SkyPb::overcastAmount, t, params.overcastAmount, v);
        pblock->GetValue(SkyPb::horizonAmount, t, params.horizonAmount, v);
        pblock->GetValue(SkyPb::sorlafakeSundiskAmount, t, params.sorlafakeSundiskAmount, v);
        pblock->GetValue(SkyPb::sorlafakeSunsideAmount, t, params.sorlafakeSunsideAmount, v);
        pblock->GetValue(SkyPb::sorlafakeSunbleedAmount, t, params.sorlafakeSunbleedAmount, v);
        pblock->GetValue(SkyPb::sorlafakeSunFalloff, t, params.sorlafakeSunFalloff, v);
        params.groundColor = readColor(SkyPb::groundColor, t, v);
        params.sorlafakeZenithColor = readColor(SkyPb::sorlafakeZenithColor, t, v);
        params.sorlafakeHorizonColor = readColor(SkyPb::sorlafakeHorizonColor, t, v);
        valid &= v;
        needsInit.store(true, std::memory_order_release);
    }

    // The sky seen along the lookup's view direction; in the material editor a fisheye disc of
    // the upper hemisphere (the ring around it shows part of the lower one) at a fifth of the
    // brightness.
    AColor EvalColor(ShadeContext& sc) override {
        if (needsInit.load(std::memory_order_acquire)) {
            initShader(sc);
        }
        Rgb c;
        if (sc.InMtlEditor()) {
            const Point3 uv = sc.UVW(0);
            c = shader->evalSky(fisheyeDirection(uv.x, uv.y)) * 0.2f;
        } else {
            Point3 v = sc.V();
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (len > 0.f) {
                v = v / len;
            }
            c = shader->evalSky(Dir(v.x, v.y, v.z));
        }
        return AColor(c.r, c.g, c.b, 1.f);
    }

    // The direction a material-editor sample at (u, v) shows.
    static Dir fisheyeDirection(float u, float v) {
        const float x = std::clamp(2.f * u - 1.f, -1.f, 1.f);
        const float y = std::clamp(2.f * v - 1.f, -1.f, 1.f);
        const float rho = std::sqrt(x * x + y * y);
        const float a = std::atan2(y, x);
        const float t = rho <= 1.f ? rho : 2.f - rho;
        float z = std::sqrt(std::max(0.f, 1.f - t * t));
        if (rho > 1.f) {
            z = -z;
        }
        return Dir(t * std::cos(a), t * std::sin(a), z);
    }

    RefTargetHandle Clone(RemapDir& remap) override { return PluginTemplate<SkyTexTraits>::Clone(remap); }
    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override { return nullptr; }
    void SetSubTexmap(int, Texmap*) override {}

    IParamBlock2* paramBlock() { return pblock; }
    // How often the shader was initialised (construction included).
    int initCount() const { return initCount_.load(std::memory_order_relaxed); }

    std::unique_ptr<SkyShader> shader;
    // Read by the renderer plug-in after Update.
    SkyParams params;
    std::atomic<bool> needsInit {true};
    std::mutex initLock;

private:
    // Once per update, whichever render thread comes first; the others wait for it. The sun is
    // the scene's when the renderer plug-in's context carries it, else the default one.
    void initShader(ShadeContext& sc) {
        std::lock_guard<std::mutex> guard(initLock);
        if (!needsInit.load(std::memory_order_relaxed)) {
            return;
        }
        const Sun* sun = nullptr;
        if (auto* link = dynamic_cast<CoreContextLink*>(&sc)) {
            if (const IShadeContext* core = link->coreShadeContext()) {
                sun = &core->getSun();
            }
        }
        shader->init(&params, sun);
        initCount_.fetch_add(1, std::memory_order_relaxed);
        needsInit.store(false, std::memory_order_release);
    }

    Rgb readColor(ParamID id, TimeValue t, Interval& v) {
        Color c(0.f, 0.f, 0.f);
        pblock->GetValue(id, t, c, v);
        return Rgb(c.r, c.g, c.b);
    }

protected:
    std::atomic<int> initCount_ {0};
};

// The sky map's descriptor.
ClassDescCommon& skyTexClassDesc();

// Registers the dialog template of the sky map's rollout for a module.
void registerSkyTexDialogs(HINSTANCE module);

} // namespace Nuvela
