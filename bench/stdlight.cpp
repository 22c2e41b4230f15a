// Cost per shading point of a host standard light through the renderer's light bridge
// (MaxLight: host descriptor, light shade context, optional shadow query) against the
// plug-in's own shadowless point light (MaxDefaultLight) at the same place.
#include <benchmark/benchmark.h>

#include "INode.h"
#include "Light.h"
#include "MaxHost.h"
#include "maxApi/RenderParams.h"
#include "colors/ColorSpaces.h"
#include "parsers/MaxLight.h"
#include "parsers/SceneEnvironment.h"
#include "scene/IShadeContext.h"

using namespace Nuvela;

namespace {

// A diffuse shading point at the origin facing +z.
class DiffusePoint : public IShadeContext {
public:
    std::int32_t getContextFlags() const override { return SURFACE_CONTEXT; }
    RayType getRayType() const override { return RAY_DIRECT; }
    bool isBackfaceHit() const override { return false; }
    Dir getNormal() const override { return Dir::UNIT_Z; }
    Dir getGeometricNormal() const override { return Dir::UNIT_Z; }
    Pos getPosition() const override { return Pos(0.f, 0.f, 0.f, 1.f); }
    std::int32_t getDepth() const override { return 0; }
    void evalBsdf(const Dir& d, BsdfComponents& value, float& pdf) const override {
        const float c = d.z > 0.f ? d.z : 0.f;
        value = BsdfComponents::BLACK;
        value.diffuse = WideRGB(0.3183f, 0.3183f, 0.3183f, 0.f);
        pdf = c * 0.3183f;
    }
};

void BM_MaxLightOmni(benchmark::State& state) {
    host::registerNativeClasses();
    auto* light = host::create<GenLight>(LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID);
    INode* node = host::createNode(light, L"Omni");
    node->SetNodeTM(0, TransMatrix(Point3(3.f, 1.f, 10.f)));
    light->GetParamBlock(0)->SetValue(host::kDecayType, 0, host::DECAY_INVERSE_SQUARE);
    RenderParams params;
    MaxLight shader(light, node, &params, MaxLight::STANDARD_MULTIPLIER);
    DiffusePoint point;
    BsdfComponents c;
    WideRGB v;
    for (auto _ : state) {
        shader.illuminate(point, c, v);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
    host::clearScene();
}
BENCHMARK(BM_MaxLightOmni);

void BM_CorePointLight(benchmark::State& state) {
    MaxDefaultLight shader(Pos(3.f, 1.f, 10.f, 1.f), WideRGB(1.f, 1.f, 1.f, 0.f));
    DiffusePoint point;
    BsdfComponents c;
    WideRGB v;
    for (auto _ : state) {
        shader.illuminate(point, c, v);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CorePointLight);

} // namespace
