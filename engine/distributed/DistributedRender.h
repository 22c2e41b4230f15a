#pragma once
// The core's distributed-rendering object. As a master it finds node servers, runs one handler
// thread per server that sends the job and receives the partial results, and merges them into
// the frame buffer. As a slave renderer (a process started by a node) it holds the loopback
// link to its node and writes its partial results as dump files into the node's data folder.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ICore.h"
#include "components/renderers/Renderer.h"
#include "distributed/DrProtocol.h"
#include "threads/StandbyThread.h"

namespace Nuvela {

class Stats;
class FrameBuffer;
class DistributedRender;
namespace Dr {
class Datagram;
class Connection;
} // namespace Dr

// One server of the current job and the thread that serves it.
struct SlaveHandler : public Noncopyable {
    String address;
    String sceneFile;
    String parameters;
    DistributedRender* owner = nullptr;
    StandbyThread thread;
    std::atomic<bool> active{false};
    std::atomic<int> lastDumpTime{-1};
    // Why the job did not reach the server (its handler's last run); empty when it did. The
    // handler thread writes it, others read it once the thread has ended.
    std::string unserved;
    // Why the node's samples were left out (it lacked what the master rendered); empty while
    // none was. Guarded by the owner's merge lock.
    std::string leftOut;
};

// What terminateSlaves shows while it waits for the final dumps, destroyed when the wait ends.
// The wx layer installs its window when a GUI runs; without a factory nothing is shown.
class DrCancelWindow : public Polymorphic {
public:
    // Keeps the window's messages flowing; answers true once Cancel was pressed.
    virtual bool pollCancelled() = 0;
};
using DrCancelWindowFactory = DrCancelWindow* (*)();

class DistributedRender final : public IDistributedRender, public Noncopyable {
public:
    explicit DistributedRender(ICore* core);
    ~DistributedRender() override;

    void findSlaves(Stack<std::pair<String, String>>& found) override;
    void start(const DrJob& job) override;
    void terminateSlaves(bool wait, double* weightMerged = nullptr, double* frameWeight = nullptr) override;
    void dumpToServer(IFrameBuffer* fb, IStats* stats, bool all, double* weightSent = nullptr) override;
    DrLinkStatus pollServer() override;
    void disconnectServer() override;
    int slaveCount() override;
    void slaveInfo(int index, bool& active, int& lastDumpTime, String& address) override;
    void unservedSlaves(Stack<std::pair<String, String>>& out) override;

    void setSceneGaps(const String& gaps) override;
    void setMaxDumpPixels(int pixels) override { maxDumpPixels_.store(pixels, std::memory_order_relaxed); }
    void setRenderRegion(int x0, int y0, int x1, int y1) override;
    bool isSlaveLinked() const override;

    // Ends the job at once, without waiting for results, and joins every thread of this object;
    // dumps that wait are dropped (the frame buffer may be gone). Before the owner's parts die.
    void stopThreads();

    // Ends a link poll that waits (the render stopped), and every later one at once until
    // clearLinkWake; thread-safe.
    void wakeLinkPoll();
    void clearLinkWake();

    int maxDumpPixels() const { return maxDumpPixels_.load(std::memory_order_relaxed); }
    RenderRegion renderRegion() const;
    ICore* core() const { return core_; }

    // The slave renderer's join: connects to the node on 127.0.0.1 and reads its data folder.
    // The link and the folder are process-wide.
    static bool connectToNuvelaNode();
    static bool receiveDataDirectory();
    static String dataFolder();

    // Rows per stripe and stripe count of a region W x H: maxPixels / H + 1 rows per stripe (may
    // exceed H: one stripe then holds the region), the last stripe holding what is left.
    static void stripeGeometry(int width, int height, int maxPixels, int& rowsPerStripe, int& stripes);
    // The dump counter's start value from a calendar time and a clock reading.
    static int initialDumpCounter(std::uint32_t seconds, std::uint32_t clockMs);
    int dumpCounter() const { return dumpCounter_; }
    void setDumpCounter(int counter) { dumpCounter_ = counter; }

    // Beyond the wire: where discovery broadcasts (255.255.255.255), the remote port of the
    // servers, and the most handlers one job keeps (one per address; 64 by default).
    void setBroadcastAddress(const std::string& address) { broadcastAddress_ = address; }
    void setRemotePort(int port) { remotePort_ = port; }
    void setMaxHandlers(int count) { maxHandlers_ = count; }
    // How often the job's automatic discovery searches again (DrTimeout::REDISCOVERY_INTERVAL).
    void setRediscoveryInterval(int ms) { rediscoveryInterval_ = ms; }
    // How long a link poll waits for the node's word (DrTimeout::SLAVE_POLL).
    void setLinkPollTimeout(int ms) { linkPollTimeout_.store(ms); }
    static void setCancelWindowFactory(DrCancelWindowFactory factory);
    static DrCancelWindowFactory cancelWindowFactory();
    // Sees every dump a handler received, before it is merged (tests and tools).
    using DumpObserver = void (*)(const std::vector<unsigned char>& bytes);
    static void setDumpObserver(DumpObserver observer);

    // Merges one received dump (the handlers' step; public for tests). Dumps that arrive while
    // the master prepares its render (stages 1 to 5) wait and are merged once it renders or
    // ends. False when the dump was refused.
    bool acceptDump(SlaveHandler* handler, std::vector<unsigned char>&& bytes);
    // Merges the dumps that wait, when the render is no longer being prepared (or force).
    void mergePending(bool force);
    std::size_t pendingDumps();

private:
    static void handlerWork(std::uint64_t argument);
    static void rediscoveryWork(std::uint64_t argument);
    void runHandler(SlaveHandler& handler);
    void rediscoveryLoop();
    // findSlaves' search; it ends early once stop (optional) is set, and lists addresses as
    // host names unless hostNames.
    void discover(Stack<std::pair<String, String>>& found, const std::atomic<bool>* stop, bool hostNames);
    void startHandlers(Stack<String>& addresses);
    // gaps: the dump's "NuvelaGaps" text, read before the merge lock.
    bool mergeNow(SlaveHandler* handler, const std::vector<unsigned char>& bytes, const std::string& gaps);
    // The words of the items of a dump's gaps whose keys this render's own gaps do not hold,
    // "; " between them.
    std::string gapsBeyondOwn(const std::string& theirs);
    std::string sceneGaps();
    // Reads the byte count and content of a dump that was announced; false when it was
    // refused or dropped (each with a warning), keepLink false when the link must end.
    bool receiveDumpBytes(Dr::Connection& c, const std::string& address, std::vector<unsigned char>& bytes,
                          bool& keepLink);
    // Waits for all n bytes; fewer when the peer closes, stays silent for silenceMs (for
    // dr.finalWait once the render has ended), at the final deadline, or on cancel.
    std::size_t readBounded(Dr::Connection& c, unsigned char* out, std::size_t n, int silenceMs);
    // When the wait for final results ends in all: kFinalWaitsInAll x dr.finalWait after the
    // render ended (far away until then). A peer that ignores END is given up there.
    static constexpr int kFinalWaitsInAll = 10;
    std::int64_t finalDeadline() const;
    // "dr.finalWait (N s) after the render ended", or with inAll the whole final wait.
    std::string finalWaitText(bool inAll) const;
    // The largest dump the frame buffer can take; -1 while it has no layout.
    std::int64_t maxDumpBytes() const;
    int currentStage() const;

    std::unique_ptr<Dr::Datagram> discoverySocket_;
    int dumpCounter_ = 0;
    std::vector<std::unique_ptr<SlaveHandler>> handlers_;
    std::vector<std::pair<String, String>> unserved_; // of the last job; under handlerListLock_
    std::mutex mergeLock_;
    std::mutex handlerListLock_;
    Stack<String> jobAddresses_;
    IFrameBuffer* jobFrameBuffer_ = nullptr;
    FrameBuffer* frameBuffer_ = nullptr;
    String jobScene_;
    String jobParameters_;
    std::atomic<bool> autoDiscovery_{false};
    StandbyThread discoveryThread_;
    bool endLatch_ = false;
    std::atomic<int> region_[4] = {0, 0, 0, 0};
    std::atomic<int> maxDumpPixels_{500000};
    std::atomic<bool> ending_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<std::int64_t> endedAt_{0}; // clock when ending_ was set
    std::atomic<int> finalWaitMs_{DrJob{}.finalWaitMs};
    ICore* core_;

    struct PendingDump {
        SlaveHandler* handler;
        std::vector<unsigned char> bytes;
        std::string gaps;
    };
    std::vector<PendingDump> pending_; // guarded by mergeLock_
    double mergedWeight_ = 0.0;        // of the current job; guarded by mergeLock_
    int wakeFd_ = -1;                  // event of wakeLinkPoll
    std::mutex gapsLock_;
    std::string sceneGaps_;            // setSceneGaps; under gapsLock_
    std::atomic<int> linkPollTimeout_;
    std::string broadcastAddress_ = "255.255.255.255";
    int remotePort_;
    int maxHandlers_ = 64;
    int rediscoveryInterval_ = DrTimeout::REDISCOVERY_INTERVAL;
};

} // namespace Nuvela
