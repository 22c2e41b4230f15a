#pragma once
// Shared pieces of the distributed-rendering tests: temporary folders, a node server in the
// test process, the stand-in command-line renderers and the preview render set-up.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "DrNodeServer.h"
#include "NodeLog.h"
#include "api/Logger.h"
#include "api/SettingsStore.h"
#include "core/Stats.h"
#include "preview/MaterialPreviewScene.h"
#include "settings/SettingIds.h"
#include "components/frameBuffer/FrameBuffer.h"

namespace Nuvela::Testing {

namespace fs = std::filesystem;

bool privateNetwork();
int fakeMaxMain(int argc, char** argv);

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Waits until done() holds or ms pass; answers done().
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Key=value lines, as the stand-in renderer reads its "scene".
inline std::map<std::string, std::string> readKeyValues(const std::string& path) {
    std::map<std::string, std::string> kv;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

// Sum of the beauty weights, each row read under its lock (merges may be running).
inline double beautyWeight(const FrameBuffer& fb) {
    const PassBuffer& r = fb.record(0);
    double s = 0;
    for (int y = 0; y < fb.getSize().y; ++y) {
        FrameBuffer::RowLock lock(fb, y);
        for (int c = r.pixelIndex(0, y), end = r.pixelIndex(fb.getSize().x, y); c < end; ++c) s += r.cells[std::size_t(c)].w;
    }
    return s;
}

// Forwards the render's stages to the core's statistics, as a host's logger does.
class StageForwarder : public Abstract::Logger {
public:
    explicit StageForwarder(IStats* stats) : stats_(stats) {}
    void setStage(int stage) override { stats_->setStage(stage); }
    void log(const String&, int) override {}
    void progress(float) override {}

private:
    IStats* stats_;
};

// The preview scene at width x height, one weight-1 sample per pixel and pass, progressive.
inline IScene* buildPreview(SettingsStore& settings, int width, int height, int seed, int passes, int timeLimitMs,
                            int maxDumpPixels) {
    settings.set(SettingId::IMAGE_WIDTH, PropertyValue(width));
    settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(height));
    MaterialPreviewParams params;
    params.materials = defaultPreviewMaterials();
    IScene* scene = createMaterialPreviewScene(params, settings);
    settings.set(SettingId::RENDERER, PropertyValue(2));
    settings.set(SettingId::PROGRESSIVE_MAX_PASSES, PropertyValue(passes));
    settings.set(SettingId::PROGRESSIVE_TIME_LIMIT, PropertyValue(timeLimitMs));
    settings.set(SettingId::PROGRESSIVE_ADAPTIVITY, PropertyValue(0.0f));
    settings.set(SettingId::IMAGE_FILTER, PropertyValue(0));
    settings.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(1));
    settings.set(SettingId::LOW_THREAD_PRIORITY, PropertyValue(false));
    settings.set(SettingId::RANDOM_SEED, PropertyValue(seed));
    // Path-traced GI: nothing to precompute.
    settings.set(SettingId::GI_PRIMARY_SOLVER, PropertyValue(1));
    settings.set(SettingId::GI_SECONDARY_SOLVER, PropertyValue(1));
    settings.set(SettingId::PATHTRACING_SAMPLES, PropertyValue(1));
    // Per-pixel random streams: renders of different seeds are independent.
    settings.set(SettingId::RANDOM_SAMPLER, PropertyValue(5));
    settings.set(SettingId::DR_MAX_DUMP_PIXELS, PropertyValue(maxDumpPixels));
    return scene;
}

// A temporary folder for one test: data folder, installation folder and the master's files.
class NetTest : public ::testing::Test {
protected:
    fs::path root;
    fs::path data;    // the node's data folder
    fs::path install; // the configured installation folder
    Node::NodeLog nodeLog;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("nuvela_net_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "drData");
        fs::create_directories(root / "max2015");
        data = root / "drData";
        install = root / "max2015";
        ::setenv("NUVELA_REGISTRY", (root / "registry").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }

    // The node's folder text as the server keeps it (ends with '/').
    std::string dataText() const { return data.string() + "/"; }

    Node::NodeOptions fastOptions() const {
        Node::NodeOptions o;
        o.dataFolder = dataText();
        o.developerMode = 0;
        o.acceptMasterMs = 200;
        o.acceptRendererMs = 200;
        o.helloReadMs = 500;
        o.parametersReadMs = 1000;
        o.sceneReadMs = 1000;
        o.discoveryPauseMs = 50;
        o.relayPauseMs = 50;
        o.deleteWaitMs = 500;
        return o;
    }

    void configure(const std::string& text) { writeFile(data / "DrConfig.txt", text); }

    // The test program itself as the installation's command-line renderer.
    void installFakeMax() {
        std::error_code ec;
        fs::remove(install / "3dsmaxcmd", ec);
        fs::create_symlink(fs::read_symlink("/proc/self/exe"), install / "3dsmaxcmd");
    }
    // A shell script as the command-line renderer.
    void installScriptMax(const std::string& body, const char* shell = "/bin/sh") {
        const fs::path p = install / "3dsmaxcmd";
        writeFile(p, std::string("#!") + shell + "\n" + body + "\n");
        ::chmod(p.c_str(), 0755);
    }

    // Lines of the node log (time stamps removed).
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        std::istringstream in(nodeLog.history());
        std::string line;
        while (std::getline(in, line)) {
            const bool stamped = line.size() >= 22 && line[4] == '/' && line[10] == '-' && line.compare(19, 3, "   ") == 0;
            lines.push_back(stamped ? line.substr(22) : line);
        }
        return lines;
    }
    bool logged(const std::string& text) { return nodeLog.history().find(text) != std::string::npos; }
    // Index of the first log line at or after from that begins with text, or -1.
    int lineIndex(const std::string& text, int from = 0) {
        if (from < 0) return -1;
        const auto lines = logLines();
        for (int i = from; i < static_cast<int>(lines.size()); ++i)
            if (lines[std::size_t(i)].rfind(text, 0) == 0) return i;
        return -1;
    }
};

} // namespace Nuvela::Testing
