// Property lookups: the registry's linear scans and the settings store.
#include <benchmark/benchmark.h>

#include "api/SettingsStore.h"
#include "settings/PropertyDescriptor.h"

namespace {

using namespace Nuvela;

// Registers once, after static initialisation (the built-in table is a static of the library).
void ensureRegistered() {
    static const bool done = (PropertyDescriptor::registerBuiltins(false), true);
    (void)done;
}

// Ids at the start, middle and end of the registry, and one that is missing.
void BM_DescriptorById(benchmark::State& state) {
    ensureRegistered();
    const int id = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PropertyDescriptor::get(id));
    }
}
BENCHMARK(BM_DescriptorById)->Arg(123)->Arg(175)->Arg(185)->Arg(4242);

void BM_DescriptorByName(benchmark::State& state) {
    ensureRegistered();
    const String names[] = {String("exportOnly"), String("random.seed"), String("vfb.type"), String("no.such.key")};
    const String& name = names[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PropertyDescriptor::get(name));
    }
}
BENCHMARK(BM_DescriptorByName)->DenseRange(0, 3);

void BM_StoreGetInt(benchmark::State& state) {
    ensureRegistered();
    SettingsStore store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.get(175).getInt());
    }
}
BENCHMARK(BM_StoreGetInt);

void BM_StoreGetString(benchmark::State& state) {
    ensureRegistered();
    SettingsStore store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.get(149).getType());
    }
}
BENCHMARK(BM_StoreGetString);

} // namespace
