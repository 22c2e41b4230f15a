// Distributed rendering: a 1920 x 1080 dump over loopback, its merge at the master, and the
// slave's cost of taking and writing its stripes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/SettingsStore.h"
#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Stats.h"
#include "misc/DistributedRender.h"
#include "misc/DrSocket.h"
#include "misc/PropertyDescriptor.h"
#include "misc/SettingIds.h"

namespace {

using namespace Nuvela;
namespace fs = std::filesystem;

struct Fixture {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<FrameBuffer> fb;
    fs::path dir;
    std::string dumpPath;

    Fixture() {
        PropertyDescriptor::registerBuiltins(false);
        settings = std::make_unique<SettingsStore>();
        settings->set(SettingId::IMAGE_WIDTH, PropertyValue(1920));
        settings->set(SettingId::IMAGE_HEIGHT, PropertyValue(1080));
        settings->set(SettingId::IMAGE_FILTER, PropertyValue(0));
        settings->set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(1));
        fb = std::make_unique<FrameBuffer>(nullptr, false);
        fb->setup(settings.get(), nullptr);
        fill(*fb);
        dir = fs::temp_directory_path() / ("nuvela_bench_dr_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        dumpPath = (dir / "dump.exr").string();
        const std::string stats = "1000 500 2073600 1 ";
        writeExr(*fb, dumpPath, &stats, ExrRegion{});
    }
    ~Fixture() {
        fs::remove_all(dir);
    }
    static void fill(FrameBuffer& f) {
        std::uint32_t s = 1;
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                s = s * 1664525u + 1013904223u;
                const float v = float(s >> 8) / 16777216.0f;
                f.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(v, 0.5f * v, 0.25f + v), 1.0f, nullptr);
            }
    }
    std::vector<unsigned char> bytes() const {
        std::ifstream in(dumpPath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string t = s.str();
        return std::vector<unsigned char>(t.begin(), t.end());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// A dump file of the whole 1920 x 1080 image sent as a length-prefixed file and received into
// memory, over a loopback TCP connection.
void BM_DumpTransferLoopback(benchmark::State& state) {
    Fixture& f = fixture();
    auto listener = Dr::Listener::listen("127.0.0.1", 0);
    auto sender = Dr::Connection::connect("127.0.0.1", listener->port(), 2000);
    auto receiver = listener->accept(2000);
    std::vector<unsigned char> got;
    for (auto _ : state) {
        std::thread send([&] { Dr::sendFile(*sender, f.dumpPath, 60000); });
        Dr::receiveBytes(*receiver, got, 60000, 0x7FFFFFFF);
        send.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(got.size()));
    state.counters["dump_bytes"] = double(got.size());
}
BENCHMARK(BM_DumpTransferLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The master's merge of a received 1920 x 1080 dump into its frame buffer.
void BM_MergeDumpAtMaster(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<unsigned char> bytes = f.bytes();
    FrameBuffer target(nullptr, false);
    target.setup(f.settings.get(), nullptr);
    for (auto _ : state) {
        std::string stats;
        benchmark::DoNotOptimize(accumulateFromExr(target, bytes, &stats));
    }
    state.counters["pixels/s"] = benchmark::Counter(1920.0 * 1080.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MergeDumpAtMaster)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slave's dump of one stripe (taken out of the frame buffer, written as an EXR file,
// renamed), through writeExr for comparison with the plain writer.
void BM_WriteDumpFile(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = (f.dir / "w.exr").string();
    const std::string stats = "0 0 0 0 ";
    for (auto _ : state) benchmark::DoNotOptimize(writeExr(*f.fb, path, &stats, ExrRegion{0, 0, 1920, 260}));
    state.counters["pixels/s"] = benchmark::Counter(1920.0 * 260.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteDumpFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
