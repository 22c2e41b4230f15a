// NuvelaNode: the render node. With a display it shows its window (and a tray icon when
// minimised); without one it runs in the terminal until SIGINT or SIGTERM, which stop it once a
// job in progress has ended.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "DrNodeServer.h"
#include "NodeLog.h"

namespace Nuvela::Node {
int runWindow(int argc, char** argv);
}

namespace {

int runHeadless() {
    using namespace Nuvela::Node;
    // Signals wait for sigtimedwait; the server's threads and its commands get default ones.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    NodeLog log;
    log.setView([](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    });
    log.log("DR server started");
    DrNodeServer server(log);
    if (server.failed()) {
        log.flush();
        std::fprintf(stderr, "NuvelaNode: cannot start (see the lines above)\n");
        return 1;
    }
    const std::string path = server.dataFolder() + "/DrLog.txt";
    if (!log.open(path)) {
        log.flush();
        std::fprintf(stderr, "Cannot open/read/write file '%s'\n", path.c_str());
        return 1;
    }
    for (;;) {
        const timespec pause{0, 500 * 1000 * 1000};
        const int s = sigtimedwait(&stop, nullptr, &pause);
        log.flush();
        if (s == SIGINT || s == SIGTERM) break;
    }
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
    if (hasDisplay()) return Nuvela::Node::runWindow(argc, argv);
    return runHeadless();
}
