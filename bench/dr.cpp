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
#include "distributed/DistributedRender.h"
#include "distributed/DrSocket.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "api/ICore.h"
#include "core/Core.h"
#include "DrNodeServer.h"
#include "preview/MaterialPreviewScene.h"
#include "api/Logger.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

using namespace Nuvela;
namespace fs = std::filesystem;

// Holds one filled frame buffer and a dump of it on disk, shared by the transfer, merge and write
// benchmarks. The temporary directory carries the process id, so benchmarks running at the same
// time do not overwrite each other's files.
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
        // A fixed start value makes the image the same on every run. The top 24 bits of the state
        // over 2^24 give v in [0, 1), and v = 0.5 yields the colour (0.5, 0.25, 0.75).
        std::uint32_t s = 1;
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                s = s * 1664525u + 1013904223u;
                const float v = float(s >> 8) / 16777216.0f;
                f.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(v, 0.5f * v, 0.25f + v), 1.0f, nullptr);
            }
    }
    // Reads the whole dump into memory; a file that cannot be opened gives an empty vector.
    std::vector<unsigned char> bytes() const {
        std::ifstream in(dumpPath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string t = s.str();
        return std::vector<unsigned char>(t.begin(), t.end());
    }
};

Fixture& fixture() {
    // Built on first use and kept until the process exits, when its destructor removes the
    // directory. Benchmarks that are filtered out do not pay for it.
    static Fixture f;
    return f;
}

// A dump file of the whole 1920 x 1080 image sent as a length-prefixed file and received into
// memory, over a loopback TCP connection.
void BM_DumpTransferLoopback(benchmark::State& state) {
    Fixture& f = fixture();
    // Port 0 lets the system choose a free port, which the sender then asks the listener for. One
    // thread can connect before it accepts because the kernel queues the pending connection.
    auto listener = Dr::Listener::listen("127.0.0.1", 0);
    auto sender = Dr::Connection::connect("127.0.0.1", listener->port(), 2000);
    auto receiver = listener->accept(2000);
    std::vector<unsigned char> got;
    for (auto _ : state) {
        // Sending needs a thread of its own: once the socket buffers are full a send waits for the
        // reader, so sending and receiving in turn on one thread could stall. Starting and joining
        // the thread is part of the measured time.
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
    // The file is read and the target set up before the loop, so neither disk reads nor set-up
    // count as merge time. The same target takes the dump again in each iteration.
    const std::vector<unsigned char> bytes = f.bytes();
    FrameBuffer target(nullptr, false);
    target.setup(f.settings.get(), nullptr);
    for (auto _ : state) {
        std::string stats;
        benchmark::DoNotOptimize(accumulateFromExr(target, bytes, &stats));
    }
    // The value is the pixel count of one iteration; the library multiplies it by the iterations
    // and divides by the time.
    state.counters["pixels/s"] = benchmark::Counter(1920.0 * 1080.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MergeDumpAtMaster)->Unit(benchmark::kMillisecond)->UseRealTime();

// The slave's dump of one stripe (taken out of the frame buffer, written as an EXR file,
// renamed), through writeExr for comparison with the plain writer.
void BM_WriteDumpFile(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = (f.dir / "w.exr").string();
    const std::string stats = "0 0 0 0 ";
    // The region is the top 260 of the 1080 rows, 499200 pixels. Each iteration writes the same
    // path, and the fixture's directory takes the file with it when removed.
    for (auto _ : state) benchmark::DoNotOptimize(writeExr(*f.fb, path, &stats, ExrRegion{0, 0, 1920, 260}));
    state.counters["pixels/s"] = benchmark::Counter(1920.0 * 260.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteDumpFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed ports meet no other program: the benchmark runs in a network namespace of its
// own when the system allows it.
const bool kPrivateNetwork = [] {
    // This runs during static initialisation, before main. A network namespace belongs to the
    // calling thread and is inherited by threads and processes it creates later, so the node, its
    // command and the slave all share it. Without the needed privilege the call fails and the
    // ordinary network is used.
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    ::ioctl(fd, SIOCGIFFLAGS, &request);
    // The flags were read first so that setting these two keeps the others.
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    const bool up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}();

// Passes stage changes on to the statistics object and drops log text and progress. On the slave
// this is the same object that dumpToServer receives. The pointer is not owned, so the Core it
// came from must outlive the logger.
class StageForwarder : public Abstract::Logger {
public:
    explicit StageForwarder(IStats* s) : s_(s) {}
    void setStage(int stage) override { s_->setStage(stage); }
    void log(const String&, int) override {}
    void progress(float) override {}

private:
    IStats* s_;
};

// Builds the small scene and the settings that master and slave share. The master asks for 200
// passes; the slave passes 0 and is stopped by its polling thread. The caller must hand the scene
// to destroyScene of its Core.
IScene* preview(SettingsStore& settings, int passes) {
    settings.set(SettingId::IMAGE_WIDTH, PropertyValue(64));
    settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(48));
    MaterialPreviewParams params;
    params.materials = defaultPreviewMaterials();
    IScene* scene = createMaterialPreviewScene(params, settings);
    // These are set after the scene is made, so they hold whatever that call leaves in the store.
    settings.set(SettingId::RENDERER, PropertyValue(2));
    settings.set(SettingId::PROGRESSIVE_MAX_PASSES, PropertyValue(passes));
    settings.set(SettingId::PROGRESSIVE_ADAPTIVITY, PropertyValue(0.0f));
    settings.set(SettingId::IMAGE_FILTER, PropertyValue(0));
    settings.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(1));
    settings.set(SettingId::LOW_THREAD_PRIORITY, PropertyValue(false));
    settings.set(SettingId::GI_PRIMARY_SOLVER, PropertyValue(1));
    settings.set(SettingId::GI_SECONDARY_SOLVER, PropertyValue(1));
    settings.set(SettingId::PATHTRACING_SAMPLES, PropertyValue(1));
    // The 64 x 48 image has 3072 pixels, three times this limit.
    settings.set(SettingId::DR_MAX_DUMP_PIXELS, PropertyValue(1024));
    return scene;
}

// Discards the node's log but watches for the line that starts with "Running command:". The flag
// is atomic because the benchmark thread polls it while the node may log from another thread.
struct NullLog : Node::LogTarget {
    std::atomic<bool> running{false};
    void log(const std::string& text) override {
        if (text.rfind("Running command:", 0) == 0) running.store(true);
    }
};

// A 64 x 48 preview render of 200 passes: locally (0), and as the master of one node (1) whose
// slave renderer runs in this process beside it (the node's command is a script that waits).
// The passes of the slave count towards the master's 200, so the difference is the cost of
// distribution on one machine: job, join, dumps, merges and the final wait.
void BM_OneNodeRenderAgainstLocal(benchmark::State& state) {
    // The result is not used: the call makes sure the built-in properties are registered before
    // settings are created below.
    fixture();
    const bool distributed = state.range(0) == 1;
    const fs::path dir = fs::temp_directory_path() / ("nuvela_bench_node_" + std::to_string(::getpid()));
    for (auto _ : state) {
        // Each iteration starts from an empty directory. A release file left by the previous one
        // would end the new script at once.
        fs::remove_all(dir);
        fs::create_directories(dir / "drData");
        fs::create_directories(dir / "max");
        { std::ofstream(dir / "drData" / "DrConfig.txt") << "2015 " << (dir / "max").string() << "/\n"; }
        const fs::path release = dir / "release";
        {
            // The script takes the place of the renderer the node would launch. It looks every
            // 0.02 seconds for the release file, which the slave thread creates when it is
            // finished.
            std::ofstream script(dir / "max" / "3dsmaxcmd");
            script << "#!/bin/sh\nwhile [ ! -e '" << release.string() << "' ]; do sleep 0.02; done\n";
        }
        ::chmod((dir / "max" / "3dsmaxcmd").c_str(), 0755);
        { std::ofstream(dir / "scene.max") << "scene"; }
        NullLog log;
        Node::NodeOptions options;
        options.dataFolder = (dir / "drData").string() + "/";
        options.developerMode = 0;
        options.acceptMasterMs = 200;
        options.relayPauseMs = 50;
        std::unique_ptr<Node::DrNodeServer> node;
        // The node is started before the clock, so its start-up is not measured. In the local case
        // the pointer stays null and the later reset does nothing.
        if (distributed) node = std::make_unique<Node::DrNodeServer>(log, options);

        // The measured span covers the master's set-up, the render and endRender, in both cases.
        const auto begin = std::chrono::steady_clock::now();
        Core master;
        SettingsStore settings;
        IScene* scene = preview(settings, 200);
        FrameBuffer* fb = static_cast<FrameBuffer*>(master.createFrameBuffer());
        fb->setup(&settings, nullptr);
        std::thread slaveThread;
        if (distributed) {
            DrJob job;
            job.addresses.push(String("127.0.0.1"));
            job.frameBuffer = fb;
            job.sceneFile = String((dir / "scene.max").string());
            job.parameters = String("2015 1");
            master.distributedRender.start(job);
            while (!log.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // This thread plays the renderer behind the waiting script, and starts once the node
            // has reported running it. It captures locals by reference, so it must be joined
            // before they go out of scope.
            slaveThread = std::thread([&] {
                if (!DistributedRender::connectToNuvelaNode()) return;
                Core slave;
                SettingsStore s;
                IScene* sc = preview(s, 0);
                // The slave gets its own seed, since passes repeating the master's random numbers
                // would add nothing to the merged image.
                s.set(SettingId::RANDOM_SEED, PropertyValue(99));
                FrameBuffer* sfb = static_cast<FrameBuffer*>(slave.createFrameBuffer());
                sfb->setup(&s, nullptr);
                StageForwarder sl(slave.getStats());
                slave.setupRender(sc, &s, sfb, &sl, RenderPaths());
                std::atomic<bool> done{false};
                // Rendering can end in two ways: the poller sees a status other than CONTINUE and
                // stops the render, or the render returns by itself and done ends the poller.
                // Until then each round also offers the master a dump that is not the last.
                std::thread poller([&] {
                    while (!done.load()) {
                        if (slave.distributedRender.pollServer() != DrLinkStatus::CONTINUE) {
                            slave.stopRender();
                            break;
                        }
                        slave.distributedRender.dumpToServer(sfb, slave.getStats(), false);
                    }
                });
                slave.render();
                done.store(true);
                // The poller is joined before the final dump, so two threads do not use the link
                // to the master at once. The last dump must also come before the disconnect and
                // before the frame buffer is destroyed.
                poller.join();
                slave.distributedRender.dumpToServer(sfb, slave.getStats(), true);
                slave.distributedRender.disconnectServer();
                slave.endRender();
                slave.destroyFrameBuffer(sfb);
                slave.destroyScene(sc);
                // Creating this empty file lets the script leave its loop, which ends the node's
                // command.
                std::ofstream(release) << "";
            });
        }
        StageForwarder logger(master.getStats());
        master.setupRender(scene, &settings, fb, &logger, RenderPaths());
        master.render();
        // The slaves are ended before endRender, inside the measured span, so the wait for them
        // counts as a cost of distribution.
        if (distributed) master.distributedRender.terminateSlaves(true);
        master.endRender();
        const auto end = std::chrono::steady_clock::now();
        // Joining comes after the end time is taken, so the slave's own clean-up is not charged
        // unless the master waited for it.
        if (slaveThread.joinable()) slaveThread.join();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        master.destroyFrameBuffer(fb);
        master.destroyScene(scene);
        // The node is gone before the next iteration creates another one on the same fixed ports
        // and deletes the directory.
        node.reset();
    }
    fs::remove_all(dir);
    // Reports 1 when the run had its own network with loopback up, otherwise 0.
    state.counters["private_network"] = kPrivateNetwork ? 1 : 0;
}
BENCHMARK(BM_OneNodeRenderAgainstLocal)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
