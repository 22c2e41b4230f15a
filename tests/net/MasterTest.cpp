// The master side: discovery, handlers, and what it does with the dumps that arrive.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "NetFixture.h"
#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "distributed/DistributedRender.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"
#include "settings/PropertyDescriptor.h"
#include "win/Debugger.h"

namespace Nuvela::Testing {
namespace {

constexpr int W = 64, H = 48;

class Master : public NetTest {
protected:
    std::unique_ptr<Core> core;
    SettingsStore* settings = nullptr;
    FrameBuffer* fb = nullptr;
    std::mutex warningLock;
    std::vector<std::string> warnings;

    void SetUp() override {
        NetTest::SetUp();
        PropertyDescriptor::registerBuiltins(false);
        core = std::make_unique<Core>();
        settings = new SettingsStore();
        settings->set(SettingId::IMAGE_WIDTH, PropertyValue(W));
        settings->set(SettingId::IMAGE_HEIGHT, PropertyValue(H));
        settings->set(SettingId::IMAGE_FILTER, PropertyValue(0));
        settings->set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(1));
        fb = static_cast<FrameBuffer*>(core->createFrameBuffer());
        fb->setup(settings, nullptr);
        core->distributedRender.setRenderRegion(0, 0, W, H);
        Win::setDebugOutputSink([this](const std::wstring& text) {
            std::lock_guard<std::mutex> guard(warningLock);
            warnings.push_back(String(text).toNarrow());
        });
    }
    void TearDown() override {
        core->distributedRender.terminateSlaves(false);
        Win::setDebugOutputSink({});
        core->destroyFrameBuffer(fb);
        delete settings;
        core.reset();
        PropertyDescriptor::clearRegistry();
        NetTest::TearDown();
    }
    bool warned(const std::string& text) {
        std::lock_guard<std::mutex> guard(warningLock);
        for (const auto& w : warnings)
            if (w.find(text) != std::string::npos) return true;
        return false;
    }
    DrJob job(std::initializer_list<const char*> addresses) {
        DrJob j;
        for (const char* a : addresses) j.addresses.push(String(a));
        j.frameBuffer = fb;
        writeFile(root / "scene.max", "scene");
        j.sceneFile = String((root / "scene.max").string());
        j.parameters = String("2015 1");
        return j;
    }
    // A dump of a frame buffer of the same size (or width x height) with one weight-1 sample
    // in every pixel.
    std::vector<unsigned char> dumpBytes(const std::string& statsText, float weightOf00 = 1.0f, int width = W,
                                         int height = H, const std::string& gaps = std::string()) {
        SettingsStore sized;
        sized.set(SettingId::IMAGE_WIDTH, PropertyValue(width));
        sized.set(SettingId::IMAGE_HEIGHT, PropertyValue(height));
        sized.set(SettingId::IMAGE_FILTER, PropertyValue(0));
        sized.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(1));
        FrameBuffer source(nullptr, false);
        source.setup(&sized, nullptr);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) source.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(0.5f, 0.5f, 0.5f), 1.0f, nullptr);
        source.record(0).cells[0].w = weightOf00;
        const fs::path p = root / "made.exr";
        EXPECT_TRUE(writeExrDump(exrViewOf(source), p.string(), &statsText, ExrRegion{}, nullptr, &gaps));
        const std::string s = readFile(p);
        return std::vector<unsigned char>(s.begin(), s.end());
    }
    double weightSum() const { return beautyWeight(*fb); }
    bool imageIsFinite() const {
        const PassBuffer& r = fb->record(0);
        for (int y = 0; y < H; ++y) {
            FrameBuffer::RowLock lock(*fb, y);
            for (int c = r.pixelIndex(0, y), end = r.pixelIndex(W, y); c < end; ++c) {
                const FrameBufferCell& cell = r.cells[std::size_t(c)];
                if (!std::isfinite(cell.r) || !std::isfinite(cell.g) || !std::isfinite(cell.b) || !std::isfinite(cell.w))
                    return false;
            }
        }
        return true;
    }
};

TEST_F(Master, FindSlavesListsEachServerOnceAndEndsAfterTwoQuietSeconds) {
    IDistributedRender& dr = core->distributedRender;
    Stack<std::pair<String, String>> found;
    auto begin = std::chrono::steady_clock::now();
    dr.findSlaves(found);
    EXPECT_EQ(found.size(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
    // Bounded: it ends, however loaded the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));

    configure("");
    Node::DrNodeServer node(nodeLog, fastOptions());
    ASSERT_TRUE(waitUntil([&] { return logged("Starting UDP socket"); }, 20000));
    core->distributedRender.setBroadcastAddress("127.255.255.255");
    dr.findSlaves(found);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].second.toNarrow(), "127.0.0.1");
    EXPECT_FALSE(found[0].first.empty());
}

// A scripted sender of discovery replies on loopback. It waits on the discovery port for the
// master's broadcast, then sends ACKNOWLEDGE to the port that came from, from sources loopback
// addresses in turn, perSecond a second at most, for at most floodMs or until it is stopped.
// With everyMs, source i joins i x everyMs after the broadcast: servers that keep appearing.
class ReplyFlood {
public:
    ReplyFlood(int sources, int floodMs, int everyMs = 0, int perSecond = 20000)
        : listen_(Dr::Datagram::open("0.0.0.0", DR_DISCOVERY_PORT, true)),
          thread_([=, this] { run(sources, floodMs, everyMs, perSecond); }) {}
    ~ReplyFlood() { stop(); }
    bool heardMaster(int ms) {
        return waitUntil([&] { return heard_.load(); }, ms);
    }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    void run(int sources, int floodMs, int everyMs, int perSecond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(floodMs);
        auto over = [&] { return stop_.load() || std::chrono::steady_clock::now() > end; };
        ASSERT_TRUE(listen_);
        std::uint32_t word = 0;
        std::string master;
        int port = 0;
        while (!over() && !(listen_->receiveWord(word, master, port) && word == DrSignal::MASTER_HELLO))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (over()) return;
        const auto heardAt = std::chrono::steady_clock::now();
        heard_.store(true);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, master.c_str(), &to.sin_addr);
        std::vector<int> fds;
        for (int i = 0; i < sources; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (unsigned(i / 250) << 8) | unsigned(i % 250 + 1));
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
            fds.push_back(fd);
        }
        unsigned char ack[4];
        encodeWord(DrSignal::ACKNOWLEDGE, ack);
        for (std::uint64_t n = 0; !over(); ++n) {
            int joined = sources;
            if (everyMs > 0)
                joined = std::min<int>(sources, 1 + int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - heardAt).count() / everyMs));
            ::sendto(fds[std::size_t(n % std::uint64_t(joined))], ack, 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            if (n % 20 == 19) std::this_thread::sleep_for(std::chrono::microseconds(20000000 / perSecond));
        }
        for (int fd : fds) ::close(fd);
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> heard_{false};
    std::unique_ptr<Dr::Datagram> listen_; // open before the master broadcasts
    std::thread thread_;
};

// Replies that never stop, from one server, from many, or from new servers that keep
// appearing, end the search within its bounds, each bound named in the log.
TEST_F(Master, AFloodOfDiscoveryRepliesEndsTheSearchWithinItsBounds) {
    DistributedRender& dr = core->distributedRender;
    dr.setBroadcastAddress("127.255.255.255");
    struct Case {
        const char* name;
        int sources, everyMs, perSecond;
        int found;          // servers listed
        int atLeastMs, belowMs; // how long the search takes
        const char* warning;
    };
    const int quiet = DrTimeout::DISCOVERY_QUIET, limit = DrTimeout::DISCOVERY_LIMIT;
    const Case cases[] = {
        {"one server answering without end", 1, 0, 20000, 1, quiet, quiet + 4000, "replies a second and dropped the rest"},
        {"300 servers", 300, 0, 20000, 64, quiet, quiet + 4000,
         "discovery listed 64 render servers, the most a job serves"},
        // Slower than the replies handled, so that each new one is seen.
        {"a new server every 1.5 s", 300, 1500, DR_DISCOVERY_REPLIES_PER_SECOND / 2, limit / 1500 + 1, limit, limit + 4000,
         "discovery ended after 10 s while new servers still answered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(warningLock);
            warnings.clear();
        }
        ReplyFlood flood(c.sources, limit + 10000, c.everyMs, c.perSecond);
        Stack<std::pair<String, String>> found;
        const auto begin = std::chrono::steady_clock::now();
        dr.findSlaves(found);
        const auto took = std::chrono::steady_clock::now() - begin;
        flood.stop();
        EXPECT_GE(took, std::chrono::milliseconds(c.atLeastMs));
        EXPECT_LT(took, std::chrono::milliseconds(c.belowMs)); // the flood's 20 s without the bounds
        EXPECT_NEAR(found.size(), c.found, c.everyMs ? 1 : 0);
        EXPECT_TRUE(warned(c.warning));
        for (int i = 1; i < found.size(); ++i) EXPECT_NE(found[i - 1].second, found[i].second);
    }
}

// The job's automatic discovery ends with the render, whatever arrives: the master does not
// wait for the flood to end.
TEST_F(Master, TheEndOfTheRenderEndsAutomaticDiscoveryUnderAFlood) {
    DistributedRender& dr = core->distributedRender;
    dr.setBroadcastAddress("127.255.255.255");
    dr.setRemotePort(1); // the servers found refuse the job at once
    dr.setRediscoveryInterval(0);
    ReplyFlood flood(1, 30000);
    DrJob j = job({});
    j.autoDiscovery = true;
    dr.start(j);
    ASSERT_TRUE(flood.heardMaster(20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // within the search
    const auto begin = std::chrono::steady_clock::now();
    dr.terminateSlaves(true);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3)); // 30 s without the bound
}

TEST_F(Master, FoundServersAreListedShorterAddressesFirst) {
    DistributedRender& dr = core->distributedRender;
    dr.setBroadcastAddress("127.255.255.255");
    ReplyFlood servers(12, 8000, 0, 200); // 127.1.0.1 to 127.1.0.12
    Stack<std::pair<String, String>> found;
    dr.findSlaves(found);
    servers.stop();
    std::vector<std::string> addresses;
    for (const auto& p : found) addresses.push_back(p.second.toNarrow());
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) expected.push_back("127.1.0." + std::to_string(i));
    EXPECT_EQ(addresses, expected);
}

// With automatic discovery, a server whose handler has ended (here it drops the connection
// before its answer) is contacted again by the next search, through the same record.
TEST_F(Master, ADroppedServerIsContactedAgainByTheNextSearch) {
    DistributedRender& dr = core->distributedRender;
    dr.setBroadcastAddress("127.255.255.255");
    dr.setRediscoveryInterval(0);
    auto listener = Dr::Listener::listen("127.1.0.1", 0);
    ASSERT_TRUE(listener);
    dr.setRemotePort(listener->port());
    ReplyFlood server(1, 60000, 0, 100); // answers from 127.1.0.1
    DrJob j = job({});
    j.autoDiscovery = true;
    dr.start(j);
    for (int contact = 0; contact < 2; ++contact) {
        SCOPED_TRACE(contact);
        auto link = listener->accept(20000, "scripted-node");
        ASSERT_TRUE(link);
        EXPECT_EQ(link->readWord(5000), DrSignal::MASTER_HELLO);
        EXPECT_EQ(dr.slaveCount(), 1);
    }
    dr.terminateSlaves(false);
    EXPECT_EQ(dr.slaveCount(), 0);
}

TEST_F(Master, SlaveInfoOutsideTheListAnswersNothing) {
    IDistributedRender& dr = core->distributedRender;
    dr.start(job({}));
    EXPECT_EQ(dr.slaveCount(), 0);
    for (int index : {-1, 0, 1}) {
        bool active = true;
        int last = 5;
        String address("x");
        dr.slaveInfo(index, active, last, address);
        EXPECT_FALSE(active);
        EXPECT_EQ(last, -1);
        EXPECT_TRUE(address.empty());
    }
    dr.terminateSlaves(true);
    EXPECT_EQ(dr.slaveCount(), 0);
}

TEST_F(Master, HandlersAreBoundedOnePerServer) {
    DistributedRender& dr = core->distributedRender;
    // Nothing listens on these addresses: every handler ends at once.
    dr.start(job({"127.0.0.1", "127.0.0.1"}));
    EXPECT_EQ(dr.slaveCount(), 1);
    ASSERT_TRUE(waitUntil([&] {
        bool active;
        int last;
        String a;
        dr.slaveInfo(0, active, last, a);
        return !active;
    }, 20000));
    dr.terminateSlaves(false);
    dr.setMaxHandlers(2);
    dr.start(job({"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    EXPECT_EQ(dr.slaveCount(), 2);
    dr.terminateSlaves(true);
    EXPECT_EQ(dr.slaveCount(), 0);
}

TEST_F(Master, DumpsArrivingWhileTheRenderIsPreparedAreMergedWhenItRenders) {
    DistributedRender& dr = core->distributedRender;
    dr.start(job({}));
    core->stats.setStage(4);
    EXPECT_TRUE(dr.acceptDump(nullptr, dumpBytes("0 0 3072 1 ")));
    EXPECT_EQ(dr.pendingDumps(), 1u);
    EXPECT_EQ(weightSum(), 0.0);
    const int all[4] = {0, 0, W, H};
    fb->clearRegion(all, false); // a preview of the precomputation clears the image
    dr.mergePending(false);
    EXPECT_EQ(dr.pendingDumps(), 1u);
    core->stats.setStage(6);
    dr.mergePending(false);
    EXPECT_EQ(dr.pendingDumps(), 0u);
    EXPECT_EQ(weightSum(), double(W * H));
    EXPECT_EQ(core->stats.counter(STATS_SAMPLES), 3072u);
    EXPECT_EQ(core->scheduler.itemCount(), -std::int64_t(W * H)); // one slave pass off the budget
    // The job's end reports the weight merged from its nodes (a refused dump adds none) and
    // the frame's whole weight, the master's own samples with it.
    EXPECT_FALSE(dr.acceptDump(nullptr, dumpBytes("0 0 0 0 ", -1.0f)));
    fb->addSample(Vector2(0.5f, 0.5f), Rgb(0.5f, 0.5f, 0.5f), 1.0f, nullptr); // the master's own
    double merged = -1.0, frame = -1.0;
    dr.terminateSlaves(false, &merged, &frame);
    EXPECT_EQ(merged, double(W * H));
    EXPECT_EQ(frame, double(W * H) + 1.0);
    // A new job counts from nothing.
    dr.start(job({}));
    dr.terminateSlaves(false, &merged, &frame);
    EXPECT_EQ(merged, 0.0);
}

TEST_F(Master, StatisticsOfADumpAreCheckedBeforeTheyCutThePassBudget) {
    DistributedRender& dr = core->distributedRender;
    dr.start(job({}));
    core->stats.setStage(6);
    struct Case {
        const char* text;
        bool counted; // added to the statistics
        bool budget;  // lowers the pass budget
    };
    for (const Case& c : {Case{"10 2 3072 1 ", true, true}, Case{"0 0 0 1000000000 ", true, false},
                          Case{"1 2 3 ", false, false}, Case{"-5 0 0 1 ", false, false},
                          Case{"1 1 6144 2 junk", false, false}, Case{"0 0 0 0 ", true, false},
                          Case{"99999999999999999999 0 0 1 ", false, false}}) {
        const std::int64_t items = core->scheduler.itemCount();
        const std::uint64_t rays = core->stats.counter(STATS_TOTAL_RAYS);
        EXPECT_TRUE(dr.acceptDump(nullptr, dumpBytes(c.text))) << c.text; // the image still merges
        EXPECT_EQ(core->stats.counter(STATS_TOTAL_RAYS), rays + (c.counted && c.text[0] == '1' ? 10 : 0)) << c.text;
        EXPECT_EQ(core->scheduler.itemCount(), items - (c.budget ? W * H : 0)) << c.text;
    }
    EXPECT_TRUE(warned("ignored implausible pass count"));
    EXPECT_TRUE(warned("ignored malformed statistics"));
    // A dump received while not rendering merges without touching the budget.
    core->stats.setStage(0);
    const std::int64_t items = core->scheduler.itemCount();
    EXPECT_TRUE(dr.acceptDump(nullptr, dumpBytes("0 0 3072 1 ")));
    EXPECT_EQ(core->scheduler.itemCount(), items);
}

TEST_F(Master, DamagedDumpsAreRefusedAndChangeNothing) {
    DistributedRender& dr = core->distributedRender;
    dr.start(job({}));
    core->stats.setStage(6);
    std::vector<unsigned char> garbage(500);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(i * 31);
    std::vector<unsigned char> truncated = dumpBytes("0 0 0 0 ");
    truncated.resize(truncated.size() / 2);
    for (auto bytes : {garbage, truncated, dumpBytes("0 0 0 0 ", -1.0f),
                       dumpBytes("0 0 0 0 ", std::numeric_limits<float>::quiet_NaN()), std::vector<unsigned char>()}) {
        EXPECT_FALSE(dr.acceptDump(nullptr, std::move(bytes)));
        EXPECT_EQ(weightSum(), 0.0);
    }
    EXPECT_EQ(core->stats.counter(STATS_SAMPLES), 0u);
    EXPECT_TRUE(warned("refused dump"));
}

// A node that follows a script: the handshake and job, then the given bytes. It listens on
// an ephemeral loopback port that the master is pointed at.
class ScriptedNode {
public:
    explicit ScriptedNode(DistributedRender& dr) : listener_(Dr::Listener::listen("127.0.0.1", 0)) {
        dr.setRemotePort(listener_->port());
    }
    std::unique_ptr<Dr::Connection> acceptJob(const fs::path& scene) {
        auto c = listener_->accept(5000, "scripted-node");
        if (!c) return nullptr;
        c->writeWord(DrSignal::ACKNOWLEDGE, 1000);
        EXPECT_EQ(c->readWord(5000), DrSignal::MASTER_HELLO);
        std::string text;
        EXPECT_TRUE(Dr::receiveText(*c, text, 64, 1000, 1000));
        EXPECT_EQ(text, "2015 1");
        EXPECT_TRUE(Dr::receiveFile(*c, scene.string(), 5000, 1 << 20));
        return c;
    }

private:
    std::unique_ptr<Dr::Listener> listener_;
};

// Writes DUMP, the count and the bytes (the count given, or the bytes' own).
void sendDump(Dr::Connection& link, const std::vector<unsigned char>& bytes, std::int64_t count = -1) {
    link.writeWord(DrSignal::DUMP, 1000);
    link.writeWord(static_cast<std::uint32_t>(count < 0 ? std::int64_t(bytes.size()) : count), 1000);
    if (!bytes.empty()) link.write(bytes.data(), bytes.size(), 5000);
}

// Both ways of ending send END; only the waiting one takes the dump that answers it.
TEST_F(Master, EndingWithoutAWaitSendsEndButTakesNoFinalDump) {
    DistributedRender& dr = core->distributedRender;
    ScriptedNode node(dr);
    core->stats.setStage(6);
    const std::vector<unsigned char> dump = dumpBytes("0 0 0 0 ");
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "terminateSlaves(true)" : "terminateSlaves(false)");
        const int all[4] = {0, 0, W, H};
        fb->clearRegion(all, false);
        dr.start(job({"127.0.0.1"}));
        auto link = node.acceptJob(root / "got.max");
        ASSERT_TRUE(link);
        std::atomic<bool> gotEnd{false};
        std::thread nodeSide([&] {
            if (link->readWord(10000) != DrSignal::END) return;
            gotEnd.store(true);
            sendDump(*link, dump);
            link.reset(); // the waiting master ends when the link closes
        });
        dr.terminateSlaves(wait);
        nodeSide.join();
        EXPECT_TRUE(gotEnd.load());
        EXPECT_EQ(weightSum(), wait ? double(W * H) : 0.0);
        EXPECT_EQ(dr.slaveCount(), 0);
    }
}

TEST_F(Master, BadDeclaredSizesEndTheConnectionAndGarbageIsDropped) {
    DistributedRender& dr = core->distributedRender;
    ScriptedNode node(dr);
    struct Case {
        std::int32_t count;
        const char* warning;
    };
    for (const Case& c : {Case{-5, "negative byte count -5"}, Case{2147483647, "byte count 2147483647 exceeds"}}) {
        dr.start(job({"127.0.0.1"}));
        auto link = node.acceptJob(root / "got.max");
        ASSERT_TRUE(link);
        link->writeWord(DrSignal::DUMP, 1000);
        link->writeWord(static_cast<std::uint32_t>(c.count), 1000);
        EXPECT_TRUE(waitUntil([&] { return !link->isOpen(); }, 20000)) << c.count;
        EXPECT_TRUE(warned(c.warning)) << c.warning;
        dr.terminateSlaves(false);
    }
    // Garbage after DUMP is dropped; the handler reads on and merges the next good dump.
    dr.start(job({"127.0.0.1"}));
    auto link = node.acceptJob(root / "got.max");
    ASSERT_TRUE(link);
    const std::string junk(300, 'j');
    link->writeWord(DrSignal::DUMP, 1000);
    link->writeWord(300, 1000);
    link->write(junk.data(), junk.size(), 1000);
    const std::vector<unsigned char> good = dumpBytes("0 0 0 0 ");
    link->writeWord(DrSignal::DUMP, 1000);
    link->writeWord(static_cast<std::uint32_t>(good.size()), 1000);
    link->write(good.data(), good.size(), 5000);
    EXPECT_TRUE(waitUntil([&] { return weightSum() == double(W * H); }, 20000));
    bool active = false;
    int last = -1;
    String address;
    dr.slaveInfo(0, active, last, address);
    EXPECT_TRUE(active);
    EXPECT_GE(last, 0);
    EXPECT_EQ(address.toNarrow(), "127.0.0.1");
    // END, then the handler waits for final dumps until the node closes.
    dr.terminateSlaves(false);
    EXPECT_EQ(link->readWord(2000), DrSignal::END);
}

// The position of the 4-byte size of the header attribute name in an EXR file.
std::size_t attributeSizeAt(const std::vector<unsigned char>& bytes, const std::string& name, const std::string& type) {
    const std::string key = name + std::string(1, '\0') + type + std::string(1, '\0');
    const auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    return it == bytes.end() ? 0 : std::size_t(it - bytes.begin()) + key.size();
}

// Whatever a node sends in place of a dump is refused or dropped with a warning; where the
// link stays in step the next good dump still merges, and the master keeps its own samples.
TEST_F(Master, WhatANodeSendsWhileTheMasterRendersIsRefusedOrDroppedWithAWarning) {
    DistributedRender& dr = core->distributedRender;
    ScriptedNode node(dr);
    core->stats.setStage(6);
    const std::vector<unsigned char> good = dumpBytes("0 0 0 0 ");
    std::vector<unsigned char> hostile = dumpBytes("0 0 0 0 ", 1.0f, W, H, "file\tx.png\tfile \"/n/x.png\" cannot be opened\n");
    encodeWord(0x7FFFFFF0u, &hostile[attributeSizeAt(hostile, "NuvelaGaps", "string")]);
    std::vector<unsigned char> garbage(500);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(i * 31 + 7);
    struct Case {
        const char* name;
        std::function<void(Dr::Connection&)> send;
        const char* warning;
        bool inStep; // the link stays and the next dump merges
    };
    const Case cases[] = {
        {"words that are no DUMP", [](Dr::Connection& l) { l.write("garbage garbage garbage garbage garbage ", 40, 1000); },
         "that is no dump (word 0x62726167)", true},
        {"a dump that is no EXR", [&](Dr::Connection& l) { sendDump(l, garbage); }, "refused dump from 127.0.0.1: ", true},
        {"a dump of another job's image size", [&](Dr::Connection& l) { sendDump(l, dumpBytes("0 0 0 0 ", 1.0f, W / 2, H)); },
         "refused dump from 127.0.0.1: ", true},
        {"a node that dies in the middle of a dump",
         [&](Dr::Connection& l) {
             sendDump(l, std::vector<unsigned char>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
                      std::int64_t(good.size()));
             l.interrupt();
         },
         "bytes arrived before the connection closed", false},
        {"an oversized dump", [](Dr::Connection& l) { sendDump(l, {}, 0x7FFFFFFF); }, "exceeds the limit of", false},
        {"a dump whose header declares 2 GB", [&](Dr::Connection& l) { sendDump(l, hostile); },
         "refused dump from 127.0.0.1: EXR dump attribute \"NuvelaGaps\" declares 2147483632 bytes", true},
        // Finite but more than any render gathers: summed in single precision it made every
        // pixel NaN.
        {"a dump of huge weights", [&](Dr::Connection& l) { sendDump(l, dumpBytes("0 0 0 0 ", 3e38f)); },
         "refused dump from 127.0.0.1: EXR dump has a weight of 3e+38 in NUVELA_FB_WEIGHTS at pixel (0, 47)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(warningLock);
            warnings.clear();
        }
        const int all[4] = {0, 0, W, H};
        fb->clearRegion(all, false);
        fb->addSample(Vector2(0.5f, 0.5f), Rgb(0.5f, 0.5f, 0.5f), 1.0f, nullptr); // the master's own
        dr.start(job({"127.0.0.1"}));
        auto link = node.acceptJob(root / "got.max");
        ASSERT_TRUE(link);
        c.send(*link);
        EXPECT_TRUE(waitUntil([&] { return warned(c.warning); }, 20000));
        EXPECT_EQ(weightSum(), 1.0);
        EXPECT_TRUE(imageIsFinite());
        if (c.inStep) {
            sendDump(*link, good);
            EXPECT_TRUE(waitUntil([&] { return weightSum() == double(W * H) + 1.0; }, 20000));
            EXPECT_TRUE(imageIsFinite());
            link.reset(); // as a node does once its renderer has ended
        } else {
            EXPECT_TRUE(waitUntil([&] { return !link->isOpen(); }, 20000)); // the master let it go
        }
        double merged = -1.0, frame = -1.0;
        dr.terminateSlaves(true, &merged, &frame);
        EXPECT_EQ(merged, c.inStep ? double(W * H) : 0.0);
        EXPECT_EQ(frame, merged + 1.0);
    }
}

TEST_F(Master, StrayBytesBeforeADumpAreCountedOnce) {
    DistributedRender& dr = core->distributedRender;
    ScriptedNode node(dr);
    core->stats.setStage(6);
    dr.start(job({"127.0.0.1"}));
    auto link = node.acceptJob(root / "got.max");
    ASSERT_TRUE(link);
    const std::string junk(4000, 'j');
    link->write(junk.data(), junk.size(), 1000);
    sendDump(*link, dumpBytes("0 0 0 0 "));
    EXPECT_TRUE(waitUntil([&] { return weightSum() == double(W * H); }, 20000));
    EXPECT_TRUE(warned("dropped 4000 bytes from 127.0.0.1 before this dump"));
    std::lock_guard<std::mutex> guard(warningLock);
    int lines = 0;
    for (const auto& w : warnings) lines += w.find("that is no dump") != std::string::npos;
    EXPECT_EQ(lines, 1); // one line for the run, not one per word
}

// The crash of a dump that came before the master's frame buffer had its layout.
TEST_F(Master, ADumpBeforeTheFrameBufferIsSetUpIsDroppedAndTheLinkStaysInStep) {
    DistributedRender& dr = core->distributedRender;
    ScriptedNode node(dr);
    FrameBuffer* fresh = static_cast<FrameBuffer*>(core->createFrameBuffer());
    DrJob j = job({"127.0.0.1"});
    j.frameBuffer = fresh;
    dr.start(j);
    auto link = node.acceptJob(root / "got.max");
    ASSERT_TRUE(link);
    const std::vector<unsigned char> good = dumpBytes("0 0 0 0 ");
    sendDump(*link, good);
    EXPECT_TRUE(waitUntil([&] { return warned("it arrived before the frame buffer was set up"); }, 20000));
    fresh->setup(settings, nullptr);
    sendDump(*link, good);
    EXPECT_TRUE(waitUntil([&] { return beautyWeight(*fresh) == double(W * H); }, 20000));
    double merged = -1.0, frame = -1.0;
    dr.terminateSlaves(false, &merged, &frame);
    EXPECT_EQ(merged, double(W * H));
    EXPECT_EQ(frame, double(W * H));
    // A job whose render failed before the frame buffer was set up ends with nothing merged.
    FrameBuffer* never = static_cast<FrameBuffer*>(core->createFrameBuffer());
    j.frameBuffer = never;
    j.addresses.resize(0);
    dr.start(j);
    EXPECT_FALSE(dr.acceptDump(nullptr, std::vector<unsigned char>(good)));
    dr.terminateSlaves(true, &merged, &frame);
    EXPECT_EQ(merged, 0.0);
    EXPECT_EQ(frame, 0.0);
    core->destroyFrameBuffer(never);
    core->destroyFrameBuffer(fresh);
}

// Once the render has ended, a node that stalls inside a dump is given up after dr.finalWait
// without a byte, and one that ignores END and keeps sending after ten times that, each with a
// warning that names the setting.
TEST_F(Master, TheWaitForANodeAfterTheRenderEndsIsBoundedByTheFinalWait) {
    DistributedRender& dr = core->distributedRender;
    ScriptedNode node(dr);
    core->stats.setStage(6);
    const std::vector<unsigned char> good = dumpBytes("0 0 0 0 ");
    struct Case {
        const char* name;
        bool keepsSending; // else it announces a dump and stalls in it
    };
    for (const Case& c : {Case{"stalls in a dump", false}, Case{"ignores END", true}}) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> guard(warningLock);
            warnings.clear();
        }
        DrJob j = job({"127.0.0.1"});
        j.finalWaitMs = 500;
        dr.start(j);
        auto link = node.acceptJob(root / "got.max");
        ASSERT_TRUE(link);
        std::atomic<bool> stop{false};
        std::thread sender;
        if (c.keepsSending) {
            sender = std::thread([&] {
                while (!stop.load() && link->isOpen()) {
                    sendDump(*link, good);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        } else {
            sendDump(*link, std::vector<unsigned char>(good.begin(), good.begin() + 10), std::int64_t(good.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto begin = std::chrono::steady_clock::now();
        dr.terminateSlaves(true);
        const auto took = std::chrono::steady_clock::now() - begin;
        stop.store(true);
        if (sender.joinable()) sender.join();
        EXPECT_LT(took, std::chrono::seconds(c.keepsSending ? 20 : 4)); // 60 s or never without the bound
        if (c.keepsSending) {
            // Given up between dumps or inside one, whichever the end of the wait meets.
            EXPECT_TRUE(warned("127.0.0.1") && warned("when 10 x dr.finalWait (5 s after the render ended) ran out"));
        } else {
            EXPECT_TRUE(warned("dropped dump from 127.0.0.1: 10 of " + std::to_string(good.size()) +
                               " bytes arrived, then none for dr.finalWait (0.5 s) after the render ended"));
        }
    }
}

// Nodes that misbehave before they take the job, on one port of several loopback addresses:
// none listens on .9, .10 accepts and closes, .11 accepts and never answers, .12 answers late
// and sends a result. The job names each it did not reach, with why, and not the late one.
TEST_F(Master, ADumpOfANodeThatLackedWhatTheMasterRenderedIsLeftOut) {
    DistributedRender& dr = core->distributedRender;
    core->stats.setStage(6);
    dr.start(job({}));
    dr.setSceneGaps(String("file \"/m/sky.exr\" cannot be opened\nNode \"Tree\" is skipped: no mesh\n"));
    struct Case {
        const char* gaps;
        bool merged;
    };
    const Case cases[] = {
        {"", true},
        {"file \"/m/sky.exr\" cannot be opened\n", true}, // the master lacked it too
        {"Node \"Tree\" is skipped: no mesh\nfile \"/m/sky.exr\" cannot be opened", true},
        {"file \"/m/sky.exr\" cannot be opened\nfile \"/m/wood.png\" cannot be opened\n", false},
        {"Node \"Tre\" is skipped: no mesh\n", false},
        {"file \"/m/sky.exr\" cannot be opened\nNode \"Tree\"", false},
    };
    double expected = 0.0;
    for (const Case& c : cases) {
        EXPECT_EQ(dr.acceptDump(nullptr, dumpBytes("0 0 0 0 ", 1.0f, W, H, c.gaps)), c.merged) << c.gaps;
        if (c.merged) expected += double(W * H);
        EXPECT_EQ(weightSum(), expected) << c.gaps;
    }
    EXPECT_TRUE(warned("lacked what the master rendered (file \"/m/wood.png\" cannot be opened); its samples are left out"));
    EXPECT_TRUE(warned("lacked what the master rendered (Node \"Tre\" is skipped: no mesh)"));
}

// Items are compared by what they are about, not by their words: a file by the name the scene
// stores (each side resolves it in its own folders), a skip by what was skipped. A node of the
// previous version sends the words alone, which are compared with the master's words.
TEST_F(Master, GapsAreComparedByWhatTheyAreAbout) {
    DistributedRender& dr = core->distributedRender;
    core->stats.setStage(6);
    dr.start(job({}));
    dr.setSceneGaps(String("file\tmaps/sky.exr\tfile \"/m/maps/sky.exr\" cannot be opened\n"
                           "skip\tNode \"Tree\"\tNode \"Tree\" is skipped: no mesh\n"));
    const struct {
        const char* gaps;
        const char* beyond; // null: merged
    } cases[] = {
        {"file\tmaps/sky.exr\tfile \"/n/drData/maps/sky.exr\" cannot be opened\n", nullptr},
        {"skip\tNode \"Tree\"\tNode \"Tree\" is skipped: its proxy \"/n/tree.nmesh\" cannot be opened\n", nullptr},
        {"file \"/m/maps/sky.exr\" cannot be opened\nNode \"Tree\" is skipped: no mesh\n", nullptr},
        {"file\tmaps/wood.png\tfile \"/n/drData/maps/wood.png\" cannot be opened\n",
         "(file \"/n/drData/maps/wood.png\" cannot be opened)"},
        {"file\t/m/maps/sky.exr\tfile \"/m/maps/sky.exr\" cannot be opened\n", "(file \"/m/maps/sky.exr\" cannot be opened)"},
        {"skip\tLight \"Tree\"\tLight \"Tree\" is skipped: no mesh\n", "(Light \"Tree\" is skipped: no mesh)"},
        {"file \"/n/drData/maps/sky.exr\" cannot be opened\n", "(file \"/n/drData/maps/sky.exr\" cannot be opened)"},
    };
    double expected = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gaps);
        EXPECT_EQ(dr.acceptDump(nullptr, dumpBytes("0 0 0 0 ", 1.0f, W, H, c.gaps)), c.beyond == nullptr);
        if (!c.beyond) expected += double(W * H);
        EXPECT_EQ(weightSum(), expected);
        if (c.beyond) EXPECT_TRUE(warned(std::string("lacked what the master rendered ") + c.beyond + "; its samples are left out"));
    }
}

// A node's dump whose header declares more than it holds is refused before any of it is read
// or allocated, naming the attribute; the merges of other dumps go on meanwhile.
TEST_F(Master, DumpHeadersThatDeclareTooMuchAreRefusedBeforeTheyAreRead) {
    DistributedRender& dr = core->distributedRender;
    core->stats.setStage(6);
    dr.start(job({}));
    const std::vector<unsigned char> good = dumpBytes("0 0 0 0 ", 1.0f, W, H, "file\tx.png\tfile \"/n/x.png\" cannot be opened\n");
    const struct {
        const char* name;
        const char* type;
        std::uint32_t declared;
        std::string warning;
    } cases[] = {
        {"NuvelaGaps", "string", 0x7FFFFFF0u, "attribute \"NuvelaGaps\" declares 2147483632 bytes"},
        {"NuvelaGaps", "string", 0xFFFFFFFFu, "attribute \"NuvelaGaps\" declares -1 bytes"},
        {"NuvelaStats", "string", 0x7FFFFFF0u, "attribute \"NuvelaStats\" declares 2147483632 bytes"},
        {"channels", "chlist", 0x40000000u, "attribute \"channels\" declares 1073741824 bytes"},
        {"NuvelaGaps", "string", std::uint32_t(good.size()), "attribute \"NuvelaGaps\" declares " + std::to_string(good.size())},
    };
    dr.setSceneGaps(String("file\tx.png\tfile \"/m/x.png\" cannot be opened\n"));
    double expected = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        std::vector<unsigned char> bad = good;
        const std::size_t at = attributeSizeAt(bad, c.name, c.type);
        ASSERT_GT(at, 0u);
        encodeWord(c.declared, &bad[at]);
        // A good node merges while the hostile one's dump is refused.
        std::future<bool> other = std::async(std::launch::async, [&] { return dr.acceptDump(nullptr, std::vector<unsigned char>(good)); });
        EXPECT_FALSE(dr.acceptDump(nullptr, std::move(bad)));
        EXPECT_TRUE(other.get());
        expected += double(W * H);
        EXPECT_EQ(weightSum(), expected);
        EXPECT_TRUE(warned("refused dump: EXR dump " + c.warning)) << c.warning;
    }
    // Names without their end, a dump cut inside its header, not an EXR image at all.
    const std::vector<unsigned char> cut(good.begin(), good.begin() + 40);
    std::vector<unsigned char> unending(good.begin(), good.begin() + 8);
    unending.insert(unending.end(), 300, 'n');
    for (const auto& bytes : {cut, unending, std::vector<unsigned char>(good.begin() + 4, good.end())})
        EXPECT_FALSE(dr.acceptDump(nullptr, std::vector<unsigned char>(bytes)));
    EXPECT_TRUE(warned("refused dump: EXR dump has a damaged header"));
    EXPECT_TRUE(warned("refused dump: EXR dump is not an EXR image"));
    EXPECT_EQ(weightSum(), expected);
}

TEST_F(Master, TheJobNamesEachNodeItDidNotReach) {
    DistributedRender& dr = core->distributedRender;
    core->stats.setStage(6);
    auto closes = Dr::Listener::listen("127.0.0.10", 0);
    ASSERT_TRUE(closes);
    const int port = closes->port();
    auto silent = Dr::Listener::listen("127.0.0.11", port);
    auto late = Dr::Listener::listen("127.0.0.12", port);
    ASSERT_TRUE(silent && late);
    dr.setRemotePort(port);
    const std::vector<unsigned char> dump = dumpBytes("0 0 0 0 ");
    std::atomic<bool> sent{false};
    std::thread closing([&] { closes->accept(10000, "closes"); }); // and drops it at once
    std::unique_ptr<Dr::Connection> silentLink;
    std::thread silence([&] { silentLink = silent->accept(10000, "silent"); });
    std::thread answering([&] {
        auto c = late->accept(10000, "late");
        if (!c) return;
        EXPECT_EQ(c->readWord(5000), DrSignal::MASTER_HELLO);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        c->writeWord(DrSignal::ACKNOWLEDGE, 1000);
        std::string text;
        EXPECT_TRUE(Dr::receiveText(*c, text, 64, 5000, 5000));
        EXPECT_TRUE(Dr::receiveFile(*c, (root / "got.max").string(), 5000, 1 << 20));
        sendDump(*c, dump);
        sent.store(true);
        EXPECT_EQ(c->readWord(20000), DrSignal::END);
    });
    dr.start(job({"127.0.0.9", "127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.10"}));
    EXPECT_TRUE(waitUntil([&] { return sent.load() && weightSum() == double(W * H); }, 20000));
    double merged = -1.0;
    dr.terminateSlaves(true, &merged);
    closing.join();
    silence.join();
    answering.join();
    EXPECT_EQ(merged, double(W * H));
    Stack<std::pair<String, String>> unserved;
    dr.unservedSlaves(unserved);
    std::vector<std::string> said;
    for (const auto& [address, why] : unserved) said.push_back(address.toNarrow() + " " + why.toNarrow());
    EXPECT_EQ(said, (std::vector<std::string> {
                        "127.0.0.9 did not answer: no connection could be made to it (no node server runs there, or "
                        "the address cannot be reached)",
                        "127.0.0.10 did not answer: it closed the connection without accepting the job",
                        "127.0.0.11 did not answer before the render ended (a node busy with another master answers "
                        "once that job ends)"}));
    // The next job starts with a clean list; one without nodes reaches every node it has.
    dr.start(job({}));
    dr.terminateSlaves(true);
    dr.unservedSlaves(unserved);
    EXPECT_EQ(unserved.size(), 0);
}

} // namespace
} // namespace Nuvela::Testing
