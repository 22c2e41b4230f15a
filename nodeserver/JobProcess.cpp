/*
 * Runs one command at a time as the leader of its own process group, so that signals also reach
 * the processes it starts. start forks and learns over a pipe whether the exec worked, running
 * collects the exit status without waiting, and stop ends the whole group. A positive pid_ means
 * there is a group to signal; reaped_ keeps the status from being collected twice. Nothing here
 * locks, so calls must not overlap.
 */
#include "JobProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace Nuvela::Node {
namespace {

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// In the child between fork and exec: async-signal-safe calls only. Reports errno on the pipe.
[[noreturn]] void runChild(const char* path, char* const* argv, const char* folder, int logFd, int nullFd, int reportFd,
                           pid_t parent) {
    // Tells start which stage failed, so it can word the message.
    int step = 0;
    auto fail = [&](int code) {
        const int report[2] = {step, code};
        (void)!::write(reportFd, report, sizeof report);
        ::_exit(127);
    };
    ::setpgid(0, 0);
    // Linux ties this signal to the thread that forked, so the thread calling start must outlive
    // the job. A parent that died before this call would send nothing, hence the check that
    // follows.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127); // the node is already gone
    // A blocked or ignored signal stays so across exec; stop's SIGTERM might then go unheard.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
    step = 1;
    if (::chdir(folder) != 0) fail(errno);
    // The copies made by dup2 lose close-on-exec and survive the exec, while the originals close.
    if (::dup2(nullFd, 0) < 0 || ::dup2(logFd, 1) < 0 || ::dup2(logFd, 2) < 0) fail(errno);
    step = 2;
    ::execv(path, argv);
    fail(errno);
    ::_exit(127);
}

} // namespace

// Ends any previous job first, then waits until the exec has happened or the child has reported an
// error.
bool JobProcess::start(const std::vector<std::string>& arguments, const std::string& folder, const std::string& logPath,
                       std::string* why) {
    stop(0);
    ending_.clear();
    auto failed = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (arguments.empty()) return failed("no program given");
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0) return failed("cannot open " + logPath + ": " + std::strerror(errno));
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2] = {-1, -1};
    if (nullFd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(logFd);
        if (nullFd >= 0) ::close(nullFd);
        return failed("cannot prepare the process: " + reason);
    }
    // Everything the child needs is built before the fork.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) runChild(arguments[0].c_str(), argv.data(), folder.c_str(), logFd, nullFd, report[1], parent);
    // The closes below may overwrite errno.
    const int forkError = errno;
    ::close(logFd);
    ::close(nullFd);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return failed(std::string("cannot fork: ") + std::strerror(forkError));
    }
    // Also here, so that a stop right after start reaches the whole group.
    ::setpgid(pid, pid);
    // Set before the report is read, so that stop can collect a child that failed.
    pid_ = pid;
    reaped_ = false;
    int childReport[2] = {0, 0};
    ssize_t got;
    do {
        // A successful exec closes the pipe's last write end and the read returns 0; a full pair
        // of ints means failure.
        got = ::read(report[0], childReport, sizeof childReport);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childReport)) {
        stop(0);
        const std::string target = childReport[0] == 1 ? folder : arguments[0];
        const std::string action = childReport[0] == 0   ? "cannot set up the process for "
                                   : childReport[0] == 1 ? "cannot enter the folder "
                                                         : "cannot run ";
        return failed(action + target + ": " + std::strerror(childReport[1]));
    }
    return true;
}

bool JobProcess::running() {
    if (reaped_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD means the status is no longer to be had, so the ending stays general.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        ending_ = r == pid_ ? describe(status) : "ended";
        return false;
    }
    return true;
}

// With ms = 0 it checks once and returns false if the process still runs.
bool JobProcess::waitExit(int ms, const std::function<bool()>& hurry) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (running()) {
        if (std::chrono::steady_clock::now() >= end || (hurry && hurry())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void JobProcess::stop(int graceMs, const std::function<bool()>& hurry) {
    // A pid_ of 0 must not get through: kill would then signal the node's own group.
    if (pid_ <= 0) return;
    if (running()) {
        ::kill(-pid_, SIGTERM);
        waitExit(graceMs, hurry);
    }
    ::kill(-pid_, SIGKILL);
    if (!reaped_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        ending_ = describe(status);
    }
    // The number may be reused by the system, so a second stop must not signal it.
    pid_ = 0;
}

} // namespace Nuvela::Node
