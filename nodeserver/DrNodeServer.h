#pragma once
// The node server's core: it answers discovery, accepts one master at a time, receives its
// scene, starts the command-line renderer on it, admits the slave renderer inside that
// renderer over the loopback link and relays the slave's dump files to the master. It runs
// without a display; the window is a front end over it.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "NodeConfig.h"
#include "NodeLog.h"

namespace Nuvela::Dr {
class Connection;
class Listener;
} // namespace Nuvela::Dr

namespace Nuvela::Node {

// Thousands grouped by ','; from 100,000,000 on, millions followed by " M".
std::string formatCount(std::uint64_t n);

class DrNodeServer {
public:
    // Sets up the data folder and configuration, starts discovery, opens the listeners and
    // starts the accept loop. Check failed() afterwards.
    explicit DrNodeServer(LogTarget& log, NodeOptions options = NodeOptions());
    // Stops in this order: the accept loop (after the job in progress), discovery, the
    // loopback listener, the remote listener, the renderer command.
    ~DrNodeServer();
    DrNodeServer(const DrNodeServer&) = delete;
    DrNodeServer& operator=(const DrNodeServer&) = delete;

    // The default configuration could not be created: the program ends.
    bool failed() const { return failed_; }
    const std::string& dataFolder() const { return dataFolder_; }
    const InstallFolders& folders() const { return folders_; }
    const NodeOptions& options() const { return options_; }
    bool developerMode() const { return developerMode_; }

    // The command line that renders frame with the installation of year (empty folder text
    // gets no separator added).
    std::string commandLine(int year, int frame) const;
    // The first complete dump file waiting in the data folder, or "".
    std::string findNextDump() const;

private:
    void acceptLoop();
    void discoveryLoop();
    void runSession(Dr::Connection& master);
    bool acceptRenderer();
    void forwardEnd();
    void closeRendererConnection();
    bool sendDumps(Dr::Connection& master);
    bool deleteFileAndWait(const std::string& path);
    void deleteAllDumps();
    bool allowed(const std::string& address) const;
    void startMax(const std::string& line);
    void waitMax();
    void killMax();

    LogTarget& log_;
    NodeOptions options_;
    std::string dataFolder_;
    InstallFolders folders_;
    bool developerMode_ = false;
    bool failed_ = false;

    std::thread serverThread_;
    std::thread discoveryThread_;
    std::thread invokerThread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> discoveryStop_{false};
    std::atomic<bool> maxBusy_{false};
    std::atomic<pid_t> maxProcess_{0};
    std::unique_ptr<Dr::Listener> loopbackListener_;
    std::unique_ptr<Dr::Connection> renderer_;
    std::unique_ptr<Dr::Listener> remoteListener_;
    std::set<std::string> undeletable_;
    int developerCopies_ = 0;
};

} // namespace Nuvela::Node
