#pragma once
// The renderer command of one job: a program started without a shell in a process group of
// its own, its output appended to a log file, killed with the node (even by SIGKILL) and
// ended as a whole group.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace Nuvela::Node {

class JobProcess {
public:
    JobProcess() = default;
    ~JobProcess() { stop(0); }
    JobProcess(const JobProcess&) = delete;
    JobProcess& operator=(const JobProcess&) = delete;

    // Runs arguments[0] with arguments in folder, standard output and error appended to logPath,
    // standard input from /dev/null. The process gets SIGKILL when the calling thread ends.
    // False with the reason (what failed, on which file, why) when it could not be started.
    bool start(const std::vector<std::string>& arguments, const std::string& folder, const std::string& logPath,
               std::string* why);
    // The process group leader has not exited yet (it is reaped once it has).
    bool running();
    // Waits up to ms for the leader to exit, less once hurry answers true; answers !running().
    bool waitExit(int ms, const std::function<bool()>& hurry = {});
    // SIGTERM to the whole group, up to graceMs (less once hurry answers true) for the leader to
    // exit, then SIGKILL to the group and the leader reaped. Stray members of an exited leader's
    // group are killed as well.
    void stop(int graceMs, const std::function<bool()>& hurry = {});
    pid_t pid() const { return pid_; }
    // How the leader ended, e.g. "exit code 3" or "signal 9"; empty while it runs.
    const std::string& ending() const { return ending_; }

private:
    pid_t pid_ = 0;
    bool reaped_ = true;
    std::string ending_;
};

} // namespace Nuvela::Node
