// The whole chain on one machine: a master render of the preview scene with one node, whose
// command-line renderer (this program under the name 3dsmaxcmd) joins as the slave
// renderer and sends its dumps back through the node.
#include <cmath>
#include <mutex>
#include <vector>

#include "NetFixture.h"
#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "distributed/DistributedRender.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela::Testing {
namespace {

std::mutex gDumpLock;
std::vector<std::vector<unsigned char>> gDumps;
void observeDump(const std::vector<unsigned char>& bytes) {
    std::lock_guard<std::mutex> guard(gDumpLock);
    gDumps.push_back(bytes);
}

struct Image {
    std::vector<double> value; // mean of r, g, b per pixel
    double weight = 0.0;
};

Image imageOf(const FrameBuffer& fb) {
    Image image;
    for (const FrameBufferCell& c : fb.record(0).cells) {
        image.value.push_back((double(c.r) + c.g + c.b) / 3.0);
        image.weight += c.w;
    }
    return image;
}

double rms(const Image& a, const Image& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.value.size(); ++i) s += (a.value[i] - b.value[i]) * (a.value[i] - b.value[i]);
    return std::sqrt(s / double(a.value.size()));
}

constexpr int W = 48, H = 32;

class EndToEnd : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        PropertyDescriptor::registerBuiltins(false);
    }
    void TearDown() override {
        DistributedRender::setDumpObserver(nullptr);
        PropertyDescriptor::clearRegistry();
        NetTest::TearDown();
    }

    // A local render of the preview scene: passes passes (time limit when passes is 0).
    Image renderLocally(int seed, int passes) {
        Core core;
        SettingsStore settings;
        IScene* scene = buildPreview(settings, W, H, seed, passes, 0, 1024);
        FrameBuffer* fb = static_cast<FrameBuffer*>(core.createFrameBuffer());
        fb->setup(&settings, nullptr);
        StageForwarder logger(core.getStats());
        core.setupRender(scene, &settings, fb, &logger, RenderPaths());
        core.render();
        core.endRender();
        Image image = imageOf(*fb);
        core.destroyFrameBuffer(fb);
        core.destroyScene(scene);
        return image;
    }
};

TEST_F(EndToEnd, MasterMergesTheSlaveRendersOfOneNode) {
    configure("# the stand-in renderer\n2015 " + install.string() + "\n");
    installFakeMax();
    const fs::path sceneFile = root / "scene.max";
    writeFile(sceneFile, "width=48\nheight=32\nseed=99\npasses=20\nholdUntilEnd=1\nmaxDumpPixels=1024\nsyncMs=0\n");
    ASSERT_TRUE(nodeLog.open((data / "DrLog.txt").string()));
    writeFile(data / "MaxLog.txt", "earlier run\n");
    Node::NodeOptions options = fastOptions();
    options.developerMode = 1; // keeps a copy of every dump it sends
    auto node = std::make_unique<Node::DrNodeServer>(nodeLog, options);
    ASSERT_FALSE(node->failed());
    {
        std::lock_guard<std::mutex> guard(gDumpLock);
        gDumps.clear();
    }
    DistributedRender::setDumpObserver(observeDump);

    Core core;
    SettingsStore settings;
    IScene* scene = buildPreview(settings, W, H, 1, 10, 0, 1024);
    FrameBuffer* fb = static_cast<FrameBuffer*>(core.createFrameBuffer());
    fb->setup(&settings, nullptr);
    DrJob job;
    job.addresses.push(String("127.0.0.1"));
    job.frameBuffer = fb;
    job.sceneFile = String(sceneFile.string());
    job.parameters = String("2015 7");
    IDistributedRender* dr = core.getDistributedRender();
    dr->start(job);
    EXPECT_EQ(dr->slaveCount(), 1);
    // The master renders its 10 passes while the slave renders: once the slave's first dump
    // has arrived.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(gDumpLock);
        return !gDumps.empty();
    }, 30000)) << nodeLog.history();
    StageForwarder logger(core.getStats());
    core.setupRender(scene, &settings, fb, &logger, RenderPaths());
    core.render();
    dr->terminateSlaves(true);
    const std::uint64_t samples = core.stats.counter(STATS_SAMPLES);
    const std::uint64_t passes = core.stats.counter(STATS_PASSES);
    core.endRender();
    ASSERT_TRUE(waitUntil([&] { return logged("Ready for new connection"); }, 15000));
    node.reset();
    nodeLog.flush();

    // Every sample of the master and of the slave is in the merged image once.
    const Image merged = imageOf(*fb);
    EXPECT_EQ(merged.weight, double(samples));
    std::vector<std::vector<unsigned char>> dumps;
    {
        std::lock_guard<std::mutex> guard(gDumpLock);
        dumps = gDumps;
    }
    ASSERT_FALSE(dumps.empty()) << nodeLog.history();

    // The dumps merged are the slave's files, byte for byte, and none is left on the node.
    for (std::size_t k = 0; k < dumps.size(); ++k) {
        const std::string copy = readFile(data / "devDumps" / ("dump" + std::to_string(k + 1) + ".exr"));
        EXPECT_TRUE(copy == std::string(dumps[k].begin(), dumps[k].end())) << "dump " << k + 1;
    }
    for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.rfind("dump", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".exr") << name;
    }

    // The node's log, in order, with the exact command line.
    const std::string d = dataText();
    const std::string command = install.string() + "/3dsmaxcmd " + d + "received_scene.max -o:" + d +
                                "dr_out.png -start:7 -end:7 -continueOnError -gammaCorrection:1 -rfw:1 -sf -plugins:" +
                                install.string() + "/plugins -jobFolder:" + d + " >> \"" + d + "MaxLog.txt\"";
    const std::vector<std::string> order = {"Accepted remote connection from ",
                                            "Parameters received: 2015 7",
                                            "Downloading 3dsmax 2015 scene to render with 3dsmax 2015",
                                            "Downloaded scene: " + std::to_string(fs::file_size(sceneFile)) + " bytes in 0 s",
                                            "Running command:",
                                            command,
                                            "3dsmax is online after ",
                                            "Closed loopback connection",
                                            "Ready for new connection"};
    if (::testing::Test::HasFailure() || std::getenv("NUVELA_SHOW_NODE_LOG")) std::printf("%s", nodeLog.history().c_str());
    int at = 0;
    for (const std::string& line : order) {
        const int found = lineIndex(line, at);
        EXPECT_GE(found, at) << "missing or out of order: " << line;
        if (found >= 0) at = found;
    }
    // Between the join and the close: the master's END and every dump sent and removed.
    const int online = lineIndex("3dsmax is online after ");
    const int closed = lineIndex("Closed loopback connection");
    const int end = lineIndex("Got END signal from remote side, forwarding to 3dsmax");
    EXPECT_TRUE(online < end && end < closed) << online << " " << end << " " << closed;
    const auto lines = logLines();
    std::size_t started = 0, finished = 0, removed = 0;
    for (int i = online; i >= 0 && i < closed; ++i) {
        started += lines[std::size_t(i)].rfind("Started EXR dump (", 0) == 0;
        finished += lines[std::size_t(i)].rfind("Finished EXR dump after ", 0) == 0;
        removed += lines[std::size_t(i)].rfind("Removed file: " + d + "/dump", 0) == 0;
    }
    EXPECT_EQ(started, dumps.size());
    EXPECT_EQ(finished, dumps.size());
    EXPECT_EQ(removed, dumps.size());
    const std::string disk = readFile(data / "DrLog.txt");
    EXPECT_NE(disk.find("Running command:\r\n" + command + "\r\n"), std::string::npos);
    const std::string maxLog = readFile(data / "MaxLog.txt");
    EXPECT_EQ(maxLog.rfind("earlier run\n", 0), 0u);
    EXPECT_NE(maxLog.find("fake 3dsmaxcmd: scene " + d + "received_scene.max output " + d + "dr_out.png frames 7-7"),
              std::string::npos);
    EXPECT_NE(maxLog.find("fake 3dsmaxcmd: done"), std::string::npos);

    // The merged image is a render of the same passes, within the noise of two such renders.
    const int total = static_cast<int>(std::lround(merged.weight / (W * H)));
    ASSERT_GT(total, 0);
    EXPECT_GT(passes, 0u);
    const Image a = renderLocally(1000003, total);
    const Image b = renderLocally(2000029, total);
    const double noise = rms(a, b);
    if (std::getenv("NUVELA_SHOW_NODE_LOG")) {
        auto mean = [](const Image& i) { double s = 0; for (double v : i.value) s += v; return s / i.value.size(); };
        std::printf("means: merged %f, local %f and %f, %d passes\n", mean(merged), mean(a), mean(b), total);
    }
    EXPECT_LT(rms(merged, a), 1.5 * noise + 1e-6) << "noise " << noise << " passes " << total;
    core.destroyFrameBuffer(fb);
    core.destroyScene(scene);
}

} // namespace
} // namespace Nuvela::Testing
