// The slave renderer's side: the join over the loopback port, polls, and stripe dumps into the
// node's data folder.
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <atomic>
#include <future>
#include <thread>

#include "NetFixture.h"
#include "TraceRecorder.h"
#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "distributed/DistributedRender.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"
#include "settings/PropertyDescriptor.h"

namespace Nuvela::Testing {
namespace {

// The maximum of an OpenEXR data window is inclusive: a stripe of 463 rows from row 463 ends at
// 925.
Imath::Box2i dataWindowOf(const fs::path& p) { return Imf::InputFile(p.c_str()).header().dataWindow(); }

// findTypedAttribute gives null when the attribute is absent or has another type; "(none)" then
// shows up in the failed comparison.
std::string statsOf(const fs::path& p) {
    Imf::InputFile f(p.c_str());
    const auto* a = f.header().findTypedAttribute<Imf::StringAttribute>("NuvelaStats");
    return a ? a->value() : std::string("(none)");
}

// Plays the node against the real slave code. connectToNuvelaNode is static and the link it makes
// belongs to the process, not to dr: a Core's own distributedRender polls the same one. Each test
// must therefore leave it disconnected.
class Slave : public NetTest {
protected:
    std::unique_ptr<Dr::Listener> loopback;
    std::unique_ptr<Dr::Connection> link; // the node's end
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<FrameBuffer> fb;
    Stats stats{2};
    DistributedRender dr{nullptr};

    void SetUp() override {
        NetTest::SetUp();
        PropertyDescriptor::registerBuiltins(false);
        loopback = Dr::Listener::listen("127.0.0.1", DR_LOOPBACK_PORT);
        ASSERT_TRUE(loopback);
    }
    void TearDown() override {
        // The observer is static and would outlast the fixture if it stayed set.
        DistributedRender::setDumpObserver(nullptr);
        dr.disconnectServer();
        link.reset();
        loopback.reset();
        // The buffer was set up with a raw pointer to the settings, so it goes first.
        fb.reset();
        settings.reset();
        PropertyDescriptor::clearRegistry();
        NetTest::TearDown();
    }
    // The node's side of a join, answering with word and the data folder.
    bool join(std::uint32_t word = DrSignal::ACKNOWLEDGE) {
        // Joining waits for the node's word, which this thread sends further down, so it has to
        // run on another thread.
        auto joined = std::async(std::launch::async, [] { return DistributedRender::connectToNuvelaNode(); });
        link = loopback->accept(5000, "node-loopback");
        // Leaving here still waits for the join to return, because the future of std::async blocks
        // in its destructor.
        if (!link) return false;
        link->writeWord(word, 5000);
        const std::uint32_t hello = link->readWord(5000);
        EXPECT_EQ(hello, DrSignal::RENDERER_HELLO);
        // Sent whatever the word was. The result is not checked, since a slave that refused the
        // word may have stopped reading; joined.get() gives the verdict.
        Dr::sendText(*link, dataText(), 5000);
        return joined.get();
    }
    // Builds settings, buffer and region for one image size. A right or bottom edge of 0 stands
    // for the full width or height, so frameBuffer(64, 48, 1024) covers the whole image.
    void frameBuffer(int w, int h, int maxDumpPixels, int x0 = 0, int y0 = 0, int x1 = 0, int y1 = 0) {
        settings = std::make_unique<SettingsStore>();
        settings->set(SettingId::IMAGE_WIDTH, PropertyValue(w));
        settings->set(SettingId::IMAGE_HEIGHT, PropertyValue(h));
        settings->set(SettingId::IMAGE_FILTER, PropertyValue(0));
        settings->set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(1));
        fb = std::make_unique<FrameBuffer>(&stats, true);
        fb->setup(settings.get(), nullptr);
        dr.setMaxDumpPixels(maxDumpPixels);
        dr.setRenderRegion(x0, y0, x1 ? x1 : w, y1 ? y1 : h);
    }
    // Total sample weight still held in record 0. With samples of weight 1 it counts the samples
    // not yet dumped.
    double weightSum() const {
        double s = 0;
        for (const FrameBufferCell& c : fb->record(0).cells) s += c.w;
        return s;
    }
    // One sample of weight 1 at each pixel centre: 64x48 gives a weight sum of 3072.
    void splatEverywhere(int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) fb->addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(0.5f, 0.25f, 1.0f), 1.0f, nullptr);
    }
};

TEST_F(Slave, JoinsOnlyOnAcknowledgeAndLearnsTheDataFolder) {
    EXPECT_FALSE(join(DrSignal::MASTER_HELLO));
    EXPECT_FALSE(dr.isSlaveLinked());
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::NO_LINK);
    EXPECT_TRUE(join());
    EXPECT_TRUE(dr.isSlaveLinked());
    EXPECT_EQ(DistributedRender::dataFolder().toNarrow(), dataText());
    // With the listener closed the connect is refused by the system instead of running into its
    // time-out, which the last check relies on.
    loopback.reset();
    link.reset();
    dr.disconnectServer();
    // No node at all: ordinary start-up, at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DistributedRender::connectToNuvelaNode());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(DrTimeout::SLAVE_CONNECT));
}

TEST_F(Slave, PollsAnswerContinueThenStopFromEndOnwardsThenNoLink) {
    ASSERT_TRUE(join());
    // Set up after the join, so that the reads of the handshake stay out of the trace.
    TraceRecorder trace;
    TraceRecorder::clear();
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::CONTINUE);
    link->writeWord(DrSignal::DUMP, 1000); // another word is dropped
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::CONTINUE);
    link->writeWord(DrSignal::END, 1000);
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::STOP);
    // Passing false keeps reads that moved nothing, so even a fruitless read after END would
    // change the number.
    const std::size_t reads = trace.of("slave", false).size();
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::STOP);
    EXPECT_EQ(trace.of("slave", false).size(), reads); // nothing read once END has come
    const auto polls = trace.of("slave", false);
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls.front().timeoutMs, 1000);
    link.reset(); // the node closes
    // A closed connection outweighs the END seen before: the answer changes from STOP to NO_LINK.
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::NO_LINK);
}

TEST_F(Slave, StripesAreCutByTheRegionsHeight) {
    struct Case {
        int w, h, cap, rows, stripes;
    };
    // The expected rows follow cap / h + 1 in whole numbers: 500000 / 1080 is 462, so 463 rows,
    // and 1080 rows then need 3 stripes. A region with no width or no height gives 0 and 0.
    for (const Case& c : {Case{1920, 1080, 500000, 463, 3}, Case{200, 100, 500000, 5001, 1}, Case{1920, 1080, 1919, 2, 540},
                          Case{64, 48, 1024, 22, 3}, Case{64, 40, 1024, 26, 2}, Case{1, 1, 1 << 30, (1 << 30) + 1, 1},
                          Case{0, 10, 1000, 0, 0}, Case{10, 0, 1000, 0, 0}}) {
        // Starting from -1 makes an output that was not written fail, also where 0 is expected.
        int rows = -1, stripes = -1;
        DistributedRender::stripeGeometry(c.w, c.h, c.cap, rows, stripes);
        EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(stripes, c.stripes) << c.w << "x" << c.h;
    }
}

TEST_F(Slave, TheDumpAtCounter7Of1920x1080HoldsTheSecondStripe) {
    ASSERT_TRUE(join());
    frameBuffer(1920, 1080, 500000);
    // The counter picks the stripe and names the file: 7 modulo 3 stripes is 1, the second stripe,
    // rows 463 to 925, in dump7.exr.
    dr.setDumpCounter(7);
    dr.dumpToServer(fb.get(), &stats, false);
    const fs::path dump = data / "dump7.exr";
    ASSERT_TRUE(fs::exists(dump));
    const Imath::Box2i w = dataWindowOf(dump);
    EXPECT_EQ(w.min.x, 0);
    EXPECT_EQ(w.max.x, 1919);
    EXPECT_EQ(w.min.y, 463);
    EXPECT_EQ(w.max.y, 925);
    EXPECT_EQ(dr.dumpCounter(), 8);
    EXPECT_FALSE(fs::exists(data / "dump7.exr-tmp"));
}

TEST_F(Slave, AFinalDumpWritesEveryStripeOnceCountersOnTheFirst) {
    ASSERT_TRUE(join());
    frameBuffer(64, 48, 1024, 0, 8, 64, 48); // region of 40 rows from row 8: stripes of 26 rows
    dr.setDumpCounter(0);
    // The two counters are added in different slots; the text in the dump has to show both, summed
    // over the slots.
    stats.add(0, STATS_PASSES, 3);
    stats.add(1, STATS_SAMPLES, 9000);
    link->writeWord(DrSignal::END, 1000);
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::STOP);
    dr.dumpToServer(fb.get(), &stats, true);
    const int starts[] = {8, 34};
    for (int k = 0; k < 2; ++k) {
        const fs::path dump = data / ("dump" + std::to_string(k) + ".exr");
        ASSERT_TRUE(fs::exists(dump)) << k;
        const Imath::Box2i w = dataWindowOf(dump);
        EXPECT_EQ(w.min.y, starts[k]);
        // The second stripe would run from 34 to 59 but is clipped to the region, so its last row
        // is 47.
        EXPECT_EQ(w.max.y, std::min(starts[k] + 26, 48) - 1);
        // Only the first stripe carries the counters; the zeros in the other keep a sum over the
        // files from counting them twice.
        EXPECT_EQ(statsOf(dump), k == 0 ? "0 0 9000 3 " : "0 0 0 0 ");
    }
    EXPECT_FALSE(fs::exists(data / "dump2.exr"));
    dr.disconnectServer();
    EXPECT_EQ(dr.pollServer(), DrLinkStatus::NO_LINK);
    // Without a link even a final dump writes nothing.
    dr.dumpToServer(fb.get(), &stats, true);
    EXPECT_FALSE(fs::exists(data / "dump2.exr"));
}

TEST_F(Slave, NothingIsDumpedWhileTheRenderIsPrepared) {
    ASSERT_TRUE(join());
    frameBuffer(64, 48, 1024);
    stats.add(0, STATS_PASSES, 2);
    // Stages 1 to 5 hold back even a final dump, and the pass counter must stay untouched for the
    // dump that comes later.
    for (int stage = 1; stage <= 5; ++stage) {
        stats.setStage(stage);
        dr.dumpToServer(fb.get(), &stats, true);
    }
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_EQ(stats.counter(STATS_PASSES), 2u);
    stats.setStage(6);
    dr.dumpToServer(fb.get(), &stats, false);
    EXPECT_FALSE(fs::is_empty(data));
}

TEST_F(Slave, AFailedWriteKeepsTheSamplesAndTheCounters) {
    ASSERT_TRUE(join());
    frameBuffer(64, 48, 1024);
    splatEverywhere(64, 48);
    stats.add(0, STATS_SAMPLES, 3072);
    stats.add(0, STATS_PASSES, 1);
    fs::remove_all(data); // the folder is gone (as with a full or lost disk)
    // Copies, not references: the dump works on these same cells.
    const auto before = fb->record(0).cells;
    const auto alpha = fb->alphaCells();
    double sent = 0.0;
    dr.dumpToServer(fb.get(), &stats, true, &sent);
    EXPECT_EQ(sent, 0.0);
    // All 3072 samples are back in the buffer, and sent stayed 0, so a later dump could still
    // deliver them.
    EXPECT_EQ(weightSum(), 3072.0);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(fb->record(0).cells[i].w, before[i].w);
        // Weights are whole numbers and compared exactly; colours and alpha get the few units of
        // rounding that EXPECT_FLOAT_EQ allows.
        EXPECT_FLOAT_EQ(fb->record(0).cells[i].r, before[i].r);
        EXPECT_FLOAT_EQ(fb->alphaCells()[i], alpha[i]);
    }
    EXPECT_EQ(stats.counter(STATS_SAMPLES), 3072u);
    EXPECT_EQ(stats.counter(STATS_PASSES), 1u);
}

TEST_F(Slave, NoSampleIsLostWhileWorkersSplatDuringDumps) {
    ASSERT_TRUE(join());
    frameBuffer(64, 48, 1024);
    // After END the polls inside the dumps no longer wait for a word.
    link->writeWord(DrSignal::END, 1000);
    ASSERT_EQ(dr.pollServer(), DrLinkStatus::STOP);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> splats{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            // Each worker has its own seed, and the unsigned arithmetic wraps by definition.
            std::uint32_t s = 12345u + t;
            while (!stop.load()) {
                s = s * 1664525u + 1013904223u;
                // Masking and modulo keep x in 0 to 63 and y in 0 to 47, so each splat lands on a
                // pixel centre inside the image. For s = 0x00123456 that is 52.5 and 18.5.
                const float x = float(s >> 8 & 63) + 0.5f, y = float((s >> 16) % 48) + 0.5f;
                fb->addSample(Vector2(x, y), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
                splats.fetch_add(1);
            }
        });
    double sent = 0.0;
    // The 48 rows make 3 stripes of 22 rows or less, so 30 dumps in turn take each stripe ten
    // times while the workers add to it.
    for (int i = 0; i < 30; ++i) dr.dumpToServer(fb.get(), &stats, false, &sent);
    stop.store(true);
    // The workers must be finished before the final dump; a splat after it would stay behind and
    // break the zero check below.
    for (auto& w : workers) w.join();
    dr.dumpToServer(fb.get(), &stats, true, &sent);
    // What the dumps carry and what stayed behind add up to every splat.
    FrameBuffer merged(nullptr, false);
    merged.setup(settings.get(), nullptr);
    int files = 0;
    for (const auto& e : fs::directory_iterator(data)) {
        // Several files hold the same stripe, so loading has to add to the cells already merged.
        // The order of the directory doesn't matter for a sum.
        ASSERT_TRUE(loadExr(merged, e.path().string())) << e.path();
        ++files;
    }
    EXPECT_GE(files, 30);
    double dumped = 0;
    for (const FrameBufferCell& c : merged.record(0).cells) dumped += c.w;
    // Exact comparison works because each splat weighs 1 and whole numbers of this size add
    // without rounding.
    EXPECT_EQ(dumped + weightSum(), double(splats.load()));
    EXPECT_EQ(weightSum(), 0.0); // the final dump took every stripe
    EXPECT_EQ(sent, dumped);      // the weight reported is the weight the files carry
}

// The node says nothing: a poll waits for its word until the core's stop wakes it. The stop
// stays raised until the next render is set up, and a word that has arrived is still read.
TEST_F(Slave, TheCoresStopEndsALinkPollThatWaitsForASilentNode) {
    ASSERT_TRUE(join());
    Core core;
    // Far beyond the wait below: only the wake can end the poll in time.
    core.distributedRender.setLinkPollTimeout(120000);
    auto poll = std::async(std::launch::async, [&] { return core.distributedRender.pollServer(); });
    core.stopRender();
    // 60 s is half the poll's own time-out, so being ready here proves the wake. It holds too if
    // stopRender ran before the poll began, since the stop stays raised.
    ASSERT_EQ(poll.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(poll.get(), DrLinkStatus::CONTINUE);
    EXPECT_EQ(core.distributedRender.pollServer(), DrLinkStatus::CONTINUE); // still raised
    link->writeWord(DrSignal::END, 1000);
    // The word is read whole although the wake is raised (the stream stays in step).
    const auto readable = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    DrLinkStatus status = DrLinkStatus::CONTINUE;
    // While the stop is raised a poll returns CONTINUE without waiting, perhaps before the word
    // has arrived, so it is repeated until END is read or the minute is over.
    while (status == DrLinkStatus::CONTINUE && std::chrono::steady_clock::now() < readable)
        status = core.distributedRender.pollServer();
    EXPECT_EQ(status, DrLinkStatus::STOP);
}

} // namespace
} // namespace Nuvela::Testing
