/*
 * Runs the master's side of a render shared between machines. start() gives each address a handler
 * thread, which connects, sends the parameters and the scene, and then reads dumps until the
 * render ends. A dump is checked, held back while the stage is 1 to 5, and otherwise merged into
 * the shared frame buffer under the merge lock. A discovery thread can find further servers
 * meanwhile. Two flags steer the end: ending_ makes handlers ask for their last dumps, cancel_
 * makes them give up. terminateSlaves() sets them in that order, stopThreads() together.
 */
#include "distributed/DistributedRender.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "core/Stats.h"
#include "base/Debug.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"
#include "distributed/DrWarning.h"
#include "win/Clock.h"

namespace Nuvela {
namespace {

// Milliseconds since the library was loaded: the process clock of the handlers' dump times.
const std::int64_t kProcessStart = Win::clockMs();
int processMs() { return static_cast<int>(Win::clockMs() - kProcessStart); }

// Both hooks belong to the process, not to one object. A null factory means no cancel window, a
// null observer that nobody is shown the dumps.
std::atomic<DrCancelWindowFactory> gCancelWindowFactory{nullptr};
std::atomic<DistributedRender::DumpObserver> gDumpObserver{nullptr};

// Reads one word, waiting up to timeoutMs, giving up early when stop is set. Partial words are
// completed rather than dropped, so that the stream stays in step.
std::uint32_t readWordUntil(Dr::Connection& c, int timeoutMs, const std::atomic<bool>* stop) {
    unsigned char b[4];
    std::size_t got = 0;
    // The deadline is fixed at entry, so bytes that trickle in do not prolong the wait.
    const std::int64_t deadline = Win::clockMs() + timeoutMs;
    while (got < 4 && c.isOpen()) {
        const std::int64_t left = deadline - Win::clockMs();
        if (left <= 0) break;
        // The flag counts only before the first byte. Once a byte is taken, the other three are
        // still waited for, within the deadline.
        if (stop && stop->load(std::memory_order_relaxed) && got == 0) break;
        got += c.read(b + got, 4 - got, static_cast<int>(std::min<std::int64_t>(left, 1000)));
    }
    // A timeout, a stop and a closed connection all come back as NONE; the caller tells them apart
    // by isOpen() and its own flags.
    if (got != 4) return DrSignal::NONE;
    return decodeWord(b);
}

// A protocol word as it is named in warnings: "0x" and eight hex digits.
std::string wordText(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
    return text;
}

// Four whitespace-separated non-negative decimal counters and nothing else.
bool parseCounters(const std::string& text, std::uint64_t out[4]) {
    std::size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        std::uint64_t v = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Eighteen digits stay below 10^18, which fits in 64 bits, so v cannot overflow.
            // Leading zeros count as digits too.
            if (++digits > 18) return false;
            v = v * 10 + std::uint64_t(text[i++] - '0');
        }
        out[k] = v;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    return i == text.size();
}

// The beauty's whole weight (0 for a frame buffer that was never set up).
double frameWeightOf(FrameBuffer& fb) {
    double weight = 0.0;
    if (fb.recordCount() == 0) return weight;
    const Pixel size = fb.getSize();
    for (int y = 0; y < size.y; ++y) {
        // One row is locked at a time, so handlers or render threads waiting for other rows are
        // not held up by the whole sum. The caller holds the layout lock, which keeps size and
        // records in place.
        FrameBuffer::RowLock lock(fb, y);
        const PassBuffer& beauty = fb.record(0);
        for (int c = beauty.pixelIndex(0, y), end = beauty.pixelIndex(size.x, y); c < end; ++c)
            weight += beauty.cells[std::size_t(c)].w;
    }
    return weight;
}

} // namespace

// Stirs two seeds together in unsigned arithmetic, where wrapping is well defined, and reduces the
// result to 0 to 9999. Equal seeds give equal results; the constructor feeds it the time of day
// and the clock so that the starting number varies between runs.
int DistributedRender::initialDumpCounter(std::uint32_t a, std::uint32_t b) {
    std::uint32_t c = 0x9E3779B9u;
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    return static_cast<int>(c % 10000u);
}

void DistributedRender::stripeGeometry(int width, int height, int maxPixels, int& rowsPerStripe, int& stripes) {
    rowsPerStripe = 0;
    stripes = 0;
    if (width <= 0 || height <= 0) return;
    // By the height, not the width: the master merges stripes of any size by their data window.
    rowsPerStripe = std::max(maxPixels, 0) / height + 1;
    // For 1920 x 1080 and 100,000 pixels, 100,000 / 1080 is 92, so a stripe has 93 rows; 11 full
    // stripes cover 1023 rows and a twelfth takes the remaining 57. The added row keeps the
    // divisor at least 1.
    stripes = height / rowsPerStripe + (height % rowsPerStripe != 0 ? 1 : 0);
}

DistributedRender::DistributedRender(ICore* core)
    : core_(core), linkPollTimeout_(DrTimeout::SLAVE_POLL), remotePort_(DR_REMOTE_PORT) {
    discoveryThread_.setName(String("_NUVELA_DrDiscoveryThread"));
    discoveryThread_.setStackSize(1024 * 1024);
    discoverySocket_ = Dr::Datagram::open(std::string(), 0, true);
    // Non-blocking, so that clearing a wake that was never raised, or raising one on a full
    // counter, returns at once instead of hanging the caller.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    dumpCounter_ = initialDumpCounter(static_cast<std::uint32_t>(std::time(nullptr)),
                                      static_cast<std::uint32_t>(Win::clockMs()));
}

DistributedRender::~DistributedRender() {
    stopThreads();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void DistributedRender::stopThreads() {
    // The end time is stored before the flag, because finalDeadline() reads it as soon as it sees
    // ending_ set. Only the first call to end the job records it.
    if (!ending_.load()) endedAt_.store(Win::clockMs());
    ending_.store(true);
    cancel_.store(true);
    // Waited for before the handler list is locked: the discovery thread may be inside
    // startHandlers(), which needs that lock, and waiting for it with the lock held would never
    // finish.
    discoveryThread_.waitForJob();
    {
        std::lock_guard<std::mutex> guard(handlerListLock_);
        for (auto& h : handlers_) h->thread.waitForJob();
        handlers_.clear(); // joins their threads
    }
    std::lock_guard<std::mutex> guard(mergeLock_);
    // Held dumps point at handlers that have just been destroyed, so they are dropped here
    // unmerged. terminateSlaves() is the way to end a job and keep them.
    pending_.clear();
}

void DistributedRender::wakeLinkPoll() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    (void)written; // a full counter is raised already
}

void DistributedRender::clearLinkWake() {
    if (wakeFd_ < 0) return;
    // One read returns the whole counter and sets it back to zero, so several wakes raised in a
    // row are cleared together.
    std::uint64_t value = 0;
    const ssize_t got = ::read(wakeFd_, &value, sizeof value);
    (void)got; // nothing to read: not raised
}

// The right and bottom edges are exclusive: mergeNow() takes x1 - x0 as the width, so 0 to 1920
// means 1920 columns.
void DistributedRender::setRenderRegion(int x0, int y0, int x1, int y1) {
    region_[0].store(x0, std::memory_order_relaxed);
    region_[1].store(y0, std::memory_order_relaxed);
    region_[2].store(x1, std::memory_order_relaxed);
    region_[3].store(y1, std::memory_order_relaxed);
}

RenderRegion DistributedRender::renderRegion() const {
    return RenderRegion{region_[0].load(std::memory_order_relaxed), region_[1].load(std::memory_order_relaxed),
                        region_[2].load(std::memory_order_relaxed), region_[3].load(std::memory_order_relaxed)};
}

void DistributedRender::setCancelWindowFactory(DrCancelWindowFactory factory) { gCancelWindowFactory.store(factory); }

DrCancelWindowFactory DistributedRender::cancelWindowFactory() { return gCancelWindowFactory.load(); }

void DistributedRender::setDumpObserver(DumpObserver observer) { gDumpObserver.store(observer); }

int DistributedRender::currentStage() const {
    auto* core = dynamic_cast<Core*>(core_);
    // A core of another class counts as stage 0. That lies outside 1 to 5, so its dumps are merged
    // at once and never held back.
    return core ? core->stats.getStage() : 0;
}

// ---------------------------------------------------------------- master: discovery

void DistributedRender::findSlaves(Stack<std::pair<String, String>>& found) { discover(found, nullptr, true); }

// Fills found with pairs of name and address, sorted by address. It sends one broadcast and then
// alternates between emptying the socket and a short sleep. The three flags collect what was cut
// short, so that each kind is warned of once after the search rather than per reply.
void DistributedRender::discover(Stack<std::pair<String, String>>& found, const std::atomic<bool>* stop,
                                 bool hostNames) {
    found.resize(0);
    const std::int64_t begin = Win::clockMs();
    if (discoverySocket_) {
        // Replies still queued answer an earlier search (or a flood): dropped, as many as a
        // second's worth, so that this search lists who answers it.
        std::uint32_t word = 0;
        std::string from;
        int port = 0;
        for (int i = 0; i < DR_DISCOVERY_REPLIES_PER_SECOND && discoverySocket_->receiveWord(word, from, port); ++i) {}
        discoverySocket_->sendWord(broadcastAddress_, DR_DISCOVERY_PORT, DrSignal::MASTER_HELLO);
    }
    // The search ends when no new server has answered for DISCOVERY_QUIET, after DISCOVERY_LIMIT
    // in all, or once stop is set; a server that answers again does not prolong it. Replies are
    // handled at most DR_DISCOVERY_REPLIES_PER_SECOND a second (the rest wait in the socket or
    // are dropped by it), and at most maxHandlers_ servers are listed.
    const int most = maxHandlers_;
    std::int64_t lastNew = begin;
    std::int64_t window = begin;
    int handled = 0;
    bool flooded = false, full = false, cut = false;
    auto stopped = [stop] { return stop && stop->load(); };
    while (!stopped()) {
        const std::int64_t now = Win::clockMs();
        if (now >= lastNew + DrTimeout::DISCOVERY_QUIET) break;
        if (now >= begin + DrTimeout::DISCOVERY_LIMIT) {
            cut = true;
            break;
        }
        DEBUG_PRINT(String("Before: ") + Str::fromInt(static_cast<int>(now - begin)));
        std::uint32_t word = 0;
        std::string from;
        int port = 0;
        while (discoverySocket_ && !stopped()) {
            if (Win::clockMs() - window >= 1000) {
                window = Win::clockMs();
                handled = 0;
            }
            // Leaves only the inner loop. The outer one sleeps and returns, and reading goes on
            // when the one-second window has passed and handled is back at 0.
            if (handled >= DR_DISCOVERY_REPLIES_PER_SECOND) {
                flooded = true;
                break;
            }
            if (!discoverySocket_->receiveWord(word, from, port)) break;
            ++handled;
            // A word of another kind is ignored, but it has already used up a part of the second's
            // allowance.
            if (word != DrSignal::ACKNOWLEDGE) continue;
            const String address(from);
            bool known = false;
            for (const auto& p : found) known = known || p.second == address;
            if (known) continue;
            // The rest is still read, only not listed. lastNew stays as it is, so servers beyond
            // the limit do not prolong the search.
            if (found.size() >= most) {
                full = true;
                continue;
            }
            DEBUG_PRINT(String("Found DR slave: ") + address);
            // With hostNames false the address stands in for the name, which spares a lookup per
            // server; rediscovery uses the address alone.
            found.push(std::make_pair(String(hostNames ? Dr::hostNameOf(from) : from), address));
            lastNew = Win::clockMs();
        }
        DEBUG_PRINT(String("After: ") + Str::fromInt(static_cast<int>(Win::clockMs() - begin)));
        if (stopped()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(DrTimeout::DISCOVERY_POLL));
    }
    if (flooded)
        Dr::warning("discovery handled " + std::to_string(DR_DISCOVERY_REPLIES_PER_SECOND) +
                    " replies a second and dropped the rest");
    if (full)
        Dr::warning("discovery listed " + std::to_string(most) +
                    " render servers, the most a job serves; servers answering beyond them are not listed");
    if (cut)
        Dr::warning("discovery ended after " + std::to_string(DrTimeout::DISCOVERY_LIMIT / 1000) +
                    " s while new servers still answered");
    // String order puts shorter texts first: 10.0.0.9 comes before 10.0.0.10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    DEBUG_PRINT(String("Found ") + Str::fromInt(found.size()) + " slaves in " +
                Str::fromInt(static_cast<int>(Win::clockMs() - begin)) + " ms");
}

// ---------------------------------------------------------------- master: job

void DistributedRender::start(const DrJob& job) {
    // The job's fields are filled before any thread is invoked below, because the handlers read
    // the frame buffer pointer without a lock.
    jobAddresses_ = job.addresses;
    jobFrameBuffer_ = job.frameBuffer;
    frameBuffer_ = static_cast<FrameBuffer*>(job.frameBuffer);
    jobScene_ = job.sceneFile;
    jobParameters_ = job.parameters;
    autoDiscovery_.store(job.autoDiscovery);
    finalWaitMs_.store(std::max(job.finalWaitMs, 0));
    {
        std::lock_guard<std::mutex> guard(mergeLock_);
        mergedWeight_ = 0.0;
    }
    // Both flags may still be set from the previous job. They have to be down before the handlers
    // start, or these would skip their dump loop and give up collecting.
    ending_.store(false);
    cancel_.store(false);
    {
        std::lock_guard<std::mutex> guard(handlerListLock_);
        unserved_.clear();
    }
    startHandlers(jobAddresses_);
}

// Called by start() and again by the discovery thread, so it must cope with handlers that already
// exist: an active one is left alone, a finished one is started again, and a new record is made
// only while there are fewer than maxHandlers_.
void DistributedRender::startHandlers(Stack<String>& addresses) {
    std::lock_guard<std::mutex> guard(handlerListLock_);
    for (int i = 0; i < addresses.size(); ++i) {
        const String& address = addresses[i];
        bool listedBefore = false; // an address listed twice is served once
        for (int k = 0; k < i; ++k) listedBefore = listedBefore || addresses[k] == address;
        if (listedBefore) continue;
        SlaveHandler* handler = nullptr;
        for (auto& h : handlers_)
            if (h->address == address) handler = h.get();
        if (handler && handler->active.load()) continue; // served already
        if (!handler) {
            if (static_cast<int>(handlers_.size()) >= maxHandlers_) {
                Dr::warning("too many render servers; " + address.toNarrow() + " is not served");
                continue;
            }
            auto created = std::make_unique<SlaveHandler>();
            created->address = address;
            created->owner = this;
            created->thread.setName(String("_NUVELA_DR_Handler"));
            created->thread.setStackSize(1024 * 1024);
            handler = created.get();
            handlers_.push_back(std::move(created));
        }
        // A server whose earlier handler ended is served again by the same record and thread.
        handler->sceneFile = jobScene_;
        handler->parameters = jobParameters_;
        // Set here rather than in the thread, so that terminateSlaves() and slaveInfo() count the
        // handler as active even before its thread gets to run.
        handler->active.store(true);
        handler->thread.invoke(&DistributedRender::handlerWork, handler, false);
    }
    if (autoDiscovery_.load()) discoveryThread_.invoke(&DistributedRender::rediscoveryWork, this, true);
}

// The thread interface passes an integer, so the handler's address travels in it. The record has
// to stay in handlers_ until its job is done.
void DistributedRender::handlerWork(std::uint64_t argument) {
    auto* handler = reinterpret_cast<SlaveHandler*>(static_cast<std::uintptr_t>(argument));
    // Clears the flag on every way out of runHandler(), its early returns included. A flag left
    // set would keep terminateSlaves() waiting and stop the address from being served again.
    struct Inactive {
        SlaveHandler* h;
        ~Inactive() { h->active.store(false); }
    } inactive{handler};
    handler->owner->runHandler(*handler);
}

void DistributedRender::rediscoveryWork(std::uint64_t argument) {
    reinterpret_cast<DistributedRender*>(static_cast<std::uintptr_t>(argument))->rediscoveryLoop();
}

void DistributedRender::rediscoveryLoop() {
    std::int64_t last = Win::clockMs();
    while (!ending_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(333));
        // The interval runs from the end of the last search, so a long search does not make the
        // next one follow at once. The short sleep above lets the thread notice the end of the
        // render within about a third of a second.
        if (Win::clockMs() - last < rediscoveryInterval_) continue;
        Stack<std::pair<String, String>> found;
        discover(found, &ending_, false); // the end of the render ends the search
        if (ending_.load()) break;
        last = Win::clockMs();
        jobAddresses_.resize(0);
        for (const auto& p : found) {
            // Only an active handler counts as serving an address. A server whose handler has
            // ended is therefore listed again and gets a new connection. The list may change
            // between slaveCount() and slaveInfo(); an index that no longer exists reads as
            // inactive.
            bool served = false;
            for (int i = 0, n = slaveCount(); i < n; ++i) {
                bool active = false;
                int lastDump = -1;
                String address;
                slaveInfo(i, active, lastDump, address);
                served = served || (active && address == p.second);
            }
            if (!served) jobAddresses_.push(p.second);
        }
        if (!jobAddresses_.empty() && !ending_.load()) {
            // Lowered first because startHandlers() would otherwise invoke the discovery thread
            // from within its own job. The loop itself goes on searching.
            autoDiscovery_.store(false);
            startHandlers(jobAddresses_);
        }
    }
}

// Gives the largest byte count accepted for one dump, or -1 while the frame buffer is missing or
// has no records; receiveDumpBytes() then reads the dump past without keeping it.
std::int64_t DistributedRender::maxDumpBytes() const {
    if (!frameBuffer_) return -1;
    // The whole image uncompressed, every record and the alpha and weight channels, with room
    // for the header and for compression that does not shrink.
    const auto layout = frameBuffer_->lockLayout();
    if (frameBuffer_->recordCount() == 0) return -1;
    const Pixel size = frameBuffer_->getSize();
    std::int64_t floats = 0;
    for (int i = 0; i < frameBuffer_->recordCount(); ++i)
        floats += 3 * std::int64_t(frameBuffer_->record(i).cellsPerPixel);
    floats += 2 * std::int64_t(frameBuffer_->record(0).cellsPerPixel);
    // For 1920 x 1080 with one record of one cell per pixel there are 3 + 2 = 5 floats, so
    // 41,472,000 bytes; an eighth more and 1 MiB raise the limit to 47,704,576.
    const std::int64_t bytes = floats * 4 * std::int64_t(size.x) * std::int64_t(size.y);
    // Capped at the largest signed 32-bit number, since the byte count arrives as such a number.
    return std::min<std::int64_t>(bytes + bytes / 8 + (1 << 20), 0x7FFFFFFF);
}

std::int64_t DistributedRender::finalDeadline() const {
    // While the render runs there is no final deadline; the huge value lets the silence limit win
    // in readBounded().
    if (!ending_.load()) return INT64_MAX;
    return endedAt_.load() + std::int64_t(kFinalWaitsInAll) * finalWaitMs_.load();
}

std::string DistributedRender::finalWaitText(bool inAll) const {
    char seconds[32];
    // %g drops needless zeros: 1500 ms read as "1.5 s" and 10,000 ms as "10 s".
    std::snprintf(seconds, sizeof seconds, "%g s", (inAll ? kFinalWaitsInAll : 1) * finalWaitMs_.load() / 1000.0);
    if (!inAll) return std::string("dr.finalWait (") + seconds + ") after the render ended";
    return std::to_string(kFinalWaitsInAll) + " x dr.finalWait (" + seconds + " after the render ended)";
}

// Reads up to n bytes and returns how many came. Fewer than n means a closed connection, a cancel,
// too long a silence or the final deadline; receiveDumpBytes() works out which for its warning.
std::size_t DistributedRender::readBounded(Dr::Connection& c, unsigned char* out, std::size_t n, int silenceMs) {
    std::size_t got = 0;
    std::int64_t lastByte = Win::clockMs();
    while (got < n && c.isOpen() && !cancel_.load()) {
        const std::int64_t now = Win::clockMs();
        // Once the render has ended, a peer that stalls in a dump is given up after dr.finalWait.
        const std::int64_t silence = ending_.load() ? std::max(lastByte, endedAt_.load()) + finalWaitMs_.load()
                                                    : lastByte + silenceMs;
        // After the end, silence counts from the later of the last byte and the end itself. With a
        // last byte at 8000 ms, the end at 9000 and a wait of 5000, the read gives up at 14,000,
        // or at the final deadline if that comes first.
        const std::int64_t until = std::min(silence, finalDeadline());
        if (now >= until) break;
        // Short slices, so that the end of the render bounds a read that has begun.
        const std::size_t more = c.read(out + got, n - got, static_cast<int>(std::min<std::int64_t>(until - now, 200)));
        // Only bytes that arrive renew the silence limit, so a slow but steady peer may go on
        // until the final deadline.
        if (more > 0) lastByte = Win::clockMs();
        got += more;
    }
    return got;
}

// Reads a four-byte count and then that many bytes. A false result with keepLink still true means
// the dump was read to its end but could not be used, so the next word can follow. In the other
// failures the position in the stream is lost or the count is unacceptable, and the link has to
// go.
bool DistributedRender::receiveDumpBytes(Dr::Connection& c, const std::string& address,
                                         std::vector<unsigned char>& bytes, bool& keepLink) {
    bytes.clear();
    keepLink = true;
    // Why a read stopped short, for the warning.
    auto shortReason = [&](std::size_t got, std::size_t wanted) {
        const std::string part = std::to_string(got) + " of " + std::to_string(wanted) + " bytes arrived";
        if (cancel_.load()) return part + "; collecting was cancelled";
        if (!c.isOpen()) return part + " before the connection closed";
        if (Win::clockMs() >= finalDeadline()) return part + " when " + finalWaitText(true) + " ran out";
        if (ending_.load()) return part + ", then none for " + finalWaitText(false);
        return part + " in " + std::to_string(DrTimeout::MASTER_DUMP_READ / 1000) + " s";
    };
    unsigned char b[4];
    const std::size_t countBytes = readBounded(c, b, 4, DrTimeout::MASTER_DUMP_READ);
    if (countBytes != 4) {
        Dr::warning("dropped dump from " + address + ": its byte count did not arrive (" + shortReason(countBytes, 4) + ")");
        keepLink = false;
        return false;
    }
    const std::int32_t count = static_cast<std::int32_t>(decodeWord(b));
    if (count < 0) {
        Dr::warning("refused dump from " + address + ": negative byte count " + std::to_string(count));
        keepLink = false;
        return false;
    }
    const std::int64_t limit = maxDumpBytes();
    // Tested before any content is read, so a refused count costs no memory.
    if (limit >= 0 && count > limit) {
        Dr::warning("refused dump from " + address + ": byte count " + std::to_string(count) + " exceeds the limit of " +
                    std::to_string(limit));
        keepLink = false;
        return false;
    }
    // Grow with what arrives rather than with what the peer declares; without a layout the
    // content is read past and dropped, so that the link stays in step.
    const std::size_t n = static_cast<std::size_t>(count);
    std::vector<unsigned char> skipped;
    std::vector<unsigned char>& into = limit >= 0 ? bytes : skipped;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t piece = std::min<std::size_t>(n - done, DR_FILE_PIECE);
        // When the content is being dropped, each piece overwrites the one before, so skipping a
        // long dump needs the memory of a single piece.
        const std::size_t at = limit >= 0 ? done : 0;
        into.resize(at + piece);
        const std::size_t got = readBounded(c, into.data() + at, piece, DrTimeout::MASTER_DUMP_READ);
        done += got;
        if (got != piece) {
            Dr::warning("dropped dump from " + address + ": " + shortReason(done, n));
            bytes.clear();
            keepLink = false; // the rest of it would be read as words
            return false;
        }
    }
    if (limit < 0) {
        Dr::warning("dropped dump from " + address + " (" + std::to_string(n) +
                    " bytes): it arrived before the frame buffer was set up");
        return false;
    }
    return true;
}

void DistributedRender::runHandler(SlaveHandler& handler) {
    const std::string address = handler.address.toNarrow();
    // The reason is written ahead of each step that may fail, so an early return leaves the right
    // text behind. It is emptied once parameters and scene are sent, and terminateSlaves() reports
    // the handlers whose text is still there.
    handler.unserved = "did not answer: no connection could be made to it (no node server runs there, or the address "
                       "cannot be reached)";
    std::unique_ptr<Dr::Connection> c = Dr::Connection::connect(address, remotePort_, DrTimeout::MASTER_CONNECT, "master");
    if (!c) return;
    handler.unserved = "did not answer: it closed the connection without accepting the job";
    if (!c->writeWord(DrSignal::MASTER_HELLO, DrTimeout::MASTER_HELLO_WRITE)) return;
    // A busy server answers once its current master has gone; the wait ends with the job.
    const std::uint32_t answer = readWordUntil(*c, DrTimeout::MASTER_ACK_READ, &ending_);
    if (answer != DrSignal::ACKNOWLEDGE) {
        if (answer != DrSignal::NONE) {
            handler.unserved = "did not accept the job: it answered the word " + wordText(answer);
        } else if (c->isOpen()) {
            handler.unserved = ending_.load() ? "did not answer before the render ended (a node busy with another "
                                                "master answers once that job ends)"
                                              : "did not answer in " +
                                                    std::to_string(DrTimeout::MASTER_ACK_READ / 1000) + " s";
        }
        return;
    }
    handler.unserved = "answered, but the job could not be sent to it";
    // The parameters go first and the scene second, right after the acknowledgement. If either
    // cannot be sent, the handler ends with the reason set above.
    if (!Dr::sendText(*c, handler.parameters.toNarrow(), DrTimeout::MASTER_PARAMETERS_WRITE)) return;
    if (!Dr::sendFile(*c, handler.sceneFile.toNarrow(), DrTimeout::MASTER_SCENE_WRITE)) return;
    handler.unserved.clear();

    // Words that are not DUMP since the last dump: dropped, with one warning per run of them.
    std::uint64_t strayWords = 0;
    // One dump: true when one was merged; a refused or broken dump ends the connection.
    auto receiveDump = [&]() -> bool {
        // Done on every turn, so that dumps held back during preparation are merged soon after the
        // stage has moved on, even if this node sends nothing new.
        mergePending(false);
        // No stop flag is passed: ending_ is already set while the last dumps are collected, and
        // it would end every wait before its first byte.
        const std::uint32_t word = readWordUntil(*c, DrTimeout::MASTER_WORD_READ, nullptr);
        if (word != DrSignal::DUMP) {
            DEBUG_PRINT(String("Accumulating exr failed - received ") + Str::fromUnsigned(word));
            // The count goes up for each stray word but only the first one warns. A timeout, read
            // as NONE, is not counted.
            if (word != DrSignal::NONE && strayWords++ == 0)
                Dr::warning("dropping data from " + address + " that is no dump (word " + wordText(word) + ")");
            return false;
        }
        if (strayWords > 0) {
            Dr::warning("dropped " + std::to_string(4 * strayWords) + " bytes from " + address + " before this dump");
            strayWords = 0;
        }
        std::vector<unsigned char> bytes;
        bool keepLink = true;
        if (!receiveDumpBytes(*c, address, bytes, keepLink)) {
            DEBUG_PRINT(String("Accumulating exr failed - network problem"));
            // Dropping the connection ends both loops of the handler, since each tests c first.
            if (!keepLink) c.reset();
            return false;
        }
        if (DumpObserver observer = gDumpObserver.load()) observer(bytes);
        // The connection survives a dump that is refused here, because all its bytes have been
        // read and the next word is in place.
        return acceptDump(&handler, std::move(bytes));
    };

    while (c && c->isOpen() && !ending_.load()) receiveDump();
    if (c && c->isOpen()) {
        DEBUG_PRINT(String("Waiting for final EXR dump"));
        // Tells the node that the render is over; dumps still on their way are read in the loop
        // below.
        c->writeWord(DrSignal::END, DrTimeout::MASTER_END_WRITE);
        std::int64_t t = Win::clockMs();
        // The wait starts anew with each dump accepted, so a node with several left can deliver
        // them all. The loop ends when the node closes the connection, on a cancel, after
        // MASTER_FINAL_WAIT without an accepted dump, or at the final deadline.
        while (c && c->isOpen() && !cancel_.load() && Win::clockMs() < t + DrTimeout::MASTER_FINAL_WAIT) {
            if (Win::clockMs() >= finalDeadline()) {
                Dr::warning("stopped waiting for " + address + ": it was still sending when " + finalWaitText(true) +
                            " ran out");
                break;
            }
            if (receiveDump()) t = Win::clockMs();
            DEBUG_PRINT(Str::fromInt(static_cast<int>(Win::clockMs() - t)) + " ms since the last dump");
        }
    }
    if (strayWords > 0) Dr::warning("dropped " + std::to_string(4 * strayWords) + " bytes from " + address);
}

bool DistributedRender::acceptDump(SlaveHandler* handler, std::vector<unsigned char>&& bytes) {
    // The header is checked and read before the merge lock: a large or hostile one costs its
    // own node's handler, never the merges of the others.
    std::string error;
    std::string gaps = exrDumpGaps(bytes.data(), bytes.size(), &error);
    if (!error.empty()) {
        Dr::warning("refused dump" + (handler ? " from " + handler->address.toNarrow() : std::string()) + ": " + error);
        return false;
    }
    std::lock_guard<std::mutex> guard(mergeLock_);
    const int stage = currentStage();
    // The stage is read under the merge lock, so that deciding to hold a dump and adding it to the
    // list cannot interleave with another handler emptying that list.
    if (stage >= 1 && stage <= 5) {
        // The render is being prepared and its previews may still clear the frame buffer.
        pending_.push_back(PendingDump{handler, std::move(bytes), std::move(gaps)});
        // A held dump counts as received, though it may still be refused when it is merged.
        return true;
    }
    // Older dumps go in first, in order of arrival. Their results are not passed on; the return
    // value speaks for the new dump alone.
    for (PendingDump& p : pending_) mergeNow(p.handler, p.bytes, p.gaps);
    pending_.clear();
    return mergeNow(handler, bytes, gaps);
}

void DistributedRender::mergePending(bool force) {
    std::lock_guard<std::mutex> guard(mergeLock_);
    if (pending_.empty()) return;
    const int stage = currentStage();
    // force is for the end of the job, when held dumps have to be merged whatever the stage, as no
    // later call would take them.
    if (!force && stage >= 1 && stage <= 5) return;
    for (PendingDump& p : pending_) mergeNow(p.handler, p.bytes, p.gaps);
    pending_.clear();
}

std::size_t DistributedRender::pendingDumps() {
    std::lock_guard<std::mutex> guard(mergeLock_);
    return pending_.size();
}

void DistributedRender::setSceneGaps(const String& gaps) {
    std::lock_guard<std::mutex> guard(gapsLock_);
    sceneGaps_ = gaps.toNarrow();
}

std::string DistributedRender::sceneGaps() {
    std::lock_guard<std::mutex> guard(gapsLock_);
    return sceneGaps_;
}

namespace {

// One item of a gaps text: its key, compared between the master and a node, and its words, for
// the message. A line "<kind>\t<key>\t<words>"; a line without a tab (a node of the previous
// version, which sent the words alone) is its own key.
struct GapItem {
    std::string key, words;
};

// The line "a", tab, "b", tab, "text" gives the key "a", tab, "b" and the words "text". A line
// with fewer than two tabs serves as both key and words. Empty lines are skipped.
std::vector<GapItem> gapItems(const std::string& text) {
    std::vector<GapItem> items;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? std::string::npos : line.find('\t', first + 1);
        if (second == std::string::npos)
            items.push_back(GapItem{line, line});
        else
            items.push_back(GapItem{line.substr(0, second), line.substr(second + 1)});
    }
    return items;
}

}  // namespace

// Returns the words of the items the node lacked but the master did not, joined by "; ". If the
// node reports A and B and the master itself lacks A, the result is the words of B. An empty
// result means the dump may be merged.
std::string DistributedRender::gapsBeyondOwn(const std::string& theirs) {
    if (theirs.empty()) return std::string();
    // The master's own items by key, and by their words for the lines of a previous version.
    std::set<std::string> own;
    for (const GapItem& item : gapItems(sceneGaps())) {
        own.insert(item.key);
        own.insert(item.words);
    }
    std::string beyond;
    for (const GapItem& item : gapItems(theirs))
        if (!own.count(item.key)) beyond += (beyond.empty() ? "" : "; ") + item.words;
    return beyond;
}

// Runs with mergeLock_ held by its callers, which guards mergedWeight_ and each handler's leftOut
// as well as the order of merges. A handler may be null; then the messages name no address and no
// dump time is kept.
bool DistributedRender::mergeNow(SlaveHandler* handler, const std::vector<unsigned char>& bytes, const std::string& gaps) {
    if (!frameBuffer_) return false;
    // A node whose render lacked what this one has sent other pixels: none of them is merged.
    if (const std::string beyond = gapsBeyondOwn(gaps); !beyond.empty()) {
        const std::string address = handler ? handler->address.toNarrow() : std::string("a node");
        // The node's first such dump is warned of and its reason kept for unservedSlaves(); later
        // ones are left out silently.
        if (!handler || handler->leftOut.empty()) {
            const std::string why = "lacked what the master rendered (" + beyond + "); its samples are left out";
            Dr::warning("node " + address + " " + why);
            if (handler) handler->leftOut = why;
        }
        return false;
    }
    const std::int64_t begin = Win::clockMs();
    std::string statsText, error;
    double weight = 0.0;
    bool merged;
    {
        // The host sets the buffer up while the handlers run: a merge waits for its set-up.
        const auto layout = frameBuffer_->lockLayout();
        merged = accumulateFromExr(*frameBuffer_, bytes, &statsText, &error, &weight);
    }
    if (!merged) {
        Dr::warning("refused dump" + (handler ? " from " + handler->address.toNarrow() : std::string()) + ": " + error);
    } else {
        if (handler) handler->lastDumpTime.store(processMs());
        // Grows only by dumps that were merged, so it can be set against the weight of the whole
        // frame at the end.
        mergedWeight_ += weight;
        auto* core = dynamic_cast<Core*>(core_);
        std::uint64_t counters[4] = {0, 0, 0, 0};
        // The numbers are total rays, shadow rays, samples and passes. They are checked before
        // addTransferCounters() reads the text again, so either all four are added or none. The
        // pixels stay merged even if the text is malformed.
        if (!parseCounters(statsText, counters)) {
            if (!statsText.empty()) Dr::warning("ignored malformed statistics \"" + statsText.substr(0, 80) + "\"");
        } else if (core) {
            core->stats.addTransferCounters(String(statsText));
            if (currentStage() == 6 && counters[3] != 0) {
                // Every pass shades each pixel of the region at least once; the workers count
                // a pass when its last items are taken, up to a few chunks per thread before
                // their samples. More passes than that are forged and would cut the master's
                // own passes.
                const RenderRegion r = renderRegion();
                const std::int64_t pixels = std::int64_t(r.x1 - r.x0) * std::int64_t(r.y1 - r.y0);
                // For a region of 1000 x 1000 the allowance is 2,000,000 samples, so a dump with
                // 10,000,000 samples may claim up to 12 passes. The floor of 1,000,000 serves
                // small regions, where a few chunks per thread are many passes.
                const std::uint64_t inFlight = std::max<std::uint64_t>(2 * std::uint64_t(std::max<std::int64_t>(pixels, 0)), 1000000);
                // The test for pixels comes first, so an empty region never divides by zero. The
                // bound also keeps pixels times passes no larger than samples plus allowance, so
                // the product below fits in 64 bits.
                if (pixels > 0 && counters[3] <= (counters[2] + inFlight) / std::uint64_t(pixels))
                    core->scheduler.reduceItemCount(pixels * static_cast<std::int64_t>(counters[3]));
                else
                    Dr::warning("ignored implausible pass count in \"" + statsText.substr(0, 80) + "\"");
            }
        }
    }
    DEBUG_PRINT(String("Accumulating EXR frame took ") + Str::fromInt(static_cast<int>(Win::clockMs() - begin)));
    return merged;
}

// Ends the job in two steps. With wait set, the handlers first get the time to collect last dumps,
// until all are done or the user cancels; then cancel_ stops whatever is left. Held dumps, the
// reasons of unserved nodes and the weights are settled before it returns.
void DistributedRender::terminateSlaves(bool wait, double* weightMerged, double* frameWeight) {
    if (!ending_.load()) endedAt_.store(Win::clockMs());
    ending_.store(true);
    auto anyActive = [this] {
        // Locked for each look rather than for the whole wait, so slaveInfo() can go on answering
        // meanwhile.
        std::lock_guard<std::mutex> guard(handlerListLock_);
        for (auto& h : handlers_)
            if (h->active.load()) return true;
        return false;
    };
    if (wait && anyActive()) {
        DrCancelWindowFactory factory = gCancelWindowFactory.load();
        std::unique_ptr<DrCancelWindow> window(factory ? factory() : nullptr);
        for (;;) {
            if (window && window->pollCancelled()) break;
            if (!anyActive()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    // Set after a normal end as well. Without wait this is what cuts short the handlers still
    // reading.
    cancel_.store(true);
    // Before the handler list is locked, for the same reason as in stopThreads().
    discoveryThread_.waitForJob();
    std::lock_guard<std::mutex> guard(handlerListLock_);
    for (auto& h : handlers_) h->thread.waitForJob();
    // Has to come before the handlers are cleared, since held dumps point at them, and after their
    // threads are done, so that no further dump can be added.
    mergePending(true);
    unserved_.clear();
    {
        std::lock_guard<std::mutex> merge(mergeLock_);
        for (auto& h : handlers_) {
            // A node that never took the job is listed with that reason; one that took it but
            // whose samples were left out comes second. Each node appears at most once.
            if (!h->unserved.empty()) unserved_.emplace_back(h->address, String(h->unserved));
            else if (!h->leftOut.empty()) unserved_.emplace_back(h->address, String(h->leftOut));
        }
    }
    handlers_.clear();
    if (weightMerged) {
        std::lock_guard<std::mutex> merge(mergeLock_);
        *weightMerged = mergedWeight_;
    }
    if (frameWeight) {
        *frameWeight = 0.0;
        // Sums the whole image, the master's own samples included. Without a frame buffer the
        // result stays 0.
        if (frameBuffer_) {
            const auto layout = frameBuffer_->lockLayout();
            *frameWeight = frameWeightOf(*frameBuffer_);
        }
    }
}

int DistributedRender::slaveCount() {
    std::lock_guard<std::mutex> guard(handlerListLock_);
    return static_cast<int>(handlers_.size());
}

void DistributedRender::slaveInfo(int index, bool& active, int& lastDumpTime, String& address) {
    std::lock_guard<std::mutex> guard(handlerListLock_);
    // A bad index is answered, not refused: inactive, -1 for the dump time and an empty address.
    // Callers can thus walk the list without holding its lock.
    if (index < 0 || index >= static_cast<int>(handlers_.size())) {
        active = false;
        lastDumpTime = -1;
        address = String();
        return;
    }
    const SlaveHandler& h = *handlers_[std::size_t(index)];
    active = h.active.load();
    lastDumpTime = h.lastDumpTime.load();
    address = h.address;
}

void DistributedRender::unservedSlaves(Stack<std::pair<String, String>>& out) {
    std::lock_guard<std::mutex> guard(handlerListLock_);
    // The list is written by terminateSlaves() and emptied by the next start(), so it describes
    // the last finished job.
    out.resize(0);
    for (const auto& entry : unserved_) out.push(entry);
}

} // namespace Nuvela
