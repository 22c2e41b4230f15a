// Reads and writes of the renderer plug-in's settings store, as the core and the translators
// make them while a render starts.
#include <benchmark/benchmark.h>

#include <memory>

#include "ParamBlock2.h"
#include "settings/PropertyDescriptor.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"

using namespace Nuvela;

namespace {

// A parameter block is built from the plug-in's own parameter description and attached to a
// settings store, whose reads and writes by numeric id are then timed. The benchmarks share one
// instance, so a value that one of them sets is still there for those that run later.
struct Fixture {
    Fixture() {
        PropertyDescriptor::registerBuiltins(false);
        registerPluginSettings(false);
        desc = std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                                 NuvelaPb::VERSION, 0);
        NuvelaPb::addParams(*desc);
        block = CreateParameterBlock2(desc.get(), nullptr);
        store.setParamBlock(block);
    }
    // The store lets go of the block before it is deleted; desc, a member, is destroyed after this
    // body and so outlives the block built from it.
    ~Fixture() {
        store.setParamBlock(nullptr);
        block->DeleteThis();
    }
    std::unique_ptr<ParamBlockDesc2> desc;
    IParamBlock2* block = nullptr;
    MaxSettings store;
};

// Built on the first call, which each benchmark makes ahead of its loop, so set-up is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_GetBlockInt(benchmark::State& state) {
    MaxSettings& s = fixture().store;
    for (auto _ : state) benchmark::DoNotOptimize(s.get(109).getInt()); // pathtracingSamples
}
BENCHMARK(BM_GetBlockInt);

void BM_GetBlockFloat(benchmark::State& state) {
    MaxSettings& s = fixture().store;
    for (auto _ : state) benchmark::DoNotOptimize(s.get(340).getFloat()); // colorMapping.exponent
}
BENCHMARK(BM_GetBlockFloat);

void BM_GetValueMap(benchmark::State& state) {
    MaxSettings& s = fixture().store;
    // Stored ahead of the loop, which asks just for the type, so taking the string out is not
    // timed.
    s.set(1031, PropertyValue("resume.exr"));
    for (auto _ : state) benchmark::DoNotOptimize(s.get(1031).getType());
}
BENCHMARK(BM_GetValueMap);

void BM_SetBlockFloat(benchmark::State& state) {
    MaxSettings& s = fixture().store;
    // Made once, so the loop times the set alone; after the first iteration it rewrites an equal
    // value.
    const PropertyValue v(0.5f);
    for (auto _ : state) s.set(1027, v); // matEditorQuality, validated then written
}
BENCHMARK(BM_SetBlockFloat);

} // namespace
