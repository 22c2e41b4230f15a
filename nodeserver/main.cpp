// NuvelaNode: the render node. With a display it shows its window (and a tray icon when
// minimised); without one it runs in the terminal. SIGINT and SIGTERM quit it in either: the
// first ends a job in progress (its renderer is stopped when it has not exited a few seconds
// after its link was closed), a second one stops the renderer at once.
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "DrNodeServer.h"
#include "NodeLog.h"
#include "NodeQuit.h"

namespace Nuvela::Node {
int runWindow(int argc, char** argv, QuitRequest& quit);
void closeWindowSoon();
} // namespace Nuvela::Node

namespace {

using Nuvela::Node::QuitRequest;

// Takes SIGINT and SIGTERM on a thread of its own (every other thread blocks them) and turns
// them into quit requests; onSignal follows each.
class SignalQuit {
public:
    SignalQuit(const sigset_t& signals, QuitRequest& quit, std::function<void()> onSignal)
        : thread_([this, signals, &quit, onSignal = std::move(onSignal)] {
              while (!done_.load()) {
                  const timespec pause{0, 200 * 1000 * 1000};
                  const int s = sigtimedwait(&signals, nullptr, &pause);
                  if (s != SIGINT && s != SIGTERM) continue;
                  const std::string name = s == SIGINT ? "SIGINT" : "SIGTERM";
                  if (quit.level() == QuitRequest::NONE)
                      quit.raise(QuitRequest::SOON, "Got " + name + ", quitting");
                  else
                      quit.raise(QuitRequest::NOW, "Got " + name + " again, quitting at once");
                  if (onSignal) onSignal();
              }
          }) {}
    ~SignalQuit() {
        done_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Waits up to ms for the quit request.
void waitForQuit(const QuitRequest& quit, int ms) {
    pollfd p{quit.wakeFd(), POLLIN, 0};
    ::poll(&p, 1, ms);
}

int runHeadless(QuitRequest& quit) {
    using namespace Nuvela::Node;
    NodeLog log;
    log.setView([](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
    log.log("DR server started");
    auto server = std::make_unique<DrNodeServer>(log, NodeOptions(), &quit);
    if (server->failed()) {
        log.flush();
        std::fprintf(stderr, "NuvelaNode: cannot start (see the lines above)\n");
        return 1;
    }
    const std::string path = server->dataFolder() + "/DrLog.txt";
    if (!log.open(path)) {
        log.flush();
        std::fprintf(stderr, "Cannot open/read/write file '%s'\n", path.c_str());
        return 1;
    }
    while (quit.level() == QuitRequest::NONE) {
        waitForQuit(quit, 500);
        log.flush();
    }
    // The server ends the job in progress off this thread, so that its lines go on showing.
    std::future<void> stopped = std::async(std::launch::async, [&server] { server.reset(); });
    while (stopped.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) log.flush();
    stopped.get();
    log.flush();
    return 0;
}

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace

int main(int argc, char** argv) {
    std::string message;
    switch (Nuvela::Node::parseNodeArguments(argc, argv, message)) {
    case Nuvela::Node::NodeCommand::HELP: std::fputs(message.c_str(), stdout); return 0;
    case Nuvela::Node::NodeCommand::BAD: std::fputs(message.c_str(), stderr); return 2;
    case Nuvela::Node::NodeCommand::RUN: break;
    }
    // Blocked before any thread starts, so that every later thread (the toolkit's as well)
    // leaves them to the signal thread; the renderer's process gets its own mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    QuitRequest quit;
    const bool window = hasDisplay();
    SignalQuit signalQuit(signals, quit, window ? std::function<void()>(Nuvela::Node::closeWindowSoon) : nullptr);
    return window ? Nuvela::Node::runWindow(argc, argv, quit) : runHeadless(quit);
}
