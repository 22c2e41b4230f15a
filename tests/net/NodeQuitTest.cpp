// The node's quit while a job runs: a quit request ends the job in bounded time whatever the
// master and the renderer do, and the program turns SIGINT and SIGTERM into it (the second one
// ends the renderer at once), leaving no process behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "NodeFixture.h"

namespace Nuvela::Testing {
namespace {

using Clock = std::chrono::steady_clock;
using Node::QuitRequest;

int msSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// ---------------------------------------------------------------- a quit request to the server

class NodeQuit : public NodeJob {
protected:
    Node::NodeOptions quitOptions() {
        Node::NodeOptions o = jobOptions();
        o.quitExitMs = 1000;
        o.dumpWriteMs = 60000; // a dump the master does not read would hold the relay for a minute
        return o;
    }
};

// Each phase of a job, quit by a renderer that never ends (it ignores SIGTERM and its link).
TEST_F(NodeQuit, AQuitEndsTheJobInEachPhaseWithinItsBound) {
    enum Phase { SCENE, JOINING, RELAYING, DUMPING };
    struct Case {
        const char* name;
        Phase phase;
        QuitRequest::Level level;
        int atLeastMs, atMostMs; // from the request to the server's end
    };
    // SOON: quitExitMs for the renderer, then killGraceMs after SIGTERM; NOW: at once.
    const Case cases[] = {
        {"receiving the scene", SCENE, QuitRequest::SOON, 0, 1500},
        {"waiting for the renderer to join", JOINING, QuitRequest::SOON, 1000, 3500},
        {"relaying", RELAYING, QuitRequest::SOON, 1000, 3500},
        {"relaying, at once", RELAYING, QuitRequest::NOW, 0, 1000},
        {"sending a dump the master does not read", DUMPING, QuitRequest::SOON, 1000, 3500},
    };
    configure("2015 " + install.string() + "/\n");
    const std::string dump = dataText() + "dump1.exr";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "leader");
        fs::remove(root / "child");
        leader = child = 0;
        // 32 MiB: more than the connection's buffers hold.
        installStubbornMax(c.phase != JOINING,
                           c.phase == DUMPING ? "head -c 33554432 /dev/zero > '" + dump + "-tmp' && mv '" + dump + "-tmp' '" +
                                                    dump + "'\n"
                                              : std::string());
        QuitRequest quit;
        start(quitOptions(), &quit);
        auto m = master();
        ASSERT_TRUE(m);
        ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
        if (c.phase == SCENE) {
            // Half a scene, the rest never comes.
            ASSERT_TRUE(m->writeWord(std::uint32_t(4 * DR_FILE_PIECE), 1000));
            const std::vector<char> piece(DR_FILE_PIECE, 'x');
            ASSERT_EQ(m->write(piece.data(), piece.size(), 1000), piece.size());
            ASSERT_TRUE(waitUntil([&] { return logged("Downloading 3dsmax"); }, 5000));
        } else {
            ASSERT_TRUE(sendScene(*m, "scene"));
            ASSERT_TRUE(waitUntil([&] { return !readFile(root / "child").empty(); }, 20000)) << nodeLog.history();
            leader = readPid(root / "leader");
            child = readPid(root / "child");
            if (c.phase != JOINING) {
                ASSERT_TRUE(waitUntil([&] { return logged("3dsmax is online after "); }, 10000)) << nodeLog.history();
            }
            if (c.phase == DUMPING) {
                ASSERT_TRUE(waitUntil([&] { return logged("Started EXR dump ("); }, 10000)) << nodeLog.history();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::size_t mark = nodeLog.history().size();
        const Clock::time_point t = Clock::now();
        quit.raise(c.level, "Got SIGTERM, quitting");
        auto stopped = std::async(std::launch::async, [&] { node.reset(); });
        const bool ended = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        const int took = msSince(t);
        EXPECT_TRUE(ended);
        if (!ended) {
            for (pid_t p : {leader, child}) ::kill(p, SIGKILL);
            stopped.wait();
        }
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LE(took, c.atMostMs);
        const std::string said = nodeLog.history().substr(mark);
        EXPECT_NE(said.find("Got SIGTERM, quitting"), std::string::npos) << said;
        if (c.phase == SCENE) {
            EXPECT_FALSE(logged("Running command:")) << said;
        } else {
            EXPECT_NE(said.find("Stopping 3dsmax: the node is quitting"), std::string::npos) << said;
            EXPECT_TRUE(groupGone(5000));
        }
        // The master's connection was cut (after what the node had sent).
        std::vector<char> rest(DR_FILE_PIECE);
        while (m->read(rest.data(), rest.size(), 2000) > 0) {
        }
        EXPECT_FALSE(m->isOpen());
    }
}

// ---------------------------------------------------------------- the program and its signals

// NuvelaNode without a display in the test's folder, quit by signals while a job runs.
class NodeProgram : public NodeJob {
protected:
    pid_t program = -1;

    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        NodeJob::TearDown();
    }
    void launch() {
        program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies takes its node along
            const int out = ::open((root / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::chdir(root.c_str()) != 0) ::_exit(126);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execl(NUVELA_NODE_FILE, NUVELA_NODE_FILE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // A master connection, once the program listens.
    std::unique_ptr<Dr::Connection> programMaster() {
        std::unique_ptr<Dr::Connection> m;
        waitUntil([&] { return (m = master()) != nullptr; }, 20000);
        return m;
    }
    // The program's exit status within ms, or -1 (still running, or ended by a signal).
    int waitExit(int ms) {
        int code = -1;
        waitUntil(
            [&] {
                int status = 0;
                if (::waitpid(program, &status, WNOHANG) != program) return false;
                program = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            },
            ms);
        return code;
    }
    std::string drLog() { return readFile(data / "DrLog.txt"); }
};

TEST_F(NodeProgram, SignalsQuitWithinTheirBoundsAndLeaveNoProcess) {
    struct Case {
        const char* name;
        std::vector<int> signals; // 300 ms apart
        bool stubborn;            // the renderer never ends (ignores SIGTERM and its link)
        bool job;
        int atMostMs;             // from the first signal to the program's end
        const char* line;         // in DrLog.txt, or ""
    };
    const Case cases[] = {
        {"SIGTERM, a renderer that never ends", {SIGTERM}, true, true, 10000, "Stopping 3dsmax: the node is quitting"},
        {"SIGINT, a renderer that never ends", {SIGINT}, true, true, 10000, "Stopping 3dsmax: the node is quitting"},
        {"SIGTERM twice", {SIGTERM, SIGTERM}, true, true, 2000, "Got SIGTERM again, quitting at once"},
        {"SIGINT, then SIGTERM", {SIGINT, SIGTERM}, true, true, 2000, "Got SIGTERM again, quitting at once"},
        {"SIGTERM, a renderer that ends with its link", {SIGTERM}, false, true, 3000, "Closed loopback connection"},
        {"SIGINT while idle", {SIGINT}, false, false, 1500, "Got SIGINT, quitting"},
    };
    configure("2015 " + install.string() + "/\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "leader");
        fs::remove(root / "child");
        leader = child = 0;
        if (c.stubborn)
            installStubbornMax(true);
        else
            installScriptMax(joinLink() + "echo $$ > '" + (root / "leader").string() + "'\nsleep 1000 &\necho $! > '" +
                                 (root / "child").string() + "'\ncat <&3 >/dev/null\nkill $!\n",
                             "/bin/bash");
        launch();
        std::unique_ptr<Dr::Connection> m;
        if (c.job) {
            m = programMaster();
            ASSERT_TRUE(m) << readFile(root / "out.txt");
            ASSERT_TRUE(Dr::sendText(*m, "2015 3", 1000));
            ASSERT_TRUE(sendScene(*m, "scene"));
            ASSERT_TRUE(waitUntil([&] { return drLog().find("3dsmax is online after ") != std::string::npos; }, 20000))
                << readFile(root / "out.txt");
            ASSERT_TRUE(waitUntil([&] { return !readFile(root / "child").empty(); }, 5000));
            leader = readPid(root / "leader");
            child = readPid(root / "child");
        } else {
            ASSERT_TRUE(waitUntil([&] { return drLog().find("Starting UDP socket") != std::string::npos; }, 20000))
                << readFile(root / "out.txt");
        }
        const Clock::time_point t = Clock::now();
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(program, c.signals[i]);
        }
        const int code = waitExit(30000);
        const int took = msSince(t);
        EXPECT_EQ(code, 0) << readFile(root / "out.txt");
        EXPECT_LE(took, c.atMostMs);
        const std::string log = drLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        if (c.job) {
            // Nothing is left: the renderer's group went with the node.
            EXPECT_TRUE(groupGone(2000));
            EXPECT_EQ(liveMembers(leader), 0);
            // The log was flushed to its end.
            EXPECT_EQ(log.substr(log.rfind("\r\n", log.size() - 3) + 2 + 22), "Ready for new connection\r\n") << log;
        }
        fs::remove(data / "DrLog.txt");
        m.reset();
    }
}

} // namespace
} // namespace Nuvela::Testing
