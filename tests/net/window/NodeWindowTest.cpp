// The node's window on the virtual display: it opens with its title and log and writes the log to
// DrLog.txt; the window manager's close (WM_DELETE_WINDOW on the frame, as the close box sends it)
// and the tray menu's Quit end the program once the job in progress has ended, the window shown
// meanwhile; minimising puts it in the tray; SIGINT and SIGTERM end it in bounded time, a job and
// a close in progress or not. The test is the node's master; the renderers are scripts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "../Processes.h"
#include "DesktopStandIn.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"

namespace Nuvela::Testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    for (const auto until = Clock::now() + std::chrono::milliseconds(ms); !done();) {
        if (Clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int msSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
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

// The root's children that are shown.
std::set<Window> shownTopLevels(Display* d) {
    std::set<Window> shown;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) shown.insert(children[i]);
        }
        if (children) XFree(children);
    }
    return shown;
}

bool viewable(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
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

// A real pointer click (XTEST) at the middle of a window, or at a point of it.
bool click(Display* d, Window w, int button, double fx = 0.5, double fy = 0.5) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), int(a.width * fx), int(a.height * fy), &x, &y, &child);
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                                std::to_string(button);
    return std::system(command.c_str()) == 0;
}

class NodeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "the display cannot be opened";
        // The node's windows come and go: a query about one that has gone answers nothing.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        char pattern[] = "/tmp/nuvela-nodewin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "drData");
        fs::create_directories(dir / "max");
        std::ofstream(dir / "drData" / "DrConfig.txt") << "2015 " << (dir / "max").string() << "/\n";
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (pid_t p : {leader, child})
            if (p > 0 && !processGone(p)) ::kill(p, SIGKILL);
        if (display) XCloseDisplay(display);
        if (!dir.empty()) fs::remove_all(dir);
    }

    // The node in the folder, its output in out.txt.
    void start() {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies takes its node along
            const int out = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::setenv("NUVELA_REGISTRY", (dir / "registry").c_str(), 1);
            ::execl(NUVELA_NODE_FILE, NUVELA_NODE_FILE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Waits up to ms for the node to end; its exit status, or -1.
    int waitExit(int ms) {
        int code = -1;
        waitFor(
            [&] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) != pid) return false;
                pid = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            },
            ms);
        return code;
    }
    bool running() {
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
    }
    // The node's frame once it is shown.
    Window frame() {
        Window w = 0;
        waitFor([&] { return (w = findWindow(display, DefaultRootWindow(display), "Nuvela NuvelaNode | Alpha v6.1")) != 0; },
                30000);
        if (w) waitFor([&] { return viewable(display, w); }, 30000);
        return w;
    }
    std::string drLog() { return readAll(dir / "drData" / "DrLog.txt"); }
    bool logged(const std::string& text, int ms) {
        return waitFor([&] { return drLog().find(text) != std::string::npos; }, ms);
    }
    std::string lastLine() {
        const std::string log = drLog();
        if (log.size() < 3) return log;
        return log.substr(log.rfind("\r\n", log.size() - 3) + 2 + 22);
    }

    // The renderer: joins the node's link, writes its process id and a child's; with stubborn it
    // ignores SIGTERM and never ends, else it exits when the node closes its link.
    void installRenderer(bool stubborn) {
        const fs::path p = dir / "max" / "3dsmaxcmd";
        std::ofstream(p) << "#!/bin/bash\nexec 3<>/dev/tcp/127.0.0.1/" << DR_LOOPBACK_PORT << " && printf 'HRVN' >&3\n"
                         << (stubborn ? "trap '' TERM\n" : "") << "echo $$ > '" << (dir / "leader").string()
                         << "'\nsleep 1000 &\necho $! > '" << (dir / "child").string() << "'\n"
                         << (stubborn ? "wait\nwait\n" : "cat <&3 >/dev/null\nkill $!\n");
        ::chmod(p.c_str(), 0755);
    }
    // A master whose job runs: past the handshake, the parameters and the scene sent, its
    // renderer online.
    std::unique_ptr<Dr::Connection> startJob() {
        std::unique_ptr<Dr::Connection> m;
        waitFor([&] { return (m = Dr::Connection::connect("127.0.0.1", DR_REMOTE_PORT, 1000)) != nullptr; }, 20000);
        if (!m) return nullptr;
        EXPECT_EQ(m->readWord(5000), DrSignal::ACKNOWLEDGE);
        m->writeWord(DrSignal::MASTER_HELLO, 1000);
        EXPECT_TRUE(Dr::sendText(*m, "2015 3", 1000));
        std::ofstream(dir / "scene.max") << "scene";
        EXPECT_TRUE(Dr::sendFile(*m, (dir / "scene.max").string(), 2000));
        EXPECT_TRUE(logged("3dsmax is online after ", 20000)) << drLog() << readAll(dir / "out.txt");
        EXPECT_TRUE(waitFor([&] { return !readAll(dir / "child").empty(); }, 5000));
        leader = std::atoi(readAll(dir / "leader").c_str());
        child = std::atoi(readAll(dir / "child").c_str());
        return m;
    }
    bool rendererGone(int ms) {
        return waitFor([&] { return processGone(leader) && processGone(child) && liveMembers(leader) == 0; }, ms);
    }

    Display* display = nullptr;
    fs::path dir;
    pid_t pid = -1;
    pid_t leader = 0, child = 0;
};

TEST_F(NodeWindow, OpensWithItsLogAndEndsWhenTheWindowIsClosed) {
    start();
    const Window w = frame();
    ASSERT_NE(w, 0u) << "the node's window never showed";
    EXPECT_TRUE(viewable(display, w));
    // The log reaches the file at the next flush (every 500 ms), one stamped line each.
    ASSERT_TRUE(logged("Starting UDP socket, local hostname: ", 10000)) << drLog();
    EXPECT_NE(drLog().find("   DR server started\r\n"), std::string::npos) << drLog();

    // Closed while idle: the program ends after its accept wait and discovery pause.
    const Clock::time_point t = Clock::now();
    sendClose(display, w);
    EXPECT_EQ(waitExit(30000), 0);
    EXPECT_LE(msSince(t), 3000);
    const std::string text = drLog();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// The close blocks until the job has ended: the window stays as it was, and the program ends
// once the master has gone and the renderer has exited.
TEST_F(NodeWindow, ClosingWhileAJobRunsEndsTheProgramWhenTheJobHasEnded) {
    installRenderer(false);
    start();
    const Window w = frame();
    ASSERT_NE(w, 0u);
    auto m = startJob();
    ASSERT_TRUE(m);
    sendClose(display, w);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(running());
    EXPECT_TRUE(viewable(display, w));
    EXPECT_FALSE(processGone(leader));
    m.reset();
    EXPECT_EQ(waitExit(10000), 0) << readAll(dir / "out.txt");
    EXPECT_TRUE(rendererGone(2000));
    EXPECT_NE(drLog().find("Closed loopback connection"), std::string::npos);
    EXPECT_EQ(lastLine(), "Ready for new connection\r\n") << drLog();
    EXPECT_EQ(drLog().find("Stopping 3dsmax"), std::string::npos) << drLog();
}

// A signal ends the node in bounded time, with a job whose renderer never ends and with a close
// that waits for it: the first within the renderer's time to exit after its link is closed and
// after SIGTERM (5 s and 3 s), a second one at once.
TEST_F(NodeWindow, SignalsEndTheProgramWithinTheirBounds) {
    struct Case {
        const char* name;
        bool job, close;
        std::vector<int> signals; // 300 ms apart
        int atMostMs;             // from the first signal
        const char* line;         // in DrLog.txt
    };
    const Case cases[] = {
        {"SIGINT while idle", false, false, {SIGINT}, 1500, "Got SIGINT, quitting"},
        {"SIGTERM during a close that waits for the job", true, true, {SIGTERM}, 10000,
         "Stopping 3dsmax: the node is quitting"},
        {"SIGTERM twice during a job", true, false, {SIGTERM, SIGTERM}, 2000, "Got SIGTERM again, quitting at once"},
    };
    installRenderer(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "leader");
        fs::remove(dir / "child");
        fs::remove(dir / "drData" / "DrLog.txt");
        leader = child = 0;
        start();
        const Window w = frame();
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(logged("Starting UDP socket", 10000));
        std::unique_ptr<Dr::Connection> m;
        if (c.job) {
            m = startJob();
            ASSERT_TRUE(m);
        }
        if (c.close) {
            sendClose(display, w);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            ASSERT_TRUE(running());
        }
        const Clock::time_point t = Clock::now();
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, c.signals[i]);
        }
        EXPECT_EQ(waitExit(30000), 0) << readAll(dir / "out.txt");
        EXPECT_LE(msSince(t), c.atMostMs);
        if (c.job) {
            EXPECT_TRUE(rendererGone(2000));
            EXPECT_EQ(lastLine(), "Ready for new connection\r\n") << drLog();
        }
        EXPECT_NE(drLog().find(c.line), std::string::npos) << drLog();
    }
}

// Minimising hides the window and shows the tray icon; a left click, or the menu's "Display log
// window", brings the window back and empties the tray.
TEST_F(NodeWindow, MinimisingPutsTheWindowInTheTrayAndTheTrayBringsItBack) {
    DesktopStandIn desktop;
    ASSERT_TRUE(desktop.ok());
    start();
    const Window w = frame();
    ASSERT_NE(w, 0u);
    auto shownIcon = [&]() -> Window {
        for (Window i : desktop.icons())
            if (viewable(display, i)) return i;
        return 0;
    };
    for (const char* restore : {"left click", "Display log window"}) {
        SCOPED_TRACE(restore);
        ASSERT_EQ(std::system(("xdotool windowminimize " + std::to_string(w)).c_str()), 0);
        Window icon = 0;
        ASSERT_TRUE(waitFor([&] { return (icon = shownIcon()) != 0; }, 10000)) << "no tray icon";
        EXPECT_FALSE(viewable(display, w));
        if (std::string(restore) == "left click") {
            ASSERT_TRUE(click(display, icon, 1));
        } else {
            const std::set<Window> before = shownTopLevels(display);
            ASSERT_TRUE(click(display, icon, 3));
            Window menu = 0;
            ASSERT_TRUE(waitFor(
                [&] {
                    for (Window t : shownTopLevels(display))
                        if (!before.count(t)) menu = t;
                    return menu != 0;
                },
                10000))
                << "no menu";
            ASSERT_TRUE(click(display, menu, 1, 0.5, 0.25)); // the first of its two entries
        }
        EXPECT_TRUE(waitFor([&] { return viewable(display, w); }, 10000));
        EXPECT_TRUE(waitFor([&] { return shownIcon() == 0; }, 10000));
    }
    sendClose(display, w);
    EXPECT_EQ(waitExit(30000), 0);
}

// The tray menu's Quit closes the window as its close box does: the program ends once the job in
// progress has ended.
TEST_F(NodeWindow, TheTraysQuitEndsTheProgramWhenTheJobHasEnded) {
    DesktopStandIn desktop;
    ASSERT_TRUE(desktop.ok());
    installRenderer(false);
    start();
    const Window w = frame();
    ASSERT_NE(w, 0u);
    auto m = startJob();
    ASSERT_TRUE(m);
    ASSERT_EQ(std::system(("xdotool windowminimize " + std::to_string(w)).c_str()), 0);
    Window icon = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            for (Window i : desktop.icons())
                if (viewable(display, i)) icon = i;
            return icon != 0;
        },
        10000))
        << "no tray icon";
    const std::set<Window> before = shownTopLevels(display);
    ASSERT_TRUE(click(display, icon, 3));
    Window menu = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            for (Window t : shownTopLevels(display))
                if (!before.count(t)) menu = t;
            return menu != 0;
        },
        10000))
        << "no menu";
    ASSERT_TRUE(click(display, menu, 1, 0.5, 0.75)); // "Quit", the second entry
    EXPECT_TRUE(waitFor([&] { return !viewable(display, menu); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(running());
    EXPECT_FALSE(processGone(leader));
    m.reset();
    EXPECT_EQ(waitExit(10000), 0) << readAll(dir / "out.txt");
    EXPECT_TRUE(rendererGone(2000));
    EXPECT_EQ(lastLine(), "Ready for new connection\r\n") << drLog();
}

} // namespace
} // namespace Nuvela::Testing
