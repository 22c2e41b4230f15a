// A master's job on the node: parameters, scene, the renderer's command, the wait for its join,
// the relay and the end, against scripted masters and renderers that misbehave.
#include <future>
#include <thread>

#include "NodeFixture.h"

namespace Nuvela::Testing {
namespace {

using Dr::Connection;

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

// After END the renderer may take as long as its frame needs: the node relays until the renderer
// closes its link or the master goes. Only then is a renderer that does not exit stopped.
TEST_F(NodeJob, ARendererThatIgnoresEndIsRelayedUntilTheMasterGoes) {
    configure("2015 " + install.string() + "/\n");
    const fs::path release = root / "release";
    const std::string dump = dataText() + "dump1.exr";
    installStubbornMax(true, "while [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\nprintf dump > '" + dump +
                                 "-tmp' && mv '" + dump + "-tmp' '" + dump + "'\n");
    start(jobOptions());
    auto m = startJob();
    ASSERT_TRUE(m);
    ASSERT_TRUE(waitUntil([&] { return logged("3dsmax is online after "); }, 10000)) << nodeLog.history();
    ASSERT_TRUE(m->writeWord(DrSignal::END, 1000));
    ASSERT_TRUE(waitUntil([&] { return logged("Got END signal from remote side, forwarding to 3dsmax"); }, 10000));
    // Three times the renderer's exit time after END its render goes on, and its results reach the master.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(logged("Stopping 3dsmax")) << nodeLog.history();
    EXPECT_FALSE(logged("Closed loopback connection"));
    EXPECT_FALSE(processGone(leader));
    writeFile(release, "");
    EXPECT_EQ(m->readWord(10000), DrSignal::DUMP);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(Dr::receiveBytes(*m, bytes, 5000, 1 << 20));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "dump");
    // The master goes: the link is closed, and the renderer, whose render is over, does not exit.
    m.reset();
    EXPECT_TRUE(ready(20000)) << nodeLog.history();
    EXPECT_GT(lineIndex("Stopping 3dsmax: 3dsmax did not end within 500 ms of the link's close"),
              lineIndex("Closed loopback connection"));
    EXPECT_TRUE(groupGone(10000));
}

TEST_F(NodeJob, ARendererThatDiesEndsItsJobAndTheNextMasterIsServed) {
    configure("2015 " + install.string() + "/\n");
    installScriptMax(joinLink() + "echo $$ > '" + (root / "leader").string() + "'\nsleep 0.5\nkill -KILL $$\n", "/bin/bash");
    start(jobOptions());
    auto m = master();
    ASSERT_TRUE(m);
    ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
    ASSERT_TRUE(sendScene(*m, "scene"));
    ASSERT_TRUE(ready(20000)) << nodeLog.history();
    leader = readPid(root / "leader");
    const int online = lineIndex("3dsmax is online after ");
    EXPECT_GE(online, 0);
    EXPECT_GT(lineIndex("Closed loopback connection", online), online);
    EXPECT_FALSE(logged("Stopping 3dsmax")) << nodeLog.history();
    EXPECT_TRUE(processGone(leader));
    auto next = master();
    ASSERT_TRUE(next);
    EXPECT_TRUE(waitUntil([&] { return lineIndex("Accepted remote connection", lineIndex("Ready for new connection")) > 0; }, 10000));
}


} // namespace
} // namespace Nuvela::Testing
