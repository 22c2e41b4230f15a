// The console of the command-line renderer: its stop signals, text conversions and error lines.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "MaxCmd.h"
#include "win/CodePage.h"

namespace maxcmd {

// Counts every stop signal received. The handler only ever adds to it, so any value above 0 means
// that a stop was asked for.
std::atomic<int> gStopRequests {0};
std::atomic<int> gWriting {0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

namespace {

// fetch_add answers the count before this signal, so the first one gives 0 + 1 = 1 and only
// records the request. The second gives 2 and ends the process, unless gWriting is above 0. Only
// write and _exit are called, since both are allowed in a signal handler.
void onStopSignal(int) {
    if (gStopRequests.fetch_add(1) + 1 > 1 && !gWriting.load()) {
        static const char text[] = "\n3dsmaxcmd: stopped\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(130);
    }
}

} // namespace

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::wstring wide(const std::string& s) { return Nuvela::Win::multiByteToWide(s.data(), s.size()); }
std::string narrow(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.data(), s.size()); }

int failWith(int code, const std::string& reason) {
    std::string line = reason;
    // Line breaks become spaces, so a reason of several lines still prints as one.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "3dsmaxcmd: error: %s\n", line.c_str());
    return code;
}

} // namespace maxcmd
