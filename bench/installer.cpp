// Installer: the program's size against the payload it carries, and a full install of every
// target slot (five host versions, the render node and the unpacked set) into a fresh folder.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "InstallRun.h"
#include "InstallState.h"
#include "Payload.h"

namespace {

namespace fs = std::filesystem;
using namespace Nuvela::Installer;

// Adds up the embedded files by address: an id whose data pointer was already seen adds nothing,
// so bytes shared by several ids count once, as they occupy the program once.
double payloadBytes() {
    std::set<const unsigned char*> seen;
    double bytes = 0;
    for (int id : {Res::CORE, Res::RENDERER_PLUGIN, Res::UTILITY_PLUGIN, Res::NODE_SERVER, Res::HOST_PROGRAM,
                   Res::HOST_LIBRARY, Res::LICENCE}) {
        const PayloadFile f = embeddedPayload().file(id);
        if (seen.insert(f.data).second) bytes += double(f.size);
    }
    return bytes;
}

void BM_InstallerSizeAgainstPayload(benchmark::State& state) {
    struct stat st {};
    ::stat(NUVELA_INSTALLER_FILE, &st);
    // The size is read before the loop, so the timing carries no meaning; the results are the
    // counters below.
    for (auto _ : state) benchmark::DoNotOptimize(st.st_size);
    const double payload = payloadBytes();
    state.counters["installer_MB"] = double(st.st_size) / 1e6;
    state.counters["payload_MB"] = payload / 1e6;
    // For example, a 30 MB installer with a 25 MB payload gives an overhead of 5 MB and a ratio of
    // 1.2.
    state.counters["overhead_MB"] = (double(st.st_size) - payload) / 1e6;
    state.counters["installer_per_payload"] = double(st.st_size) / payload;
}
BENCHMARK(BM_InstallerSizeAgainstPayload)->Iterations(1);

void BM_FullInstall(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("nuvela-install-bench-" + std::to_string(::getpid()));
    double written = 0;
    for (auto _ : state) {
        // Clearing the folder and filling in the state stay outside the timing, and each iteration
        // installs into an absent root.
        state.PauseTiming();
        fs::remove_all(root);
        InstallState s;
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            s.install[slot] = true;
            s.folders[slot] = (root / std::to_string(slot)).wstring();
        }
        state.ResumeTiming();
        runInstall(s, embeddedPayload());
        state.PauseTiming();
        if (!s.errorLog.empty()) state.SkipWithError("the install logged errors");
        // Reset each time, so that after the loop it holds the bytes of one install, not the sum
        // of all.
        written = 0;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) written += double(e.file_size());
        state.ResumeTiming();
    }
    fs::remove_all(root);
    state.counters["written_MB"] = written / 1e6;
    // The library multiplies this per-iteration value by the iteration count: five installs of 200
    // MB in 10 s give 100 MB/s.
    state.counters["MB_per_s"] = benchmark::Counter(written / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FullInstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
