// CPU-busy fraction of every engine at 8 worker threads: a timed render of the closed diffuse
// box (support/DiffuseBox.h, 128 x 96 pixels), its process CPU time over wall time x threads
// (busy), and its samples per CPU-second at 8 threads over the same at one thread
// (cpu_efficiency: what the phases between iterations cost; samples/cpu_s_1 is the one-thread
// figure). The load average of the machine at the start is reported beside them: on a shared
// machine busy falls with the load. own_busy leaves the load out: the CPU time over the thread
// time the render could have used, wall x threads less the time its threads were ready to run
// but waited for a processor (the kernel's run-queue delay of every thread of the process,
// /proc/self/task/*/schedstat). A thread that waits for another one held up by the load still
// counts as idle there. The bucket engine renders as long as the others (enough samples per
// pixel in its steps).
// range(0): engine (0 bucket .. 6 PPM); range(1): VCM mode; range(2): worker threads.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <memory>

#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/Scene.h"
#include "support/DiffuseBox.h"
#include "support/SilentLogger.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr int W = 128, H = 96;
constexpr int TIME_LIMIT_MS = 3000;
constexpr int BUCKET_INITIAL_SAMPLES = 40;

double processCpuSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Run-queue delay in seconds of every live thread of the process, by thread id.
std::map<std::string, double> runQueueDelays() {
    std::map<std::string, double> out;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/schedstat");
        double run = 0.0, wait = 0.0;
        if (f >> run >> wait) out[e->d_name] = wait * 1e-9;
    }
    closedir(dir);
    return out;
}

// Delay accrued since `before` by the threads alive now (threads started since count from 0).
double runQueueDelaySince(const std::map<std::string, double>& before) {
    double sum = 0.0;
    for (const auto& [id, wait] : runQueueDelays()) {
        const auto it = before.find(id);
        sum += wait - (it == before.end() ? 0.0 : it->second);
    }
    return sum;
}

struct Measure {
    double wall = 0.0, cpu = 0.0, waitedForCpu = 0.0;
    std::uint64_t samples = 0;
};

Measure renderOnce(int renderer, int mode, int threads) {
    PropertyDescriptor::registerBuiltins(false);
    auto settings = std::make_unique<SettingsStore>();
    DiffuseBox::configure(*settings, W, H);
    settings->set(SettingId::RENDERER, renderer);
    settings->set(SettingId::VCM_MODE, mode);
    settings->set(SettingId::NUM_THREADS, threads);
    settings->set(SettingId::LOW_THREAD_PRIORITY, false);
    settings->set(SettingId::PROGRESSIVE_TIME_LIMIT, TIME_LIMIT_MS);
    settings->set(SettingId::RAYCASTER_MAX_DEPTH, 100);
    // Iterations of many light paths, as the defaults give at common image sizes.
    settings->set(SettingId::GI_PHOTONS_EMITTED, 200000);
    // PPM's default of 5 million photons per iteration fills the whole render with its first
    // shooting and leaves it no camera samples.
    settings->set(SettingId::PPM_PHOTONS_PER_ITER, 200000);
    if (renderer == 0) {
        // About as long as the timed renders of the other engines on 8 threads.
        settings->set(SettingId::BUCKETS_ADAPTIVE_STEPS, 4);
        settings->set(SettingId::BUCKETS_INITIAL_SAMPLES, BUCKET_INITIAL_SAMPLES);
    }
    auto scene = DiffuseBox::build();
    FrameBuffer frameBuffer;
    frameBuffer.setup(*settings, nullptr, 0);
    SilentLogger logger;
    Stats stats(workerThreadCount());
    Scheduler scheduler(workerThreadCount());
    Measure m;
    {
        RenderSession session(scene.get(), settings.get(), &frameBuffer, &logger, RenderPaths{}, &stats, &scheduler);
        const auto delays = runQueueDelays();
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        session.render();
        m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        m.cpu = processCpuSeconds() - c0;
        m.waitedForCpu = runQueueDelaySince(delays);
        for (int b = 0; b < stats.blockCount(); ++b) m.samples += stats.get(b, STATS_SAMPLES);
    }
    scene.reset();
    PropertyDescriptor::clearRegistry();
    return m;
}

void BM_Busy(benchmark::State& state) {
    const int renderer = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    double load[1] = {0.0};
    getloadavg(load, 1);
    Measure one, many;
    for (auto _ : state) {
        one = renderOnce(renderer, mode, 1);
        many = renderOnce(renderer, mode, threads);
    }
    state.counters["busy"] = many.cpu / (many.wall * threads);
    state.counters["own_busy"] = many.cpu / std::max(many.wall * threads - many.waitedForCpu, 1e-9);
    state.counters["cpu_efficiency"] =
        (double(many.samples) / many.cpu) / (double(one.samples) / std::max(one.cpu, 1e-9));
    state.counters["samples/cpu_s"] = double(many.samples) / many.cpu;
    state.counters["samples/cpu_s_1"] = double(one.samples) / std::max(one.cpu, 1e-9);
    state.counters["wall_s"] = many.wall;
    state.counters["load"] = load[0];
}

void busyArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"engine", "mode", "threads"});
    for (int engine : {0, 1, 2, 4, 5, 6}) b->Args({engine, 0, 8});
    for (int mode = 0; mode <= 5; ++mode) b->Args({3, mode, 8});
    b->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_Busy)->Apply(busyArgs);

} // namespace
