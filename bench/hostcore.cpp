// One diffuse Cornell box (walls, one self-illuminated panel of the main material, two spheres)
// rendered two ways with the same passes, path-tracing samples, threads and seed, each as a
// program of its own:
// - core: this program run again, building the scene through ICore over the exported headers;
// - host: the same triangles and materials as a JSON scene through 3dsmaxcmd and the plug-ins.
// BM_HostOverCore runs the two in turns (one run, the same machine load) and prints the CPU
// seconds of each process (all threads, user and system: start, library and plug-in loading
// included), their ratio, and both images' mean linear radiance and largest tile difference.
// BM_HostOverCoreOneThread does three pairs at one thread, where the same seed gives the same
// image on both sides (equal_pixels_pct). BM_Core and BM_Host run one side alone, for profiles
// (valgrind --tool=callgrind --trace-children=yes). NUVELA_HOSTCORE_KEEP=DIR keeps the scene,
// the host's command line and both images in DIR; NUVELA_HOSTCORE_LOWPRIO=1 renders both at
// the default low worker priority. The host shows its frame window when DISPLAY is set.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ICore.h"
#include "api/IFrameBuffer.h"
#include "api/Logger.h"
#include "api/SettingsStore.h"
#include "scene/CameraParams.h"
#include "scene/IScene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/primitives/Primitive.h"
#include "settings/SettingIds.h"

using namespace Nuvela;

namespace {

constexpr int W = 320, H = 240;
constexpr int PASSES = 12;
constexpr int PT_SAMPLES = 16;
constexpr int THREADS = 4;
constexpr int SEED = 1234;
constexpr float FOV = 0.9f;
constexpr float EYE[3] = {0.f, -330.f, 100.f};
constexpr float LOOK_AT[3] = {0.f, 0.f, 100.f};

// Worker priority of both sides: normal, or the default low priority with
// NUVELA_HOSTCORE_LOWPRIO=1.
bool lowPriority() {
    const char* value = std::getenv("NUVELA_HOSTCORE_LOWPRIO");
    return value && std::string(value) == "1";
}

// ---- the scene, written once for both sides ----

struct Material {
    const char* name;
    float diffuse[3];
    float selfIllum[3];
    float selfIllumLevel;
};

const Material MATERIALS[] = {
    {"White", {0.75f, 0.75f, 0.75f}, {0, 0, 0}, 0.f},
    {"Red", {0.7f, 0.08f, 0.06f}, {0, 0, 0}, 0.f},
    {"Green", {0.1f, 0.55f, 0.12f}, {0, 0, 0}, 0.f},
    {"Panel", {0, 0, 0}, {1.f, 0.92f, 0.8f}, 12.f},
    {"Clay", {0.6f, 0.45f, 0.3f}, {0, 0, 0}, 0.f},
};

struct V {
    float x, y, z;
};

// A node: world-space triangles (no transform), faceted, one material.
struct Node {
    std::string name;
    int material;
    std::vector<V> verts;
    std::vector<std::array<int, 3>> faces;
};

// A quad a, b, c, d (counter-clockwise seen from the side it faces).
Node quad(const char* name, int material, V a, V b, V c, V d) {
    return {name, material, {a, b, c, d}, {{0, 1, 2}, {0, 2, 3}}};
}

Node sphere(const char* name, int material, V centre, float radius, int segments) {
    Node n{name, material, {}, {}};
    const int rings = segments / 2;
    const float pi = 3.14159265358979f;
    n.verts.push_back({centre.x, centre.y, centre.z + radius});
    for (int r = 1; r < rings; ++r) {
        const float theta = pi * float(r) / float(rings);
        for (int s = 0; s < segments; ++s) {
            const float phi = 2.f * pi * float(s) / float(segments);
            n.verts.push_back({centre.x + radius * std::sin(theta) * std::cos(phi), centre.y + radius * std::sin(theta) * std::sin(phi),
                               centre.z + radius * std::cos(theta)});
        }
    }
    n.verts.push_back({centre.x, centre.y, centre.z - radius});
    const int bottom = int(n.verts.size()) - 1;
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s) n.faces.push_back({0, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            n.faces.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            n.faces.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    for (int s = 0; s < segments; ++s) n.faces.push_back({at(rings - 1, s), bottom, at(rings - 1, s + 1)});
    return n;
}

// The box spans x, y in [-100, 100] and z in [0, 200], open at the front (y = -100).
std::vector<Node> boxNodes() {
    return {
        quad("Floor", 0, {-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}),
        quad("Ceiling", 0, {-100, -100, 200}, {-100, 100, 200}, {100, 100, 200}, {100, -100, 200}),
        quad("Back", 0, {-100, 100, 0}, {100, 100, 0}, {100, 100, 200}, {-100, 100, 200}),
        quad("Left", 1, {-100, -100, 0}, {-100, 100, 0}, {-100, 100, 200}, {-100, -100, 200}),
        quad("Right", 2, {100, -100, 0}, {100, -100, 200}, {100, 100, 200}, {100, 100, 0}),
        quad("Panel", 3, {-30, -30, 199}, {-30, 30, 199}, {30, 30, 199}, {30, -30, 199}),
        sphere("BallA", 4, {-45, 30, 35}, 35, 32),
        sphere("BallB", 0, {45, -20, 30}, 30, 32),
    };
}

std::string triple(const float* c) {
    std::ostringstream o;
    o << "[" << c[0] << ", " << c[1] << ", " << c[2] << "]";
    return o.str();
}

std::string sceneJson(int threads) {
    std::ostringstream o;
    o.precision(9);
    o << "{\n  \"scene\": {\"width\": " << W << ", \"height\": " << H << ", \"background\": [0, 0, 0],\n"
      << "    \"renderer\": {\"class\": \"NuvelaRenderer\", \"params\": {\"progressivemaxPasses\": " << PASSES
      << ", \"progressivetimeLimit\": 0, \"pathtracingSamples\": " << PT_SAMPLES << ", \"numThreads\": " << threads
      << ", \"randomseed\": " << SEED << ", \"lowThreadPriority\": " << (lowPriority() ? "true" : "false")
      << "}}},\n  \"materials\": {\n";
    for (std::size_t m = 0; m < std::size(MATERIALS); ++m) {
        const Material& mat = MATERIALS[m];
        o << "    \"" << mat.name << "\": {\"class\": \"NuvelaMtl\", \"params\": {\"colorDiffuse\": " << triple(mat.diffuse);
        if (mat.selfIllumLevel > 0.f) o << ", \"colorSelfIllum\": " << triple(mat.selfIllum) << ", \"levelSelfIllum\": " << mat.selfIllumLevel;
        o << "}}" << (m + 1 < std::size(MATERIALS) ? "," : "") << "\n";
    }
    o << "  },\n  \"nodes\": [\n";
    for (const Node& n : boxNodes()) {
        o << "    {\"name\": \"" << n.name << "\", \"material\": \"" << MATERIALS[n.material].name
          << "\", \"object\": {\"class\": \"Editable_mesh\", \"mesh\": {\"verts\": [";
        for (std::size_t i = 0; i < n.verts.size(); ++i)
            o << (i ? ", " : "") << "[" << n.verts[i].x << ", " << n.verts[i].y << ", " << n.verts[i].z << "]";
        o << "], \"faces\": [";
        for (std::size_t i = 0; i < n.faces.size(); ++i)
            o << (i ? ", " : "") << "[" << n.faces[i][0] << ", " << n.faces[i][1] << ", " << n.faces[i][2] << "]";
        o << "], \"smoothingGroups\": [";
        for (std::size_t i = 0; i < n.faces.size(); ++i) o << (i ? ", 0" : "0");
        o << "]}}},\n";
    }
    o << "    {\"name\": \"Camera\", \"object\": {\"class\": \"Targetcamera\", \"params\": {\"fov\": " << FOV << "}},\n"
      << "     \"transform\": {\"position\": " << triple(EYE) << "}, \"target\": \"Camera.Target\"},\n"
      << "    {\"name\": \"Camera.Target\", \"object\": {\"class\": \"Target\"}, \"transform\": {\"position\": " << triple(LOOK_AT)
      << "}}\n  ]\n}\n";
    return o.str();
}

// ---- the images ----

constexpr int TILES_X = 8, TILES_Y = 6;

struct Figures {
    double mean = 0.0;
    // Mean radiance of each of TILES_X x TILES_Y tiles, rows from the bottom.
    std::vector<double> tiles;
};

// Mean linear radiance (average of r, g, b) of the frame buffer's beauty, whole and per tile.
void measureImage(const IFrameBuffer& fb, Figures& f, std::vector<Rgb>* pixels) {
    const Pixel size = fb.getSize();
    std::vector<Rgb> row(size.x);
    double sum = 0.0;
    f.tiles.assign(TILES_X * TILES_Y, 0.0);
    for (int y = 0; y < size.y; ++y) {
        fb.readPixels(Pixel(0, y), size.x, -1, false, false, row.data(), nullptr);
        if (pixels) pixels->insert(pixels->end(), row.begin(), row.end());
        for (int x = 0; x < size.x; ++x) {
            const double v = (double(row[x].r) + row[x].g + row[x].b) / 3.0;
            sum += v;
            f.tiles[(y * TILES_Y / size.y) * TILES_X + x * TILES_X / size.x] += v;
        }
    }
    const double perTile = double(size.x) * size.y / (TILES_X * TILES_Y);
    for (double& t : f.tiles) t /= perTile;
    f.mean = sum / (double(size.x) * size.y);
}

// The largest difference of a tile's mean between the two images, in percent of the image's mean.
double largestTileDifference(const Figures& a, const Figures& b) {
    double largest = 0.0;
    for (std::size_t i = 0; i < a.tiles.size() && i < b.tiles.size(); ++i)
        largest = std::max(largest, std::fabs(a.tiles[i] - b.tiles[i]));
    return 100.0 * largest / a.mean;
}

class QuietLogger : public Abstract::Logger {
public:
    void setStage(int) override {}
    void log(const String& text, int kind) override {
        if (kind == LOG_ERROR) std::fprintf(stderr, "core: %s\n", text.toNarrow().c_str());
    }
    void progress(float) override {}
};

// The library, started once for the process.
struct Library {
    Library() { ICore::initLib(false); }
    ~Library() { ICore::shutdownLib(); }
};
Library& library() {
    static Library lib;
    return lib;
}

Pos toPos(const float* p) { return Pos(p[0], p[1], p[2], 1.0f); }

// The settings a small program gives the core: the defaults, then what the scene asks for.
void configure(SettingsStore& settings, int threads) {
    settings.set(SettingId::IMAGE_WIDTH, W);
    settings.set(SettingId::IMAGE_HEIGHT, H);
    settings.set(SettingId::PROGRESSIVE_MAX_PASSES, PASSES);
    settings.set(SettingId::PROGRESSIVE_TIME_LIMIT, 0);
    settings.set(SettingId::PATHTRACING_SAMPLES, PT_SAMPLES);
    settings.set(SettingId::NUM_THREADS, threads);
    settings.set(SettingId::RANDOM_SEED, SEED);
    settings.set(SettingId::LOW_THREAD_PRIORITY, lowPriority());
}

// The scene as the plug-in translates it: one group and one instance per node, a target
// camera looking along +y.
void buildScene(IScene& scene) {
    scene.setEnvironment(ColorOrMap(Rgb::BLACK));
    CameraParams& camera = scene.getCamera();
    camera.projection = CameraParams::PROJECTION_PERSPECTIVE;
    auto length = [](float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); };
    camera.fov = AnimatedValue<float>(FOV);
    // A target camera focuses on its target (the film's distance moves the last bits of every
    // camera ray, and with them the whole noise of the image); the plug-in aims at the point
    // straight ahead at the distance of the world origin.
    camera.focalDist = AnimatedValue<float>(length(LOOK_AT[0] - EYE[0], LOOK_AT[1] - EYE[1], LOOK_AT[2] - EYE[2]));
    camera.origin = AnimatedValue<Pos>(toPos(EYE));
    camera.target = AnimatedValue<Pos>(Pos(EYE[0], EYE[1] + length(EYE[0], EYE[1], EYE[2]), EYE[2], 1.0f));
    camera.xVect = AnimatedValue<Dir>(Dir(1.0f, 0.0f, 0.0f, 0.0f));
    camera.yVect = AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f));
    std::vector<IMaterial*> materials;
    for (const Material& m : MATERIALS) {
        NativeMtlData data;
        data.name = String(m.name);
        data.diffuse = ColorOrMap(Rgb(m.diffuse[0], m.diffuse[1], m.diffuse[2]));
        if (m.selfIllumLevel > 0.f) {
            data.emission.emission =
                ColorOrMap(Rgb(m.selfIllum[0] * m.selfIllumLevel, m.selfIllum[1] * m.selfIllumLevel, m.selfIllum[2] * m.selfIllumLevel));
            data.emission.selfIllumOnly = true;
        }
        materials.push_back(data.createMaterial());
    }
    std::uint64_t handle = 1;
    for (const Node& n : boxNodes()) {
        IGeometryGroup* group = scene.createGeometryGroup();
        IInstance* instance = group->createInstance(AnimatedValue<AffineTm>(AffineTm::IDENTITY), handle++, nullptr);
        InstanceMaterial slot;
        slot.main = materials[n.material];
        instance->addMaterial(slot);
        group->getMapCoords().push(Pos(0.0f, 0.0f, 0.0f, 0.0f));
        group->getMapIndices().push(0);
        for (const V& v : n.verts) group->getVertices().push(Pos(v.x, v.y, v.z, 1.0f));
        for (const auto& f : n.faces) {
            const Pos a = group->getVertices()[f[0]], b = group->getVertices()[f[1]], c = group->getVertices()[f[2]];
            // A normal per corner, as the host's meshes give them.
            const int normal = group->getNormals().size();
            const Dir n = cross(b - a, c - a).normalized();
            for (int corner = 0; corner < 3; ++corner) group->getNormals().push(n);
            TriangleData t;
            t.vertexIndices.value = {{f[0], f[1], f[2]}};
            t.normalIndices.value = {{normal, normal + 1, normal + 2}};
            t.materialSlot = 0;
            group->addPrimitive(t);
        }
    }
}

// A folder for the scene, the images and the host's configuration: NUVELA_HOSTCORE_KEEP, or a
// temporary one removed at the end.
struct Folder {
    std::string path;
    bool keep;
    Folder() {
        const char* keepDir = std::getenv("NUVELA_HOSTCORE_KEEP");
        keep = keepDir != nullptr;
        if (keep) {
            path = keepDir;
            mkdir(path.c_str(), 0755);
        } else {
            char pattern[] = "/tmp/nuvela-hostcore-XXXXXX";
            if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
            path = pattern;
        }
        mkdir((path + "/cfg").c_str(), 0755);
    }
    ~Folder() {
        if (!keep) std::system(("rm -rf '" + path + "'").c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// The beauty of an EXR dump, read through the core's frame buffer (the same reading for both
// sides).
Figures readImage(const std::string& file, int threads, std::vector<Rgb>* pixels = nullptr) {
    library();
    ICore* core = ICore::createInstance();
    SettingsStore settings;
    configure(settings, threads);
    IFrameBuffer* fb = core->createFrameBuffer();
    Stack<IRenderPass*> passes;
    fb->setup(&settings, &passes);
    String error;
    const bool read = fb->loadExr(String(file.c_str()), &error);
    Figures f;
    if (read) measureImage(*fb, f, pixels);
    core->destroyFrameBuffer(fb);
    ICore::destroyInstance(core);
    if (!read) throw std::runtime_error("cannot read " + file + ": " + error.toNarrow());
    return f;
}

// The core side as a program of its own, like the host's: this program run again with
// NUVELA_HOSTCORE_CORE=THREADS:FOLDER starts the library, builds the scene through ICore,
// renders, writes FOLDER/core.exr and exits before the benchmarks start.
int coreProgram(int threads, const std::string& folder) {
    library();
    ICore* core = ICore::createInstance();
    SettingsStore settings;
    configure(settings, threads);
    IScene* scene = core->createScene();
    buildScene(*scene);
    IFrameBuffer* fb = core->createFrameBuffer();
    Stack<IRenderPass*> passes;
    fb->setup(&settings, &passes);
    const int region[4] = {0, 0, W, H};
    fb->clearRegion(region, false);
    QuietLogger logger;
    core->setupRender(scene, &settings, fb, &logger, RenderPaths{String(folder.c_str()), String("box"), String("0")});
    core->render();
    core->endRender();
    String error;
    const bool saved = fb->saveExr(String((folder + "/core.exr").c_str()), &error);
    if (!saved) std::fprintf(stderr, "cannot write core.exr: %s\n", error.toNarrow().c_str());
    core->destroyFrameBuffer(fb);
    core->destroyScene(scene);
    ICore::destroyInstance(core);
    return saved ? 0 : 1;
}

const bool coreProgramRun = [] {
    const char* request = std::getenv("NUVELA_HOSTCORE_CORE");
    if (!request) return false;
    const std::string text = request;
    const std::size_t colon = text.find(':');
    const int status = coreProgram(std::atoi(text.substr(0, colon).c_str()), text.substr(colon + 1));
    std::fflush(nullptr);
    std::_Exit(status);
}();

// CPU seconds (user and system, all threads) of a child process running args; env adds
// NAME=VALUE entries to its environment.
double runChild(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The core side: the whole program (library start, scene, render, image); the image goes to
// core.exr.
double renderCore(const Folder& folder, int threads) {
    // The program's own path (under valgrind, /proc/self/exe is valgrind's tool).
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw std::runtime_error("cannot find this program's path");
    self[n] = 0;
    return runChild({self}, {{"NUVELA_HOSTCORE_CORE", std::to_string(threads) + ":" + folder.path}});
}

// The host side: the whole 3dsmaxcmd process (CPU of all its threads); the image goes to
// host.exr through the plug-in's dump. With NUVELA_HOSTCORE_KEEP the command is kept as host.sh.
double renderHost(const Folder& folder, int threads) {
    const std::string scene = folder.path + "/box-" + std::to_string(threads) + ".json";
    std::ofstream(scene) << sceneJson(threads);
    const std::vector<std::string> args = {NUVELA_MAXCMD_FILE, scene, "-o:" + folder.path + "/host.png",
                                           std::string("-plugins:") + NUVELA_PLUGINS_DIR,
                                           "-callAfter:NuvelaFp.dumpVfb(\"" + folder.path + "/host.exr\")"};
    const std::string config = folder.path + "/cfg";
    if (folder.keep) {
        std::ofstream command(folder.path + "/host-" + std::to_string(threads) + ".sh");
        command << "NUVELA_MAX_PLUGCFG='" << config << "'";
        for (const std::string& a : args) command << " '" << a << "'";
        command << "\n";
    }
    return runChild(args, {{"NUVELA_MAX_PLUGCFG", config}});
}

// ---- cases ----

// Pairs of renders, core then host, at `threads` threads; the images of the last pair compared.
void hostOverCore(benchmark::State& state, int threads) {
    Folder folder;
    double core = 0.0, host = 0.0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double c = renderCore(folder, threads);
        const double h = renderHost(folder, threads);
        core += c;
        host += h;
        ratios.push_back(h / c);
    }
    std::sort(ratios.begin(), ratios.end());
    std::vector<Rgb> corePixels, hostPixels;
    const Figures c = readImage(folder.path + "/core.exr", threads, &corePixels);
    const Figures h = readImage(folder.path + "/host.exr", threads, &hostPixels);
    std::size_t equal = 0;
    for (std::size_t i = 0; i < corePixels.size() && i < hostPixels.size(); ++i)
        equal += corePixels[i].r == hostPixels[i].r && corePixels[i].g == hostPixels[i].g && corePixels[i].b == hostPixels[i].b;
    const double n = double(state.iterations());
    state.counters["core_cpu_s"] = core / n;
    state.counters["host_cpu_s"] = host / n;
    // Over the pairs' sums, and the least, median and largest pair.
    state.counters["host_over_core"] = host / core;
    state.counters["pair_min"] = ratios.front();
    state.counters["pair_median"] = ratios[ratios.size() / 2];
    state.counters["pair_max"] = ratios.back();
    state.counters["core_mean"] = c.mean;
    state.counters["host_mean"] = h.mean;
    state.counters["mean_diff_pct"] = 100.0 * (h.mean - c.mean) / c.mean;
    state.counters["tile_diff_pct"] = largestTileDifference(c, h);
    state.counters["equal_pixels_pct"] = 100.0 * double(equal) / double(corePixels.size());
}

void BM_HostOverCore(benchmark::State& state) { hostOverCore(state, THREADS); }
BENCHMARK(BM_HostOverCore)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pairs at one thread, where the same seed gives the same image on both sides.
void BM_HostOverCoreOneThread(benchmark::State& state) { hostOverCore(state, 1); }
BENCHMARK(BM_HostOverCoreOneThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One side alone, for profiles.
void oneSide(benchmark::State& state, double (*render)(const Folder&, int), const char* image) {
    Folder folder;
    double seconds = 0.0;
    for (auto _ : state) seconds = render(folder, THREADS);
    state.counters["cpu_s"] = seconds;
    state.counters["mean"] = readImage(folder.path + "/" + image, THREADS).mean;
}
void BM_Core(benchmark::State& state) { oneSide(state, renderCore, "core.exr"); }
BENCHMARK(BM_Core)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Host(benchmark::State& state) { oneSide(state, renderHost, "host.exr"); }
BENCHMARK(BM_Host)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
