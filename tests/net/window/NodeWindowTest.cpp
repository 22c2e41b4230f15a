// The node's window on the virtual display: it opens with its title and log, writes the log
// to DrLog.txt, and the window manager's close (WM_DELETE_WINDOW on the frame, as the close
// box sends it) ends the program.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The top-level window whose name contains text, or 0.
Window findWindow(Display* d, Window under, const std::string& text) {
    char* name = nullptr;
    if (XFetchName(d, under, &name) && name) {
        const bool match = std::string(name).find(text) != std::string::npos;
        XFree(name);
        if (match) return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, under, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = findWindow(d, children[i], text);
        if (children) XFree(children);
    }
    return found;
}

void sendClose(Display* d, Window w) {
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

class NodeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "the display cannot be opened";
        char pattern[] = "/tmp/nuvela-nodewin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "drData");
        std::ofstream(dir / "drData" / "DrConfig.txt") << "";
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (display) XCloseDisplay(display);
        if (!dir.empty()) fs::remove_all(dir);
    }

    // The node in the folder, in a network namespace of its own where the system allows one
    // (its fixed ports then meet no other test's).
    void start() {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::unshare(CLONE_NEWNET);
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::setenv("NUVELA_REGISTRY", (dir / "registry").c_str(), 1);
            ::execl(NUVELA_NODE_FILE, NUVELA_NODE_FILE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Waits up to seconds for the node to end; its exit status, or -1.
    int waitExit(int seconds) {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    Display* display = nullptr;
    fs::path dir;
    pid_t pid = -1;
};

TEST_F(NodeWindow, OpensWithItsLogAndEndsWhenTheWindowIsClosed) {
    start();
    Window frame = 0;
    for (auto until = Clock::now() + std::chrono::seconds(30); !frame && Clock::now() < until;) {
        frame = findWindow(display, DefaultRootWindow(display), "Nuvela NuvelaNode | Alpha v6.1");
        if (!frame) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(frame, 0u) << "the node's window never showed";
    // Found by its title, the window may be named before it is mapped: wait for it to show.
    XWindowAttributes a {};
    for (auto until = Clock::now() + std::chrono::seconds(30);;) {
        ASSERT_TRUE(XGetWindowAttributes(display, frame, &a));
        if (a.map_state == IsViewable || Clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(a.map_state, IsViewable);
    // The log reaches the file at the next flush (every 500 ms), one stamped line each.
    const fs::path log = dir / "drData" / "DrLog.txt";
    std::string text;
    for (auto until = Clock::now() + std::chrono::seconds(10);
         text.find("Starting UDP socket") == std::string::npos && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = readAll(log);
    }
    EXPECT_NE(text.find("   DR server started\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Starting UDP socket, local hostname: "), std::string::npos) << text;

    // Closed while idle: the program ends after its accept wait and discovery pause.
    sendClose(display, frame);
    EXPECT_EQ(waitExit(30), 0);
    text = readAll(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

} // namespace
