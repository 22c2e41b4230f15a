// The renderer plug-in's services around a frame. Autosave: one periodic save of the production
// frame buffer at 1920 x 1080 (multipliers 1 and 2). Distributed rendering: samples/s of a
// master 3dsmaxcmd render with 0, 1 and 2 render nodes on this machine (each process limited to
// its share of the cores), and how long the master takes beyond its render to collect and merge
// the nodes' last results. The nodes run in a network namespace of the benchmark's own when the
// system allows it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/AutosaveState.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "api/SettingsStore.h"
#include "settings/PluginSettings.h"

#include "common/MapSettings.h"
#include "common/PrivateNetwork.h"

namespace {

using namespace Nuvela;
namespace fs = std::filesystem;

using Testing::MapSettings;

// Fills the frame buffer once, untimed, then drives the autosave with an invented clock, so that
// no iteration has to wait for a real interval to pass.
void BM_AutosaveAt1080p(benchmark::State& state) {
    PropertyDescriptor::registerBuiltins(false);
    SettingsStore fbSettings;
    fbSettings.set(SettingId::IMAGE_WIDTH, PropertyValue(1920));
    fbSettings.set(SettingId::IMAGE_HEIGHT, PropertyValue(1080));
    fbSettings.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(int(state.range(0))));
    FrameBuffer fb(nullptr, false);
    fb.setup(&fbSettings, nullptr);
    std::uint32_t s = 1;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            // Fixed-seed noise keeps the image varied yet identical from run to run. Dropping the
            // low 8 bits leaves 24, which a float holds exactly, so v lies in [0, 1).
            s = s * 1664525u + 1013904223u;
            const float v = float(s >> 8) / 16777216.0f;
            // One sample at the centre of each image pixel, for either resolution multiplier.
            fb.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(v, 0.5f * v, 0.25f + v), 1.0f, nullptr);
        }
    const fs::path dir = fs::temp_directory_path() / ("nuvela_bench_autosave_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    MapSettings settings;
    settings.set(PluginSettingId::VFB_AUTOSAVE_ENABLE, PropertyValue(true));
    settings.set(PluginSettingId::VFB_AUTOSAVE_COUNT, PropertyValue(3));
    settings.set(PluginSettingId::VFB_AUTOSAVE_FINISHED_COUNT, PropertyValue(0));
    settings.set(PluginSettingId::VFB_AUTOSAVE_INTERVAL, PropertyValue(1));
    settings.set(PluginSettingId::VFB_AUTOSAVE_FILENAME, PropertyValue(String((dir / "autosave").string())));
    settings.set(PluginSettingId::VFB_AUTOSAVE_FINISHED_FILENAME, PropertyValue(String("")));
    AutosaveState autosave(settings, false, String((dir.string() + "/").c_str()), 0);
    std::int64_t now = 0;
    for (auto _ : state) {
        // Moves the clock on by a full interval before each call, so that the next periodic save
        // falls due.
        now += autosave.interval;
        autosave.periodic(fb, now);
    }
    if (autosave.count == 0) state.SkipWithError("an autosave failed");
    state.counters["MB_per_save"] = double(fs::file_size(dir / "autosave0001.exr")) / 1e6;
    fs::remove_all(dir);
}
// Wall time is used because waiting for the disk does not show up as CPU time.
BENCHMARK(BM_AutosaveAt1080p)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- distributed rendering

pid_t spawn(const std::vector<std::string>& args, const fs::path& folder, const std::vector<std::string>& env) {
    // The child sets up its folder, output and environment and then becomes the program; the
    // parent returns at once with the pid, which the caller has to wait for.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Changes only the child's folder, so relative names such as scene.json resolve there. A
        // failure here exits with 126 and a failed exec with 127, which render sees as a failed
        // run.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        // Standard output and error share one appending descriptor; if the file cannot be opened,
        // the child keeps the inherited streams.
        const int fd = ::open((folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // putenv stores the pointer rather than a copy, so the strings must live until the exec;
        // the child's copy of env does.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        // The pointers refer to the strings in args, and the list must end in a null. execv does
        // not search PATH, so the first argument has to be a path, one that still holds after the
        // chdir.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// A file that cannot be opened yields an empty string, which lets startNode poll a log before it
// exists.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sums the weight channel of a frame buffer dump, the measure from which the benchmark derives the
// number of passes. OpenEXR fills a channel absent from the file with zeros, so such a dump sums
// to 0.
double totalWeight(const fs::path& path) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    // Both corners of the data window are inclusive: 0 to 159 is 160 pixels.
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<float> weights(size_t(w) * h);
    Imf::FrameBuffer fb;
    // OpenEXR addresses a slice from pixel (0, 0), even when the window starts elsewhere, so the
    // base is shifted back by that offset. A window 160 wide starting at (2, 1) shifts by 162
    // floats, or 648 bytes.
    const size_t origin = (size_t(dw.min.y) * w + dw.min.x) * sizeof(float);
    fb.insert("NUVELA_FB_WEIGHTS", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(weights.data()) - origin, sizeof(float),
                                              size_t(w) * sizeof(float)));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    double sum = 0;
    for (float v : weights) sum += v;
    return sum;
}

// Used both for the scene file and for turning passes into samples, so the two cannot drift apart.
constexpr int kWidth = 160, kHeight = 120;

// Owns a temporary tree and the node processes working in it: a linked install folder, one folder
// per node and one per render. Nodes must be started before a render that names them, and the
// destructor stops them on every way out of the benchmark.
struct DrRig {
    fs::path dir;
    std::vector<pid_t> nodes;

    DrRig() {
        // Static, so the process enters the namespace once although each argument builds its own
        // rig. It comes before any spawn because children inherit the network of their parent.
        static const bool isolated = Nuvela::Testing::enterPrivateNetwork();
        (void)isolated;
        dir = fs::temp_directory_path() / ("nuvela_bench_maxdr_" + std::to_string(::getpid()));
        fs::create_directories(dir / "install" / "plugins");
        fs::create_symlink(NUVELA_MAXCMD_FILE, dir / "install" / "3dsmaxcmd");
        for (const char* module : {NUVELA_MAXPLUGIN_FILE, NUVELA_MAXUTILS_FILE})
            fs::create_symlink(module, dir / "install" / "plugins" / fs::path(module).filename());
    }
    ~DrRig() {
        // Each node is waited for after its signal, so none is still writing when the tree is
        // deleted.
        for (pid_t pid : nodes) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        // The next rig in this process uses the same path, and create_symlink throws if its link
        // already exists.
        fs::remove_all(dir);
    }
    // Starts a node and polls its log until the socket line appears, for 1200 tries of 50 ms,
    // about a minute. The pid is recorded before the wait, so a node that times out is still
    // stopped by the destructor.
    bool startNode(int index) {
        const std::string name = "node" + std::to_string(index);
        const fs::path data = dir / name / "drData";
        fs::create_directories(data);
        // Both files are temporaries closed at the end of their statements, so their text is on
        // disk before the node starts.
        std::ofstream(data / "DrConfig.txt") << "2015 " << (dir / "install").string() << "\n";
        std::ofstream(data / "DrNodeOptions.txt") << "bindAddress=127.0.0." << index + 2 << "\n";
        nodes.push_back(spawn({NUVELA_NODE_FILE}, dir / name, {"NUVELA_MAX_PLUGCFG=" + (dir / name / "cfg").string()}));
        for (int i = 0; i < 1200; ++i) {
            if (readText(data / "DrLog.txt").find("Starting UDP socket") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Renders the scene in folder name (time limit ms or pass limit) and answers its dump's weight
    // and the wall time in seconds; weight < 0 when the render failed.
    std::pair<double, double> render(const std::string& name, const std::string& limit, int threads, int nodeCount) {
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        std::string slaves;
        // Two nodes give two quoted addresses separated by a comma, ready to stand inside a JSON
        // array.
        for (int i = 0; i < nodeCount; ++i) slaves += std::string(i ? ", " : "") + "\"127.0.0." + std::to_string(i + 2) + "\"";
        // The limit is pasted in as a JSON member, so it must be a complete key and value without
        // a trailing comma. Without nodes the distributed keys are left out altogether.
        std::ofstream(folder / "scene.json")
            << R"({"scene": {"units": "centimeters", "background": [0.3, 0.35, 0.4], "width": )" << kWidth << R"(, "height": )"
            << kHeight << R"(, "renderer": {"class": "NuvelaRenderer", "params": {)" << limit << R"(, "numThreads": )" << threads
            << (nodeCount ? R"(, "drenable": true, "drsynchInterval": 1, "drSlavesIp": [)" + slaves + "]" : std::string())
            << R"(}}},
  "materials": {"Grey": {"class": "Standardmaterial", "params": {"diffuse": [0.6, 0.6, 0.6]}}},
  "nodes": [{"name": "Floor", "object": {"class": "Plane", "params": {"length": 400, "width": 400}}, "material": "Grey"},
    {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 40, "segs": 32}}, "material": "Grey",
     "transform": {"position": [0, 0, 40]}},
    {"name": "Lamp", "object": {"class": "Omnilight"}, "transform": {"position": [-100, -150, 250]}},
    {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.9}},
     "transform": {"position": [0, -300, 150]}, "target": "Camera01.Target"},
    {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 30]}}]})";
        // Starts after the scene is written, so the time spans the whole process: start-up,
        // render, dump and exit.
        const auto start = std::chrono::steady_clock::now();
        // The callback writes the frame buffer to fb.exr, which totalWeight reads once the process
        // has ended.
        const pid_t pid = spawn({NUVELA_MAXCMD_FILE, "scene.json", "-o:out.png", "-plugins:" + (dir / "install" / "plugins").string(),
                                 "-callAfter:NuvelaFp.dumpVfb(\"" + (folder / "fb.exr").string() + "\")"},
                                folder, {"NUVELA_MAX_PLUGCFG=" + (folder / "cfg").string()});
        int status = 0;
        ::waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Rejects a process killed by a signal as well as a non-zero exit code; the time is
        // returned all the same.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1.0, seconds};
        return {totalWeight(folder / "fb.exr"), seconds};
    }
};

// A master that renders for 6 s with range(0) nodes; every process renders with its share of the
// cores. samples_per_s counts the samples of every participant merged into the master's frame
// buffer (one sample per pixel and pass); end_wait_s is the wall time beyond the master's
// time limit and the start-up of a render without nodes: collecting and merging the last results.
void BM_DrMasterWithLocalNodes(benchmark::State& state) {
    const int nodeCount = int(state.range(0));
    const int cores = int(std::thread::hardware_concurrency());
    // With 16 cores and two nodes each of the three processes gets 5 threads. The lower bound
    // covers fewer cores than processes and a core count reported as 0.
    const int threads = std::max(1, cores / (nodeCount + 1));
    DrRig rig;
    for (int i = 0; i < nodeCount; ++i)
        if (!rig.startNode(i)) {
            state.SkipWithError("a render node did not start");
            return;
        }
    // The weight of one pass and the start-up time of a render, from short renders without nodes.
    const auto [onePass, oneSeconds] = rig.render("pass", "\"progressivemaxPasses\": 4", threads, 0);
    // Zero is refused along with the -1 of a failed render, because passWeight is a divisor below.
    if (onePass <= 0) {
        state.SkipWithError("the reference render failed");
        return;
    }
    // The reference render ran four passes, so onePass holds the weight of all four until this
    // division.
    const double passWeight = onePass / 4.0;
    // Has to agree with the 6000 ms in the limit passed to the master.
    constexpr double kLimitSeconds = 6.0;
    double samples = 0, wall = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto [weight, seconds] =
            rig.render("master" + std::to_string(runs), "\"progressivetimeLimit\": 6000", threads, nodeCount);
        if (weight < 0) {
            state.SkipWithError("the master render failed");
            return;
        }
        // Weight over passWeight is the number of passes: 3,840,000 over 38,400 is 100 passes, and
        // at 160 x 120 pixels that makes 1,920,000 samples.
        samples += weight / passWeight * kWidth * kHeight;
        wall += seconds;
        ++runs;
        // Manual timing needs this in each iteration; it reports the master's process time without
        // the scene writing or the reading of the dump.
        state.SetIterationTime(seconds);
    }
    // Divides by the time limit rather than the wall time, so start-up and the final merge do not
    // lower the rate.
    state.counters["samples_per_s"] = samples / (runs * kLimitSeconds);
    // A mean wall time of 9.5 s with a reference render of 2.5 s leaves 1 s of waiting.
    state.counters["end_wait_s"] = wall / runs - kLimitSeconds - oneSeconds;
    state.counters["threads_each"] = threads;
}
// The run with 0 nodes is the baseline, with every core given to the master.
BENCHMARK(BM_DrMasterWithLocalNodes)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
