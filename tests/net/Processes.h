#pragma once
// Whether the processes a test started are gone, read from /proc.
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Nuvela::Testing {

// State, parent and process group from /proc/PID/stat; false when the process is gone.
inline bool processStat(const std::filesystem::path& stat, char& state, pid_t& group) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    std::istringstream fields(text.substr(close + 2));
    pid_t parent = 0;
    return static_cast<bool>(fields >> state >> parent >> group);
}

// The process has exited (a zombie counts: only its parent's reaping is left).
inline bool processGone(pid_t pid) {
    if (pid <= 0) return true;
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    char state = 0;
    pid_t group = 0;
    return !processStat("/proc/" + std::to_string(pid) + "/stat", state, group) || state == 'Z' || state == 'X';
}

// Processes of the group pgid that have not exited (zombies left for their parent don't count).
inline int liveMembers(pid_t pgid) {
    int n = 0;
    std::error_code ec;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state = 0;
        pid_t group = 0;
        if (processStat(e.path() / "stat", state, group) && group == pgid && state != 'Z' && state != 'X') ++n;
    }
    return n;
}

} // namespace Nuvela::Testing
