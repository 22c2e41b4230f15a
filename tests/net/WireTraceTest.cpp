// One job traced on the wire, all three roles in this process: the master (a core's
// distributed-rendering object), the node server, and the slave renderer's loopback link; the
// node's command is a script that waits until the slave has finished.
#include <thread>

#include "NetFixture.h"
#include "TraceRecorder.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "distributed/DistributedRender.h"
#include "distributed/DrProtocol.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela::Testing {
namespace {

using K = Dr::TraceEvent::Kind;
constexpr std::uint32_t ANY = DrSignal::NONE;

struct Expect {
    K kind;
    std::size_t asked; // 0: any
    std::uint32_t word;
    int timeoutMs; // -1: any
};

// Each expected event, in order, among the events (others may come between).
void expectInOrder(const std::vector<WireEvent>& events, const std::vector<Expect>& expected, const char* role) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const Expect& e = expected[k];
        bool found = false;
        for (; at < events.size() && !found; ++at) {
            const WireEvent& w = events[at];
            found = w.kind == e.kind && (e.asked == 0 || w.asked == e.asked) && (e.word == ANY || w.word == e.word) &&
                    (e.timeoutMs < 0 || w.timeoutMs == e.timeoutMs) && (w.kind != K::READ || w.moved == w.asked);
        }
        EXPECT_TRUE(found) << role << ": expected event " << k << " (kind " << e.kind << ", " << e.asked << " bytes, timeout "
                           << e.timeoutMs << ") not found in order";
        if (!found) return;
    }
}

class WireTrace : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        PropertyDescriptor::registerBuiltins(false);
    }
    void TearDown() override {
        PropertyDescriptor::clearRegistry();
        NetTest::TearDown();
    }
};

TEST_F(WireTrace, OneJobFollowsTheMessageTable) {
    TraceRecorder trace;
    TraceRecorder::clear();
    configure("2015 " + install.string() + "/\n");
    const fs::path release = root / "release";
    installScriptMax("while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done");
    Node::NodeOptions options; // the time-outs of the table
    options.dataFolder = dataText();
    options.developerMode = 0;
    auto node = std::make_unique<Node::DrNodeServer>(nodeLog, options);

    Core master;
    SettingsStore settings;
    settings.set(SettingId::IMAGE_WIDTH, PropertyValue(64));
    settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(48));
    settings.set(SettingId::IMAGE_FILTER, PropertyValue(0));
    settings.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(1));
    FrameBuffer* fb = static_cast<FrameBuffer*>(master.createFrameBuffer());
    fb->setup(&settings, nullptr);
    master.distributedRender.setRenderRegion(0, 0, 64, 48);
    writeFile(root / "scene.max", "scene");
    DrJob job;
    job.addresses.push(String("127.0.0.1"));
    job.frameBuffer = fb;
    job.sceneFile = String((root / "scene.max").string());
    job.parameters = String("2015 1");
    master.distributedRender.start(job);
    ASSERT_TRUE(waitUntil([&] { return logged("Running command:"); }, 20000));

    // The slave renderer joins, dumps one stripe, waits for END, then dumps everything.
    ASSERT_TRUE(DistributedRender::connectToNuvelaNode());
    Stats slaveStats(1);
    FrameBuffer slaveFb(&slaveStats, true);
    slaveFb.setup(&settings, nullptr);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) slaveFb.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(1, 1, 1), 1.0f, nullptr);
    DistributedRender slave(nullptr);
    slave.setRenderRegion(0, 0, 64, 48);
    slave.setMaxDumpPixels(1024);
    slave.dumpToServer(&slaveFb, &slaveStats, false);
    auto merged = [&] { return beautyWeight(*fb); };
    ASSERT_TRUE(waitUntil([&] { return merged() > 0; }, 20000));
    std::thread terminate([&] { master.distributedRender.terminateSlaves(true); });
    bool stopped = false;
    for (int i = 0; i < 10 && !stopped; ++i) stopped = slave.pollServer() == DrLinkStatus::STOP;
    EXPECT_TRUE(stopped);
    slave.dumpToServer(&slaveFb, &slaveStats, true);
    slave.disconnectServer();
    writeFile(release, "");
    terminate.join();
    EXPECT_TRUE(waitUntil([&] { return logged("Ready for new connection"); }, 20000));
    EXPECT_EQ(merged(), 64.0 * 48.0);
    node.reset();

    const std::size_t params = std::string("2015 1").size() + 1;
    const std::size_t directory = dataText().size() + 1;
    expectInOrder(trace.of("master"),
                  {{K::CONNECT, 0, ANY, 15000},
                   {K::WRITE, 4, DrSignal::MASTER_HELLO, 15000},
                   {K::READ, 4, DrSignal::ACKNOWLEDGE, -1},
                   {K::WRITE, params, ANY, 15000},
                   {K::WRITE, 4, 5, 30000},
                   {K::WRITE, 5, ANY, 30000},
                   {K::READ, 4, DrSignal::DUMP, 1000},
                   // The count and the content are read in slices of at most 200 ms, so that
                   // the end of the render bounds a read that has begun (60 s of silence still
                   // fail it).
                   {K::READ, 4, ANY, 200},
                   {K::READ, 0, ANY, 200},
                   {K::WRITE, 4, DrSignal::END, 5000},
                   {K::READ, 4, DrSignal::DUMP, 1000},
                   {K::CLOSE, 0, ANY, -1}},
                  "master");
    std::vector<Expect> node_ = {{K::ACCEPT, 0, ANY, -1},
                                 {K::WRITE, 4, DrSignal::ACKNOWLEDGE, 5000},
                                 {K::READ, 4, DrSignal::MASTER_HELLO, 0}}; // waited for beside other connections
    // Byte by byte within the text's time (30 s for the first byte, what is left for the others).
    node_.push_back({K::READ, 1, ANY, 30000});
    for (std::size_t i = 1; i < params; ++i) node_.push_back({K::READ, 1, ANY, -1});
    node_.insert(node_.end(), {{K::READ, 4, 5, 45000},
                               {K::READ, 5, ANY, -1}, // 45 s, or less near the whole scene's deadline
                               {K::WRITE, 4, DrSignal::DUMP, 10000},
                               {K::WRITE, 4, ANY, 60000},
                               {K::WRITE, 0, ANY, 60000},
                               {K::READ, 4, DrSignal::END, 0},
                               {K::WRITE, 4, DrSignal::DUMP, 10000},
                               {K::CLOSE, 0, ANY, -1}});
    expectInOrder(trace.of("node-remote"), node_, "node-remote");
    expectInOrder(trace.of("node-loopback"),
                  {{K::ACCEPT, 0, ANY, -1},
                   {K::WRITE, 4, DrSignal::ACKNOWLEDGE, 5000},
                   {K::READ, 4, DrSignal::RENDERER_HELLO, 5000},
                   {K::WRITE, directory, ANY, 5000},
                   {K::WRITE, 4, DrSignal::END, 10000},
                   {K::CLOSE, 0, ANY, -1}},
                  "node-loopback");
    std::vector<Expect> slave_ = {{K::CONNECT, 0, ANY, 5000},
                                  {K::WRITE, 4, DrSignal::RENDERER_HELLO, 5000},
                                  {K::READ, 4, DrSignal::ACKNOWLEDGE, 5000}};
    slave_.push_back({K::READ, 1, ANY, 5000});
    for (std::size_t i = 1; i < directory; ++i) slave_.push_back({K::READ, 1, ANY, -1});
    slave_.push_back({K::READ, 4, DrSignal::END, 1000});
    expectInOrder(trace.of("slave"), slave_, "slave");

    // END is the master's last word on the connection.
    const auto m = trace.of("master");
    bool afterEnd = false;
    for (const WireEvent& e : m) {
        if (afterEnd) {
            EXPECT_NE(e.kind, K::WRITE);
        }
        afterEnd = afterEnd || (e.kind == K::WRITE && e.word == DrSignal::END);
    }
    EXPECT_TRUE(afterEnd);
    master.destroyFrameBuffer(fb);
}

} // namespace
} // namespace Nuvela::Testing
