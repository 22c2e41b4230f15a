// The node server: its configuration, version choice and command line, the accept loop and
// the failure paths of a job, and its stop.
#include <signal.h>
#include <sys/wait.h>

#include <future>
#include <thread>

#include "NetFixture.h"
#include "base/WinApi.h"
#include "support/PipeWatchdog.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"
#include "win/Registry.h"

namespace Nuvela::Testing {
namespace {

using Dr::Connection;

struct CollectLog : Node::LogTarget {
    std::vector<std::string> lines;
    void log(const std::string& text) override { lines.push_back(text); }
    void messageBox(const std::string& text, const std::string& caption) override {
        lines.push_back("BOX " + caption + " " + text);
    }
};

class Node_ : public NetTest {
protected:
    std::unique_ptr<Node::DrNodeServer> node;

    void TearDown() override {
        node.reset();
        NetTest::TearDown();
    }
    void start(Node::NodeOptions options) {
        node = std::make_unique<Node::DrNodeServer>(nodeLog, options);
        ASSERT_FALSE(node->failed());
    }
    void start() { start(fastOptions()); }
    // A master past the handshake (or, with hello false, one that only read the ACKNOWLEDGE).
    std::unique_ptr<Connection> master(bool hello = true) {
        auto c = Connection::connect("127.0.0.1", DR_REMOTE_PORT, 2000);
        if (!c) return nullptr;
        c->setRole("test-master");
        EXPECT_EQ(c->readWord(5000), DrSignal::ACKNOWLEDGE);
        if (hello) c->writeWord(DrSignal::MASTER_HELLO, 1000);
        return c;
    }
    bool ready(int ms = 5000) {
        return waitUntil([&] { return logged("Ready for new connection"); }, ms);
    }
    bool sendScene(Connection& c, const std::string& content) {
        writeFile(root / "scene.max", content);
        return Dr::sendFile(c, (root / "scene.max").string(), 2000);
    }
};

// ---------------------------------------------------------------- configuration

TEST(NodeConfig, DrConfigCaseTable) {
    struct Case {
        const char* text;
        std::vector<std::pair<int, std::string>> folders; // configured years
        bool error;
    };
    const Case cases[] = {
        {"2012 D:/Max2012/\n2014 E:/Max2014/\n", {{2012, "D:/Max2012/"}, {2014, "E:/Max2014/"}}, false},
        {"2013\n", {}, false},
        {"# comment\n\n \t \n  2012 D:/Max/  \r\n", {{2012, "D:/Max/"}}, false},
        {"2011 A/\n1999 C:/x\n2012 B/\n", {{2011, "A/"}}, true},
        {"", {}, false},
        {"abc\n2012 B/\n", {}, true},
        {"2015 F:/Max 2015/\r\n", {{2015, "F:/Max 2015/"}}, false},
        {"2016 G:/\n", {}, true},
        {"2012 D:/old/\n2012 D:/new/", {{2012, "D:/new/"}}, false},
        {"2013 /opt/max", {{2013, "/opt/max"}}, false},
    };
    const fs::path file = fs::temp_directory_path() / ("nuvela_drconfig_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        writeFile(file, c.text);
        Node::InstallFolders folders;
        CollectLog log;
        EXPECT_TRUE(Node::loadConfig(folders, file.string(), log));
        for (int year = Node::FIRST_YEAR; year <= Node::LAST_YEAR; ++year) {
            std::string expected;
            for (const auto& f : c.folders)
                if (f.first == year) expected = f.second;
            EXPECT_EQ(folders.of(year), expected) << c.text << " year " << year;
        }
        EXPECT_EQ(log.lines.size(), c.error ? 1u : 0u) << c.text;
        if (c.error && !log.lines.empty()) {
            EXPECT_EQ(log.lines[0], "Error in the config file");
        }
    }
    fs::remove(file);
}

TEST(NodeConfig, VersionChoiceTakesTheOldestConfiguredNotOlder) {
    Node::InstallFolders f;
    f.of(2012) = "D:/Max2012/";
    f.of(2014) = "E:/Max2014/";
    EXPECT_EQ(Node::chooseVersion(f, 2012), 2012);
    EXPECT_EQ(Node::chooseVersion(f, 2013), 2014);
    EXPECT_EQ(Node::chooseVersion(f, 2011), 2012);
    EXPECT_EQ(Node::chooseVersion(f, 2015), 0);
    EXPECT_EQ(Node::chooseVersion(f, 2010), 0);
    EXPECT_EQ(Node::chooseVersion(f, 0), 0);
    f.of(2015) = "F:/Max2015/"; // the plug-ins' own version is served
    EXPECT_EQ(Node::chooseVersion(f, 2015), 2015);
    EXPECT_EQ(Node::chooseVersion(f, 2016), 0);
}

TEST(NodeConfig, LogLinesCarryAZeroPaddedLocalTimeStamp) {
    std::tm t{};
    t.tm_year = 115;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    EXPECT_EQ(Node::formatLogLine(t, "DR server started"), "2015/01/31-23:59:59   DR server started\n");
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    EXPECT_EQ(Node::formatLogLine(t, "x"), "2015/03/05-09:07:03   x\n");
    EXPECT_EQ(Node::formatCount(0), "0");
    EXPECT_EQ(Node::formatCount(1234567), "1,234,567");
    EXPECT_EQ(Node::formatCount(1234567890), "1,234 M");
    EXPECT_EQ(Node::escapeForLog(std::string("2015\x01 7\n\x1b\\", 10)), "2015\\x01 7\\x0A\\x1B\\x5C");
}

TEST_F(Node_, DefaultConfigurationComesFromTheRegistry) {
    writeFile(root / "registry",
              "HKLM\\SOFTWARE\\Autodesk\\3dsMax\\17.0\\Installdir=\"/opt/max2015/\"\n"
              "HKLM\\SOFTWARE\\Autodesk\\3dsMaxDesign\\15.0\\MAX-1:40C\\Installdir=\"/opt/design2013/\"\n"
              "HKLM\\SOFTWARE\\Autodesk\\3dsMax\\16.0\\MAX-1:409\\Installdir=\"/opt/english2014/\"\n"
              "HKLM\\SOFTWARE\\Autodesk\\3dsMaxDesign\\16.0\\Installdir=\"/opt/design2014/\"\n");
    CollectLog log;
    Node::InstallFolders folders;
    const fs::path config = data / "DrConfig.txt";
    EXPECT_TRUE(Node::loadConfig(folders, config.string(), log));
    EXPECT_EQ(readFile(config), "2013 /opt/design2013/\r\n2014 /opt/design2014/\r\n2015 /opt/max2015/\r\n");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Cannot read the config file, default one will be created");
    EXPECT_EQ(log.lines[1], "Creating default DrConfig.txt: found 3 3dsmax versions");
    EXPECT_EQ(folders.of(2014), "/opt/design2014/");

    fs::remove(root / "registry");
    fs::remove(config);
    CollectLog none;
    Node::InstallFolders empty;
    EXPECT_TRUE(Node::loadConfig(empty, config.string(), none));
    EXPECT_EQ(readFile(config), "");
    ASSERT_EQ(none.lines.size(), 2u);
    EXPECT_EQ(none.lines[1].rfind("Warning: no 3dsmax versions detected on the machine.", 0), 0u);

    CollectLog fatal;
    const std::string lost = (root / "gone" / "DrConfig.txt").string();
    EXPECT_FALSE(Node::loadConfig(empty, lost, fatal));
    EXPECT_EQ(fatal.lines.back(),
              "BOX Fatal error: Cannot create default config file. Cannot open/read/write file '" + lost + "'");
}

// The node and the core library read the developer-mode switch of one store alike; a value
// that is not a DWORD counts by its first bytes as well (a one-character string U+0001 reads
// as 1).
TEST_F(Node_, ReadsTheDeveloperSwitchAsTheCoreLibraryDoes) {
    configure("");
    const struct {
        const char* store;
        bool on;
    } cases[] = {
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=1\n", true},
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=2\n", false},
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=\"1\"\n", false},
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=\"\x01\"\n", true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        writeFile(root / "registry", c.store);
        Node::NodeOptions o = fastOptions();
        o.developerMode = -1;
        start(o);
        EXPECT_EQ(node->developerMode(), c.on);
        node.reset();
        detail::resetDevelopmentEnviroForTesting();
        EXPECT_EQ(WinApi::isDevelopmentEnviro(), c.on);
    }
    detail::resetDevelopmentEnviroForTesting();
}

// Configuration files that are named pipes without a writer: neither read nor written over,
// and the node does not wait on them.
TEST_F(Node_, ConfigurationPipesAreNeitherReadNorWritten) {
    const fs::path config = data / "DrConfig.txt", options = data / "DrNodeOptions.txt";
    PipeWatchdog::makeFifo(config.string());
    PipeWatchdog::makeFifo(options.string());
    CollectLog log;
    Node::InstallFolders folders;
    EXPECT_FALSE(PipeWatchdog::run({config.string()}, [&] { return Node::loadConfig(folders, config.string(), log); },
                                   "DrConfig.txt"));
    EXPECT_EQ(log.lines.back(), "BOX Fatal error: Cannot create default config file. Cannot open/read/write file '" +
                                    config.string() + "'");
    Node::NodeOptions read;
    EXPECT_TRUE(PipeWatchdog::run({options.string()}, [&] { return Node::loadOptions(read, options.string(), log); },
                                  "DrNodeOptions.txt"));
    EXPECT_TRUE(fs::is_fifo(config));
    EXPECT_TRUE(fs::is_fifo(options));
}

TEST_F(Node_, CommandLineIsExactAndAddsAMissingSeparator) {
    configure("2013 /opt/max\n2014 /opt/max2014/\n");
    start();
    const std::string d = dataText();
    const std::vector<std::string> expected = {"/opt/max/3dsmaxcmd", d + "received_scene.max", "-o:" + d + "dr_out.png",
                                               "-start:25", "-end:25", "-continueOnError", "-gammaCorrection:1", "-rfw:1",
                                               "-sf", "-plugins:/opt/max/plugins", "-jobFolder:" + d};
    EXPECT_EQ(node->commandArguments(2013, 25), expected);
    EXPECT_EQ(node->commandArguments(2014, -3)[0], "/opt/max2014/3dsmaxcmd");
    EXPECT_NE(node->commandLine(2014, -3).find(" -start:-3 -end:-3 "), std::string::npos);
}

TEST_F(Node_, OnlyCompleteDumpFilesAreFound) {
    configure("");
    start();
    writeFile(data / "dump3.exr-tmp", "x");
    writeFile(data / "dump1.EXR", "x");
    fs::create_directories(data / "dump9.exr");
    writeFile(data / "other.exr", "x");
    EXPECT_EQ(node->findNextDump(), "");
    writeFile(data / "dump2.exr", "x");
    EXPECT_EQ(node->findNextDump(), dataText() + "/dump2.exr");
}

// ---------------------------------------------------------------- connections and jobs

TEST_F(Node_, DiscoveryAnswersEachHelloFourTimes) {
    configure("");
    start();
    ASSERT_TRUE(waitUntil([&] { return logged("Starting UDP socket, local hostname: "); }, 20000));
    auto socket = Dr::Datagram::open(std::string(), 0, true);
    ASSERT_TRUE(socket);
    ASSERT_TRUE(socket->sendWord("127.0.0.1", DR_DISCOVERY_PORT, DrSignal::END)); // ignored
    ASSERT_TRUE(socket->sendWord("127.0.0.1", DR_DISCOVERY_PORT, DrSignal::MASTER_HELLO));
    ASSERT_TRUE(socket->sendWord("127.0.0.1", DR_DISCOVERY_PORT, DrSignal::MASTER_HELLO));
    int acks = 0;
    waitUntil([&] {
        std::uint32_t w;
        std::string from;
        int port;
        while (socket->receiveWord(w, from, port)) acks += w == DrSignal::ACKNOWLEDGE;
        return acks >= 8;
    }, 20000);
    // Both pings answered (the node logs after its four replies): every reply is queued by now.
    const auto replies = [&] {
        const std::string h = nodeLog.history(), line = "Replying to discovery ping from ";
        int n = 0;
        for (auto at = h.find(line); at != std::string::npos; at = h.find(line, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return replies() >= 2; }, 20000)) << nodeLog.history();
    std::uint32_t w;
    std::string from;
    int port;
    while (socket->receiveWord(w, from, port)) acks += w == DrSignal::ACKNOWLEDGE;
    EXPECT_EQ(acks, 8) << nodeLog.history();
    EXPECT_EQ(replies(), 2);
}

TEST_F(Node_, BogusMastersAreDroppedAndLogged) {
    configure("");
    start();
    auto silent = master(false); // sends nothing: dropped after the hello time-out
    ASSERT_TRUE(silent);
    EXPECT_TRUE(waitUntil([&] { return logged("Got bogus master connection"); }, 10000));
    EXPECT_TRUE(ready(10000));
    auto wrong = master(false);
    ASSERT_TRUE(wrong);
    wrong->writeWord(DrSignal::RENDERER_HELLO, 1000);
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Got bogus master connection", lineIndex("Ready for new connection") + 1) > 0; }, 10000));
}

TEST_F(Node_, RefusedParametersEndTheJobBeforeTheScene) {
    configure("2012 " + install.string() + "/\n2014 " + install.string() + "/\n");
    start();
    struct Case {
        std::string parameters;
        std::string line;
    };
    const Case cases[] = {{"2016 7", "Unsupported 3dsmax version: 2016"},
                          {"2010 7", "Unsupported 3dsmax version: 2010"},
                          {"2015 7", "Unsupported 3dsmax version: 2015"},
                          {"abc def", "Unsupported 3dsmax version: 0"},
                          {std::string("2016\x01 7\x1b", 8), "Parameters received: 2016\\x01 7\\x1B"}};
    for (const Case& c : cases) {
        auto m = master();
        ASSERT_TRUE(m);
        // The node may refuse and close before the sender looks again: only the write counts.
        ASSERT_EQ(m->write(c.parameters.c_str(), c.parameters.size() + 1, 1000), c.parameters.size() + 1);
        sendScene(*m, "never read"); // may fail: the node closes after refusing
        EXPECT_TRUE(waitUntil([&] { return logged(c.line); }, 20000)) << c.line;
        EXPECT_TRUE(waitUntil([&] { return !m->isOpen(); }, 20000)); // closed after the refusal
    }
    EXPECT_FALSE(logged("Downloading"));
    EXPECT_FALSE(fs::exists(data / "received_scene.max"));
}

TEST_F(Node_, FailedTransfersStartNoCommand) {
    configure("2015 " + install.string() + "/\n");
    Node::NodeOptions o = fastOptions();
    o.maxSceneBytes = 1000;
    start(o);
    installScriptMax("touch '" + (root / "ran").string() + "'");
    writeFile(data / "received_scene.max", "earlier scene");
    struct Case {
        std::int32_t count;
        std::string content;
        const char* line; // expected log line, or null for a silent end
    };
    const Case cases[] = {{5000, "", "Scene refused: byte count 5000 exceeds the limit of 1000"},
                          {-1, "", "Scene refused: negative byte count -1"},
                          {100, "only ten b", nullptr}};
    for (const Case& c : cases) {
        const std::size_t before = logLines().size();
        auto m = master();
        ASSERT_TRUE(m);
        ASSERT_TRUE(Dr::sendText(*m, "2015 1", 1000));
        m->writeWord(static_cast<std::uint32_t>(c.count), 1000);
        if (!c.content.empty()) m->write(c.content.data(), c.content.size(), 1000);
        m.reset(); // the master goes away
        EXPECT_TRUE(waitUntil([&] { return lineIndex("Ready for new connection", int(before)) >= 0; }, 20000));
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << c.line;
        }
    }
    EXPECT_FALSE(logged("Running command"));
    EXPECT_FALSE(fs::exists(root / "ran"));
    EXPECT_EQ(readFile(data / "received_scene.max"), "earlier scene");
}

TEST_F(Node_, ASlowMasterIsDroppedInBoundedTime) {
    configure("2015 " + install.string() + "/\n");
    start();
    auto m = master();
    ASSERT_TRUE(m);
    // Each byte within the per-byte time-out (1 s), the whole text (2.4 s) not within its time.
    std::thread slow([&] {
        for (char c : std::string("2015 1")) {
            if (!m->isOpen()) break;
            m->write(&c, 1, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });
    EXPECT_TRUE(ready(10000));
    EXPECT_FALSE(logged("Parameters received"));
    slow.join();
}

TEST_F(Node_, ACommandThatEndsBeforeJoiningAbortsTheJob) {
    for (const bool present : {true, false}) {
        nodeLog.flush();
        configure("2015 " + install.string() + "/\n");
        if (present)
            installScriptMax("echo no renderer here");
        else
            fs::remove(install / "3dsmaxcmd");
        start();
        auto m = master();
        ASSERT_TRUE(m);
        ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
        ASSERT_TRUE(sendScene(*m, "scene"));
        EXPECT_TRUE(waitUntil([&] { return lineIndex("Ready for new connection", lineIndex("Running command:")) > 0; }, 20000));
        const int aborted = lineIndex("Got no response from 3dsmax, aborting");
        EXPECT_GT(aborted, lineIndex("Running command:")) << present;
        if (aborted >= 0) {
            EXPECT_EQ(logLines()[std::size_t(aborted)], "Got no response from 3dsmax, aborting");
        }
        EXPECT_GT(lineIndex("Closed loopback connection", aborted), aborted);
        EXPECT_FALSE(logged("3dsmax is online"));
        EXPECT_TRUE(waitUntil([&] { return !m->isOpen(); }, 20000));
        node.reset();
        nodeLog.flush();
    }
}

TEST_F(Node_, FoldersThatWouldChangeTheShellLineAreRefused) {
    const fs::path marker = root / "pwned";
    for (const std::string& folder : {"/tmp/x$(touch " + marker.string() + ")/", "/tmp/a\"; touch " + marker.string() + "; \"/",
                                      "/tmp/`touch " + marker.string() + "`/", std::string("/tmp/back\\slash/")}) {
        configure("2015 " + folder + "\n");
        start();
        auto m = master();
        ASSERT_TRUE(m);
        const int before = static_cast<int>(logLines().size());
        ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
        sendScene(*m, "scene"); // the node may refuse and close as soon as it has the scene
        EXPECT_TRUE(waitUntil([&] { return lineIndex("Refusing to run 3dsmax: the folder ", before) >= 0; }, 20000))
            << folder;
        EXPECT_TRUE(waitUntil([&] { return lineIndex("Ready for new connection", before) >= 0; }, 20000));
        EXPECT_FALSE(logged("Running command"));
        node.reset();
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Node_, ABogusLoopbackConnectionIsDroppedWhileWaitingForTheRenderer) {
    configure("2015 " + install.string() + "/\n");
    const fs::path release = root / "release";
    installScriptMax("while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done");
    start();
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    ASSERT_TRUE(waitUntil([&] { return logged("Running command:"); }, 20000));
    auto bogus = Connection::connect("127.0.0.1", DR_LOOPBACK_PORT, 2000);
    ASSERT_TRUE(bogus);
    EXPECT_EQ(bogus->readWord(3000), DrSignal::ACKNOWLEDGE);
    bogus->writeWord(DrSignal::MASTER_HELLO, 1000);
    EXPECT_TRUE(waitUntil([&] { return logged("WARNING: Got bogus loopback connection"); }, 20000));
    writeFile(release, "");
    EXPECT_TRUE(waitUntil([&] { return logged("Got no response from 3dsmax, aborting"); }, 20000));
    EXPECT_TRUE(ready(20000));
}

TEST_F(Node_, AnUndeletableDumpIsGivenUpAfterABoundedWait) {
    configure("2015 " + install.string() + "/\n");
    installScriptMax("exit 0");
    Node::NodeOptions o = fastOptions();
    o.removeFile = [](const char*) { return 0; }; // the deletion never completes
    start(o);
    writeFile(data / "dump5.exr", "x");
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Ready for new connection", lineIndex("Running command:")) > 0; }, 20000));
    EXPECT_TRUE(logged("Gave up waiting for file deletion: " + dataText() + "/dump5.exr"));
}

TEST_F(Node_, ASecondMasterIsAdmittedWhenTheFirstHasGone) {
    configure("2015 " + install.string() + "/\n");
    Node::NodeOptions o = fastOptions();
    o.parametersReadMs = 3000;
    start(o);
    auto first = master();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitUntil([&] { return logged("Accepted remote connection"); }, 20000));
    auto second = Connection::connect("127.0.0.1", DR_REMOTE_PORT, 2000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->readWord(500), DrSignal::NONE); // waits while the first is served
    first.reset();
    EXPECT_EQ(second->readWord(3000), DrSignal::ACKNOWLEDGE);
}

TEST_F(Node_, AnAllowListRefusesOtherMasters) {
    configure("");
    writeFile(data / "DrNodeOptions.txt", "# only this one\nallowMaster=10.1.2.3\nmaxJobMinutes=5\n");
    start();
    EXPECT_EQ(node->options().allowedMasters.size(), 1u);
    EXPECT_EQ(node->options().maxJobSeconds, 300);
    auto c = Connection::connect("127.0.0.1", DR_REMOTE_PORT, 2000);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->readWord(2000), DrSignal::NONE);
    EXPECT_TRUE(waitUntil([&] { return logged("Refused master connection from 127.0.0.1: not an allowed master"); }, 20000));
}

TEST_F(Node_, QuitsWhenIdleWithinOneAcceptWaitAndLeavesNoListener) {
    configure("");
    Node::NodeOptions o;
    o.dataFolder = dataText();
    o.developerMode = 0;
    start(o);
    EXPECT_FALSE(Dr::Listener::listen("0.0.0.0", DR_REMOTE_PORT));
    EXPECT_FALSE(Dr::Listener::listen("127.0.0.1", DR_LOOPBACK_PORT));
    auto stopped = std::async(std::launch::async, [&] { node.reset(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(Dr::Listener::listen("0.0.0.0", DR_REMOTE_PORT));
    EXPECT_TRUE(Dr::Listener::listen("127.0.0.1", DR_LOOPBACK_PORT));
}

} // namespace
} // namespace Nuvela::Testing

namespace Nuvela::Testing {
namespace {

TEST_F(Node_, AJobOverItsTimeIsStoppedWithItsCommand) {
    configure("2015 " + install.string() + "/\n");
    installScriptMax("sleep 30; touch '" + (root / "finished").string() + "'");
    Node::NodeOptions o = fastOptions();
    o.maxJobSeconds = 1;
    start(o);
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Ready for new connection", lineIndex("Running command:")) > 0; }, 20000));
    EXPECT_TRUE(logged("Stopping 3dsmax: job time limit of 1 s reached"));
    EXPECT_FALSE(fs::exists(root / "finished"));
}

} // namespace
} // namespace Nuvela::Testing

// ---------------------------------------------------------------- hostile masters and renderers

namespace Nuvela::Testing {
namespace {

// The process has exited (a zombie counts: only its parent's reaping is left).
bool processGone(pid_t pid) {
    if (pid <= 0) return true;
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t readPid(const fs::path& file) { return static_cast<pid_t>(std::atoi(readFile(file).c_str())); }

// A renderer that ignores SIGTERM and keeps a child in its group; leader and child write
// their process ids. With join it first joins the node's loopback link (bash's /dev/tcp).
class NodeJob : public Node_ {
protected:
    pid_t leader = 0, child = 0;

    void installStubbornMax(bool join) {
        const std::string joinLine = join ? "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(DR_LOOPBACK_PORT) +
                                                " && printf 'HRVN' >&3\n"
                                          : std::string();
        installScriptMax(joinLine + "trap '' TERM\necho $$ > '" + (root / "leader").string() + "'\nsleep 1000 &\necho $! > '" +
                             (root / "child").string() + "'\nwait\nwait\n",
                         join ? "/bin/bash" : "/bin/sh");
    }
    Node::NodeOptions jobOptions() {
        Node::NodeOptions o = fastOptions();
        o.killGraceMs = 200;
        o.rendererExitMs = 500;
        return o;
    }
    std::unique_ptr<Connection> startJob() {
        auto m = master();
        if (!m) return nullptr;
        EXPECT_TRUE(Dr::sendText(*m, "2015 3", 1000));
        EXPECT_TRUE(sendScene(*m, "scene"));
        EXPECT_TRUE(waitUntil([&] { return fs::exists(root / "child") && !readFile(root / "child").empty(); }, 20000))
            << nodeLog.history();
        leader = readPid(root / "leader");
        child = readPid(root / "child");
        return m;
    }
    bool groupGone(int ms) { return waitUntil([&] { return processGone(leader) && processGone(child); }, ms); }
    void TearDown() override {
        // A failed test must not leave its renderer behind, nor hang in the node's stop.
        for (pid_t p : {leader, child})
            if (p > 0 && !processGone(p)) ::kill(p, SIGKILL);
        Node_::TearDown();
    }
};

// A renderer that joins the node once release exists and exits when the node closes its link.
std::string joiningMax(const fs::path& root, const fs::path& release) {
    return "echo $$ > '" + (root / "leader").string() + "'\nwhile [ ! -e '" + release.string() +
           "' ]; do sleep 0.05; done\nexec 3<>/dev/tcp/127.0.0.1/" + std::to_string(DR_LOOPBACK_PORT) +
           " && printf 'HRVN' >&3 && cat <&3 >/dev/null\n";
}

TEST_F(NodeJob, AMasterThatGoesAwayLeavesTheRendererToEndThenTheNextMasterIsServed) {
    configure("2015 " + install.string() + "/\n");
    const fs::path release = root / "release";
    installScriptMax(joiningMax(root, release), "/bin/bash");
    start(jobOptions());
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    ASSERT_TRUE(waitUntil([&] { return !readFile(root / "leader").empty(); }, 20000)) << nodeLog.history();
    leader = readPid(root / "leader");
    m.reset();
    // The node goes on waiting for the renderer, which is not stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(processGone(leader));
    EXPECT_FALSE(logged("Ready for new connection"));
    writeFile(release, "");
    EXPECT_TRUE(waitUntil([&] { return logged("Ready for new connection"); }, 20000)) << nodeLog.history();
    const int online = lineIndex("3dsmax is online after ");
    EXPECT_GT(lineIndex("Closed loopback connection", online), online);
    EXPECT_FALSE(logged("Stopping 3dsmax")) << nodeLog.history(); // it ended by itself
    EXPECT_TRUE(groupGone(10000));
    auto next = master();
    ASSERT_TRUE(next);
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Accepted remote connection", lineIndex("Ready for new connection")) > 0; }, 10000));
}

TEST_F(NodeJob, ARendererThatIgnoresEndIsStopped) {
    configure("2015 " + install.string() + "/\n");
    installStubbornMax(true);
    start(jobOptions());
    auto m = startJob();
    ASSERT_TRUE(m);
    ASSERT_TRUE(waitUntil([&] { return logged("3dsmax is online after "); }, 10000)) << nodeLog.history();
    ASSERT_TRUE(m->writeWord(DrSignal::END, 1000));
    EXPECT_TRUE(waitUntil([&] { return logged("Ready for new connection"); }, 20000));
    EXPECT_TRUE(logged("Got END signal from remote side, forwarding to 3dsmax"));
    EXPECT_TRUE(logged("Stopping 3dsmax: 3dsmax did not end within 500 ms of END"));
    EXPECT_TRUE(groupGone(10000));
}

TEST_F(NodeJob, StoppingTheNodeWaitsForTheJobInProgress) {
    configure("2015 " + install.string() + "/\n");
    const fs::path release = root / "release";
    installScriptMax(joiningMax(root, release), "/bin/bash");
    start(jobOptions());
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    ASSERT_TRUE(waitUntil([&] { return !readFile(root / "leader").empty(); }, 20000)) << nodeLog.history();
    leader = readPid(root / "leader");
    auto stopped = std::async(std::launch::async, [&] { node.reset(); });
    // Many accept waits later the stop still waits for the job, whose renderer runs on.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(2000)), std::future_status::timeout);
    EXPECT_FALSE(processGone(leader));
    EXPECT_TRUE(m->isOpen());
    writeFile(release, "");
    ASSERT_TRUE(waitUntil([&] { return logged("3dsmax is online after "); }, 20000)) << nodeLog.history();
    m.reset(); // the master has its result: the relay ends, and with the link the renderer
    const bool ended = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (!ended) {
        ::kill(leader, SIGKILL); // so that the stop can end
        stopped.wait();
    }
    const int online = lineIndex("3dsmax is online after ");
    EXPECT_GT(lineIndex("Closed loopback connection", online), online);
    EXPECT_GT(lineIndex("Ready for new connection", online), online);
    EXPECT_FALSE(logged("Stopping 3dsmax")) << nodeLog.history();
    EXPECT_TRUE(groupGone(10000));
}

TEST_F(NodeJob, TheRendererDiesWithAKilledNode) {
    const fs::path leaderFile = root / "leader";
    const std::vector<std::string> command = {"/bin/sh", "-c", "echo $$ > '" + leaderFile.string() + "'; exec sleep 1000"};
    const std::string folder = root.string(), log = (root / "log.txt").string();
    const pid_t nodeProcess = ::fork();
    ASSERT_GE(nodeProcess, 0);
    if (nodeProcess == 0) {
        Node::JobProcess job;
        if (!job.start(command, folder, log, nullptr)) ::_exit(1);
        for (;;) ::pause();
    }
    EXPECT_TRUE(waitUntil([&] { return !readFile(leaderFile).empty(); }, 20000));
    leader = readPid(leaderFile);
    ::kill(nodeProcess, SIGKILL);
    int status = 0;
    ::waitpid(nodeProcess, &status, 0);
    EXPECT_TRUE(groupGone(10000));
}

TEST_F(NodeJob, AStartFailureNamesTheProgramAndTheReason) {
    Node::JobProcess job;
    std::string why;
    const std::string missing = (install / "3dsmaxcmd").string();
    EXPECT_FALSE(job.start({missing}, root.string(), (root / "log.txt").string(), &why));
    EXPECT_EQ(why, "cannot run " + missing + ": No such file or directory");
    EXPECT_FALSE(job.start({"/bin/true"}, (root / "nowhere").string(), (root / "log.txt").string(), &why));
    EXPECT_EQ(why.rfind("cannot enter the folder " + (root / "nowhere").string() + ": ", 0), 0u) << why;
    EXPECT_FALSE(job.start({"/bin/true"}, root.string(), (root / "nowhere" / "log.txt").string(), &why));
    EXPECT_EQ(why.rfind("cannot open " + (root / "nowhere" / "log.txt").string() + ": ", 0), 0u) << why;

    configure("2015 " + install.string() + "/\n");
    start();
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    EXPECT_TRUE(waitUntil([&] { return logged("Ready for new connection"); }, 20000));
    EXPECT_TRUE(logged("Cannot start 3dsmax: cannot run " + missing + ": No such file or directory"));
    // The job's files go with it.
    EXPECT_FALSE(fs::exists(data / "received_scene.max"));
}

TEST_F(Node_, IdleConnectionsDoNotHoldUpARealMaster) {
    configure("");
    Node::NodeOptions o = fastOptions();
    o.helloReadMs = 2000; // 40 idle connections one after another: 80 s
    start(o);
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(Connection::connect("127.0.0.1", DR_REMOTE_PORT, 5000));
        ASSERT_TRUE(idle.back());
    }
    auto m = master(); // expects its ACKNOWLEDGE within 5 s
    ASSERT_TRUE(m);
    EXPECT_TRUE(waitUntil([&] { return logged("Accepted remote connection"); }, 10000));
    EXPECT_TRUE(logged("too many connections without hello"));
}

TEST_F(Node_, ATrickledSceneIsRefusedAtItsWholeDeadline) {
    configure("2015 " + install.string() + "/\n");
    installScriptMax("exit 0");
    start(); // 1 s per piece, and the scene at 1 MiB/s at least
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    const int pieces = 10;
    ASSERT_TRUE(m->writeWord(std::uint32_t(pieces * DR_FILE_PIECE), 1000));
    const std::vector<char> piece(DR_FILE_PIECE, 'x');
    for (int i = 0; i < pieces && m->isOpen(); ++i) {
        m->write(piece.data(), piece.size(), 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // each piece well within 1 s
    }
    EXPECT_TRUE(waitUntil([&] { return logged("Ready for new connection"); }, 20000));
    EXPECT_TRUE(logged("Scene refused: the content did not arrive in time (master 127.0.0.1)"));
    EXPECT_FALSE(logged("Downloaded scene"));
}

TEST_F(Node_, TheJobsSceneIsRemovedWithItsOtherFiles) {
    configure("2015 " + install.string() + "/\n");
    // The renderer writes its output image where the command line says, a render element
    // beside it, and leaves an unfinished dump and an output temporary behind.
    installScriptMax("out=\"${2#-o:}\"; d=\"${out%dr_out.png}\"\n"
                     "echo png > \"$out\"; echo z > \"${d}dr_out_Z_Depth.png\"\n"
                     "echo part > \"${d}dump12.exr-tmp\"; echo part > \"${d}dr_out.png.tmp-77-1\"");
    writeFile(data / "notes.png", "the user's own");
    start();
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Ready for new connection", lineIndex("Running command:")) > 0; }, 20000));
    EXPECT_TRUE(logged("Removed file: " + dataText() + "/dr_out.png"));
    for (const char* name : {"received_scene.max", "dr_out.png", "dr_out_Z_Depth.png", "dump12.exr-tmp", "dr_out.png.tmp-77-1"})
        EXPECT_FALSE(fs::exists(data / name)) << name;
    // The node's own files and anything else stay.
    for (const char* name : {"notes.png", "DrConfig.txt", "MaxLog.txt"}) EXPECT_TRUE(fs::exists(data / name)) << name;
}

TEST_F(Node_, BadOptionLinesStopTheNodeWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* message; // empty: the node starts
    };
    const Case cases[] = {
        {"bindAddress 127.0.0.1\n", "Error in line 1 of "},
        {"# masters\nallowMaster=no-such-host.invalid\n", "Error in line 2 of "},
        {"allowMastr=10.0.0.1\n", "unknown key"},
        {"maxSceneMegabytes=0\n", "a whole number from 1 to 2047 is needed"},
        {"maxJobMinutes=99999999999999999999\n", "a whole number from 1 to 1000000 is needed"},
        {"bindAddress=everywhere\n", "the bind address must be a dotted IPv4 address"},
        {"allowMaster=localhost\nbindAddress=127.0.0.1\n", ""},
    };
    configure("");
    for (const Case& c : cases) {
        writeFile(data / "DrNodeOptions.txt", c.text);
        nodeLog.flush();
        const std::size_t before = nodeLog.history().size();
        Node::DrNodeServer server(nodeLog, fastOptions());
        const std::string said = nodeLog.history().substr(before);
        EXPECT_EQ(server.failed(), *c.message != 0) << c.text << said;
        if (*c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << c.text << said;
        } else {
            EXPECT_EQ(server.options().allowedMasters, std::vector<std::string>{"127.0.0.1"});
            EXPECT_EQ(server.options().bindAddress, "127.0.0.1");
        }
    }
}

TEST(NodeConfig, MastersAdmittedByDefaultAreThoseOfPrivateNetworks) {
    Node::NodeOptions o;
    for (const char* a : {"127.0.0.1", "10.1.2.3", "172.16.0.9", "172.31.255.1", "192.168.1.20", "169.254.3.4"})
        EXPECT_TRUE(Node::masterAllowed(o, a)) << a;
    for (const char* a : {"8.8.8.8", "172.32.0.1", "192.169.0.1", "11.0.0.1", ""}) EXPECT_FALSE(Node::masterAllowed(o, a)) << a;
    o.allowedMasters = {"8.8.8.8"};
    EXPECT_TRUE(Node::masterAllowed(o, "8.8.8.8"));
    EXPECT_FALSE(Node::masterAllowed(o, "127.0.0.1"));
    o.allowEveryMaster = true;
    EXPECT_TRUE(Node::masterAllowed(o, "1.2.3.4"));
}

TEST(NodeConfig, TheProgramTakesOnlyHelp) {
    struct Case {
        std::vector<std::string> args;
        Node::NodeCommand command;
    };
    const Case cases[] = {{{}, Node::NodeCommand::RUN},
                          {{"--help"}, Node::NodeCommand::HELP},
                          {{"-h"}, Node::NodeCommand::HELP},
                          {{"--port=1"}, Node::NodeCommand::BAD},
                          {{"drData"}, Node::NodeCommand::BAD}};
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("NuvelaNode")};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        std::string message;
        EXPECT_EQ(Node::parseNodeArguments(int(argv.size()), argv.data(), message), c.command);
        if (c.command != Node::NodeCommand::RUN) {
            EXPECT_NE(message.find("Usage: NuvelaNode"), std::string::npos);
        }
    }
}

TEST_F(Node_, ASecondNodeOnTheSamePortsDoesNotStart) {
    configure("");
    start();
    Node::DrNodeServer second(nodeLog, fastOptions());
    EXPECT_TRUE(second.failed());
    EXPECT_TRUE(logged("Cannot bind to discovery port (UDP 0.0.0.0:19666): "));
}

TEST_F(Node_, TheComposedCommandRunsTheBuiltRendererWithItsPlugins) {
    const std::string folder = NUVELA_MAXCMD_FOLDER;
    configure("2015 " + folder + "\n");
    start();
    Node::JobProcess job;
    std::string why;
    ASSERT_TRUE(job.start(node->commandArguments(2015, 1), dataText(), (data / "MaxLog.txt").string(), &why)) << why;
    ASSERT_TRUE(job.waitExit(120000));
    // No scene was received: the renderer starts, loads its plug-ins and refuses the scene.
    EXPECT_EQ(job.ending(), "exit code 3");
    const std::string out = readFile(data / "MaxLog.txt");
    const std::size_t loaded = out.find(" plug-in module(s) loaded from \"" + folder + "/plugins\"");
    ASSERT_NE(loaded, std::string::npos) << out;
    EXPECT_GE(std::atoi(out.c_str() + out.rfind('\n', loaded) + 1), 2) << out;
    EXPECT_NE(out.find("cannot open scene"), std::string::npos) << out;
}

} // namespace
} // namespace Nuvela::Testing
