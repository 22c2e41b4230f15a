// The node server: its configuration, version choice, options and command line, its
// connections and the accept loop, and its stop while idle.
#include <future>
#include <thread>

#include "NodeFixture.h"
#include "base/WinApi.h"
#include "support/PipeWatchdog.h"
#include "win/Registry.h"

namespace Nuvela::Testing {
namespace {

using Dr::Connection;

// Keeps what the code under test reports as plain strings. A message box goes into the same vector
// as the log lines, prefixed with "BOX ", so one list shows the order of both, and a fatal error
// can be checked as its last entry.
struct CollectLog : Node::LogTarget {
    std::vector<std::string> lines;
    void log(const std::string& text) override { lines.push_back(text); }
    void messageBox(const std::string& text, const std::string& caption) override {
        lines.push_back("BOX " + caption + " " + text);
    }
};

// ---------------------------------------------------------------- configuration and options

TEST(NodeConfig, DrConfigCaseTable) {
    // Only the years that must end up with a folder are listed; the loop below expects an empty
    // folder for each other year. `error` stands for exactly one log line, not for a failed load.
    struct Case {
        const char* text;
        std::vector<std::pair<int, std::string>> folders; // configured years
        bool error;
    };
    // Reading stops at the first bad line and keeps what came before: of 2011, 1999 and 2012 only
    // 2011 is set, and the line for 1999 is reported. A year without a folder is skipped without
    // an error, a repeated year takes the later folder, and a last line needs no line end.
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
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's file.
    const fs::path file = fs::temp_directory_path() / ("nuvela_drconfig_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        writeFile(file, c.text);
        Node::InstallFolders folders;
        CollectLog log;
        // True is expected for the bad texts too: a faulty line is logged but does not fail the
        // load. The result is false when no default file can be created, as the registry test
        // shows.
        EXPECT_TRUE(Node::loadConfig(folders, file.string(), log));
        for (int year = Node::FIRST_YEAR; year <= Node::LAST_YEAR; ++year) {
            std::string expected;
            for (const auto& f : c.folders)
                if (f.first == year) expected = f.second;
            EXPECT_EQ(folders.of(year), expected) << c.text << " year " << year;
        }
        EXPECT_EQ(log.lines.size(), c.error ? 1u : 0u) << c.text;
        // EXPECT_EQ does not leave the test when it fails, so the emptiness check keeps `lines[0]`
        // from reading past an empty vector.
        if (c.error && !log.lines.empty()) {
            EXPECT_EQ(log.lines[0], "Error in the config file");
        }
    }
    fs::remove(file);
}

// With 2012 and 2014 configured, a request for 2013 moves up to 2014 and never down to 2012. 0
// means that no version serves the request: 2015 has nothing configured at or above it, and 2010
// gets 0 although newer years are there, so not every old request is moved up.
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
    // std::tm counts years from 1900 and months from 0, so 115 and 0 are January 2015. The second
    // stamp has one-digit fields throughout, which shows the padding.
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
    // Large counts are cut to whole millions, not rounded: 1234.567 million is shown as 1,234 M.
    EXPECT_EQ(Node::formatCount(1234567890), "1,234 M");
    // The length is passed explicitly and covers all ten bytes. The backslash is escaped as well,
    // so text that merely spells out an escape cannot be mistaken in the log for an escaped byte.
    EXPECT_EQ(Node::escapeForLog(std::string("2015\x01 7\n\x1b\\", 10)), "2015\\x01 7\\x0A\\x1B\\x5C");
}

// Keys 15.0, 16.0 and 17.0 stand for 2013, 2014 and 2015. The store lists them out of order and
// has two entries for 2014; the file written from it is sorted by year, has CRLF line ends and
// keeps one folder per year, here the one of 3dsMaxDesign, hence three versions found.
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

    // Both files must go: with the configuration left by the first pass, the second load would
    // read that instead of building a default. With nothing to find, an empty file is still
    // created and the load succeeds with a warning.
    fs::remove(root / "registry");
    fs::remove(config);
    CollectLog none;
    Node::InstallFolders empty;
    EXPECT_TRUE(Node::loadConfig(empty, config.string(), none));
    EXPECT_EQ(readFile(config), "");
    ASSERT_EQ(none.lines.size(), 2u);
    // rfind from position 0 can match only at the start, so this checks the beginning of the
    // warning and leaves the rest of its text open.
    EXPECT_EQ(none.lines[1].rfind("Warning: no 3dsmax versions detected on the machine.", 0), 0u);

    // The folder "gone" is not created in this test, so the default file cannot be written. This
    // is the case in which loadConfig returns false, after a message box as its last report.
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
        // With -1 the node takes the mode from the store, which each case has just rewritten.
        o.developerMode = -1;
        start(o);
        EXPECT_EQ(node->developerMode(), c.on);
        // The node has to be gone before the next case starts one, because a second node on the
        // same ports fails. The library's answer is then reset, so that it is read from this
        // case's store.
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
    // Opening a pipe for reading normally blocks until a writer appears, so an ordinary open would
    // hang here. The two loads end differently: an unusable configuration fails, while unusable
    // options still return true.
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

// The folder of 2013 has no trailing slash and that of 2014 has one; both must give a well-formed
// program path. The frame serves as both start and end, and a negative one is passed on unchanged.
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
        {"bindAddress=everywhere\n", "the bind address must be a dotted IPv4 address"},
        {"allowMaster=localhost\nbindAddress=127.0.0.1\n", ""},
    };
    configure("");
    for (const Case& c : cases) {
        writeFile(data / "DrNodeOptions.txt", c.text);
        // All cases share one log. Flushing before taking the length puts earlier lines in front
        // of the mark, so `said` holds only what this server reported.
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

// Jobs have no time limit: a file that still sets one loads, says that it is not used, and a job
// past it runs on.
TEST_F(Node_, AnOlderFilesJobTimeLimitIsNotUsed) {
    configure("2015 " + install.string() + "/\n");
    installScriptMax("sleep 2; touch '" + (root / "finished").string() + "'");
    // The first value is too large for 64 bits, so a node that still converted it to a number
    // could stumble over it. The key appears twice to show that neither a huge value nor a
    // repeated one stops the node from starting.
    writeFile(data / "DrNodeOptions.txt", "maxJobMinutes=99999999999999999999\nmaxJobMinutes=1\n");
    start();
    EXPECT_TRUE(logged("Line 1 of " + dataText() + "DrNodeOptions.txt: maxJobMinutes is not used: a job runs until "
                       "its renderer has exited"))
        << nodeLog.history();
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    // The search begins at the command's line, so a ready line logged before the job does not
    // count as its end.
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Ready for new connection", lineIndex("Running command:")) > 0; }, 20000));
    EXPECT_TRUE(fs::exists(root / "finished"));
    EXPECT_FALSE(logged("Stopping 3dsmax")) << nodeLog.history();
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
        // The pointers refer to strings owned by the case, which outlives the call; a copy made
        // inside the loop would leave them dangling.
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        std::string message;
        EXPECT_EQ(Node::parseNodeArguments(int(argv.size()), argv.data(), message), c.command);
        if (c.command != Node::NodeCommand::RUN) {
            EXPECT_NE(message.find("Usage: NuvelaNode"), std::string::npos);
        }
    }
}

// ---------------------------------------------------------------- connections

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
        // Two hellos at four replies each make eight. The result of this wait is not checked,
        // because the exact count is compared at the end.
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
    // This second draining catches surplus replies: a ninth would have been missed by the loop
    // above, which stops at eight.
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
    // A complete but wrong word is refused like silence: the renderer's greeting does not count on
    // the master's port.
    wrong->writeWord(DrSignal::RENDERER_HELLO, 1000);
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Got bogus master connection", lineIndex("Ready for new connection") + 1) > 0; }, 10000));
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
    // From here to the join only EXPECT is used. An ASSERT would leave the function with the
    // thread still joinable, which terminates the program, and the thread also uses `m` by
    // reference.
    EXPECT_TRUE(ready(10000));
    EXPECT_FALSE(logged("Parameters received"));
    slow.join();
}

TEST_F(Node_, IdleConnectionsDoNotHoldUpARealMaster) {
    configure("");
    Node::NodeOptions o = fastOptions();
    o.helloReadMs = 2000; // 40 idle connections one after another: 80 s
    start(o);
    // Holding the connections here keeps them open; released one by one, they would no longer be
    // idle connections for the node to deal with.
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

TEST_F(Node_, ASecondMasterIsAdmittedWhenTheFirstHasGone) {
    configure("2015 " + install.string() + "/\n");
    Node::NodeOptions o = fastOptions();
    // The first master never sends its parameters, so this time-out sets how long it can occupy
    // the node. The 500 ms check on the second one falls within it.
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
    writeFile(data / "DrNodeOptions.txt", "# only this one\nallowMaster=10.1.2.3\n");
    start();
    EXPECT_EQ(node->options().allowedMasters.size(), 1u);
    // The connection itself succeeds, since the node refuses the address only after accepting;
    // what the master notices is the absent ACKNOWLEDGE.
    auto c = Connection::connect("127.0.0.1", DR_REMOTE_PORT, 2000);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->readWord(2000), DrSignal::NONE);
    EXPECT_TRUE(waitUntil([&] { return logged("Refused master connection from 127.0.0.1: not an allowed master"); }, 20000));
}

TEST_F(Node_, ASecondNodeOnTheSamePortsDoesNotStart) {
    configure("");
    start();
    Node::DrNodeServer second(nodeLog, fastOptions());
    EXPECT_TRUE(second.failed());
    EXPECT_TRUE(logged("Cannot bind to discovery port (UDP 0.0.0.0:19666): "));
}

TEST_F(Node_, QuitsWhenIdleWithinOneAcceptWaitAndLeavesNoListener) {
    configure("");
    // Built from the default options instead of fastOptions(), so the quit is tested with the
    // accept wait the node normally has.
    Node::NodeOptions o;
    o.dataFolder = dataText();
    o.developerMode = 0;
    start(o);
    // Both ports must be taken while the node runs; otherwise listening on them after the quit
    // would prove nothing.
    EXPECT_FALSE(Dr::Listener::listen("0.0.0.0", DR_REMOTE_PORT));
    EXPECT_FALSE(Dr::Listener::listen("127.0.0.1", DR_LOOPBACK_PORT));
    auto stopped = std::async(std::launch::async, [&] { node.reset(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(Dr::Listener::listen("0.0.0.0", DR_REMOTE_PORT));
    EXPECT_TRUE(Dr::Listener::listen("127.0.0.1", DR_LOOPBACK_PORT));
}

} // namespace
} // namespace Nuvela::Testing
