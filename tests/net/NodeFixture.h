#pragma once
// A node server in the test process with the test as its master, and scripted renderers that
// misbehave (ignore SIGTERM and END, never exit, die).
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "NetFixture.h"
#include "NodeQuit.h"
#include "Processes.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"

namespace Nuvela::Testing {

class Node_ : public NetTest {
protected:
    std::unique_ptr<Node::DrNodeServer> node;

    void TearDown() override {
        node.reset();
        NetTest::TearDown();
    }
    void start(Node::NodeOptions options, Node::QuitRequest* quit = nullptr) {
        node = std::make_unique<Node::DrNodeServer>(nodeLog, options, quit);
        ASSERT_FALSE(node->failed());
    }
    void start() { start(fastOptions()); }
    // A master past the handshake (or, with hello false, one that only read the ACKNOWLEDGE).
    std::unique_ptr<Dr::Connection> master(bool hello = true) {
        auto c = Dr::Connection::connect("127.0.0.1", DR_REMOTE_PORT, 2000);
        if (!c) return nullptr;
        c->setRole("test-master");
        EXPECT_EQ(c->readWord(5000), DrSignal::ACKNOWLEDGE);
        if (hello) c->writeWord(DrSignal::MASTER_HELLO, 1000);
        return c;
    }
    bool ready(int ms = 5000) {
        return waitUntil([&] { return logged("Ready for new connection"); }, ms);
    }
    bool sendScene(Dr::Connection& c, const std::string& content) {
        writeFile(root / "scene.max", content);
        return Dr::sendFile(c, (root / "scene.max").string(), 2000);
    }
};

inline pid_t readPid(const fs::path& file) { return static_cast<pid_t>(std::atoi(readFile(file).c_str())); }

// Joins the node's loopback link on descriptor 3 (bash's /dev/tcp) and never reads it.
inline std::string joinLink() {
    return "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(DR_LOOPBACK_PORT) + " && printf 'HRVN' >&3\n";
}

// A renderer that ignores SIGTERM and keeps a child in its group; leader and child write
// their process ids. With join it first joins the node's loopback link; then it runs then.
class NodeJob : public Node_ {
protected:
    pid_t leader = 0, child = 0;

    void installStubbornMax(bool join, const std::string& then = std::string()) {
        installScriptMax((join ? joinLink() : std::string()) + "trap '' TERM\necho $$ > '" + (root / "leader").string() +
                             "'\nsleep 1000 &\necho $! > '" + (root / "child").string() + "'\n" + then + "wait\nwait\n",
                         join ? "/bin/bash" : "/bin/sh");
    }
    Node::NodeOptions jobOptions() {
        Node::NodeOptions o = fastOptions();
        o.killGraceMs = 200;
        o.rendererExitMs = 500;
        return o;
    }
    std::unique_ptr<Dr::Connection> startJob() {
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
inline std::string joiningMax(const fs::path& root, const fs::path& release) {
    return "echo $$ > '" + (root / "leader").string() + "'\nwhile [ ! -e '" + release.string() +
           "' ]; do sleep 0.05; done\nexec 3<>/dev/tcp/127.0.0.1/" + std::to_string(DR_LOOPBACK_PORT) +
           " && printf 'HRVN' >&3 && cat <&3 >/dev/null\n";
}

} // namespace Nuvela::Testing
