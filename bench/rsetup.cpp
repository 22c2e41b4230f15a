// Render Setup: opening the dialog with every rollout built, swapping the engine rollouts, and
// committing every control.
#include <benchmark/benchmark.h>

#include <memory>

#include "ParamBlock2.h"
#include "RendParams.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"
#include "ui/NuvelaRendParamDlg.h"
#include "ui/Rollouts.h"

namespace {

using namespace Nuvela;

// Times the Render Setup dialog against a settings store backed by a real parameter block. Setup
// registers the settings, creates the block and selects the configuration, and each benchmark
// makes its own before its loop, so none of that is timed. BM_OpenAllRollouts creates and destroys
// the dialog in every iteration, while the other two keep one dialog open and work on it
// repeatedly.
struct Setup {
    Setup() {
        PropertyDescriptor::registerBuiltins(false);
        registerPluginSettings(false);
        desc = std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                                 NuvelaPb::VERSION, 0);
        // The descriptor must hold its parameters before a block is created from it.
        NuvelaPb::addParams(*desc);
        block = CreateParameterBlock2(desc.get(), nullptr);
        store.setParamBlock(block);
        registerRolloutTemplates(nullptr);
        setDevelopmentLists(true);
        // Development mode, primary irradiance cache with secondary VPLs: the most rollouts.
        store.set(PluginSettingId::UI_MODE, 0);
        store.set(SettingId::GI_PRIMARY_SOLVER, 5);
        store.set(SettingId::GI_SECONDARY_SOLVER, 4);
        store.set(SettingId::RENDERER, 6);
    }
    ~Setup() {
        // Detaching first keeps the store from holding a pointer to a deleted block. The
        // descriptor is a member, so it is still alive when the block goes.
        store.setParamBlock(nullptr);
        block->DeleteThis();
    }
    std::unique_ptr<ParamBlockDesc2> desc;
    IParamBlock2* block = nullptr;
    MaxSettings store;
};

void BM_OpenAllRollouts(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        // Declared before the dialog, so it is destroyed after the dialog that points to it.
        host::RenderSetupRollups rollups;
        NuvelaRendParamDlg dlg(&rollups, 0, s.store, nullptr);
        benchmark::DoNotOptimize(rollups.GetNumPanels());
    }
}
BENCHMARK(BM_OpenAllRollouts)->Unit(benchmark::kMicrosecond);

void BM_EngineSwap(benchmark::State& state) {
    Setup s;
    host::RenderSetupRollups rollups;
    NuvelaRendParamDlg dlg(&rollups, 0, s.store, nullptr);
    // Starts at the value Setup stored, so the first iteration already switches (6 to 5, then back
    // to 6) and no refresh sees an unchanged engine.
    int engine = 6;
    for (auto _ : state) {
        engine = engine == 6 ? 5 : 6;
        s.store.set(SettingId::RENDERER, engine);
        dlg.manager()->refresh(ENGINE_CHANGED);
    }
}
BENCHMARK(BM_EngineSwap)->Unit(benchmark::kMicrosecond);

void BM_CommitAll(benchmark::State& state) {
    Setup s;
    host::RenderSetupRollups rollups;
    NuvelaRendParamDlg dlg(&rollups, 0, s.store, nullptr);
    for (auto _ : state) {
        // Nothing is edited between calls, so this is the cost of committing unchanged controls.
        dlg.acceptParams();
    }
    state.counters["rollouts"] = static_cast<double>(dlg.rollouts().size());
}
BENCHMARK(BM_CommitAll)->Unit(benchmark::kMicrosecond);

} // namespace
