#pragma once
// The node server's core: it answers discovery, accepts one master at a time, receives its
// scene, starts the command-line renderer on it, admits the slave renderer inside that
// renderer over the loopback link and relays the slave's dump files to the master. It runs
// without a display; the window is a front end over it. Connections that have not yet said
// hello wait side by side, so idle ones hold no one up. Once the renderer has been started a job
// ends only with it: the node waits for it to join, relays until it or the master closes, then
// closes the link and waits for it to exit. Only a renderer that has not exited well after its
// link was closed (its render is over then), or a quit request, ends its process group.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "JobProcess.h"
#include "NodeConfig.h"
#include "NodeLog.h"
#include "NodeQuit.h"

namespace Nuvela::Dr {
class Connection;
class Datagram;
class Listener;
} // namespace Nuvela::Dr

namespace Nuvela::Node {

// Thousands grouped by ','; from 100,000,000 on, millions followed by " M".
std::string formatCount(std::uint64_t n);

class DrNodeServer {
public:
    // Sets up the data folder, configuration and options, binds the discovery port and both
    // listeners, and starts discovery and the accept loop. Check failed() afterwards. A raised
    // quit (when given; it must outlive the server) ends the accept loop and the job in progress.
    explicit DrNodeServer(LogTarget& log, NodeOptions options = NodeOptions(), QuitRequest* quit = nullptr);
    // Waits until the job in progress has ended (its renderer has exited), then stops the
    // accept loop, discovery and the listeners.
    ~DrNodeServer();
    DrNodeServer(const DrNodeServer&) = delete;
    DrNodeServer& operator=(const DrNodeServer&) = delete;

    // The default configuration could not be created, the options file is bad or a port cannot
    // be bound: the program ends.
    bool failed() const { return failed_; }
    const std::string& dataFolder() const { return dataFolder_; }
    const InstallFolders& folders() const { return folders_; }
    const NodeOptions& options() const { return options_; }
    bool developerMode() const { return developerMode_; }

    // The renderer command of frame with the installation of year: the program and its
    // arguments, and the same as one line for the log.
    std::vector<std::string> commandArguments(int year, int frame) const;
    std::string commandLine(int year, int frame) const;
    // Where the slave renderer joins the node: the bind address when it is a loopback address
    // (several nodes on one machine, each on its own 127.x address), else 127.0.0.1.
    std::string linkAddress() const;
    // The first complete dump file waiting in the data folder, or "".
    std::string findNextDump() const;

private:
    void acceptLoop();
    void discoveryLoop();
    void runSession(Dr::Connection& master);
    void runJob(Dr::Connection& master, int year, int frame);
    bool acceptRenderer();
    bool quitting() const { return quit_ && quit_->level() != QuitRequest::NONE; }
    bool quittingNow() const { return quit_ && quit_->level() == QuitRequest::NOW; }
    // Sleeps ms, less when a quit is raised meanwhile.
    void pause(int ms) const;
    // After the renderer's link was closed: waits for it to exit and stops its process group
    // when it does not (rendererExitMs; quitExitMs once the node quits; at once when it must
    // quit now).
    void endRenderer();
    void forwardEnd();
    void closeRendererConnection();
    bool sendDumps(Dr::Connection& master);
    bool deleteFileAndWait(const std::string& path);
    void deleteAllDumps();
    // Removes what else a job leaves in the data folder: the renderer's output image and its
    // render elements (dr_out*), and unfinished temporaries of dumps and of the scene.
    void deleteJobFiles();
    bool allowed(const std::string& address) const;
    void fail(const std::string& text);

    LogTarget& log_;
    NodeOptions options_;
    std::string dataFolder_;
    InstallFolders folders_;
    bool developerMode_ = false;
    bool failed_ = false;

    QuitRequest* quit_ = nullptr;
    // The master of the job in progress, cut by a quit request from another thread.
    std::mutex masterLock_;
    Dr::Connection* master_ = nullptr;

    std::thread serverThread_;
    std::thread discoveryThread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> discoveryStop_{false};
    JobProcess job_;
    std::unique_ptr<Dr::Datagram> discoverySocket_;
    std::unique_ptr<Dr::Listener> loopbackListener_;
    std::unique_ptr<Dr::Connection> renderer_;
    std::unique_ptr<Dr::Listener> remoteListener_;
    std::set<std::string> undeletable_;
    int developerCopies_ = 0;
};

} // namespace Nuvela::Node
