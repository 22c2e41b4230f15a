/*
 * Estimates how much address space a scene will take and compares it with what the process limit
 * leaves, so that a load can be refused with a reason. sceneFitsTheMemoryLimit adds up nodes,
 * reading and thread stacks, and fitsTheMemoryLimit holds that sum against addressSpaceLeft;
 * without a limit both agree to everything. Separately, a flag and a text under one mutex keep the
 * first out-of-memory report from the moment collecting starts.
 */
#include "MemoryLimit.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "win/Thread.h"

namespace host {

namespace {

constexpr std::size_t kThreadsPerProcessor = 3;
constexpr std::size_t kDefaultStackBytes = std::size_t(8) << 20;

std::mutex gReportLock;
bool gCollecting = false;
std::wstring gReport;

// Memory a node takes from loading to the end of its render (host node and the renderer's
// translation of it), 14% over the most measured on scenes of 1,000,000 nodes (the whole
// process's peak over its nodes, 2,463 bytes, for lights each excluding a node by name).
constexpr std::size_t kBytesPerNode = 2816;

// Threads the process runs now (their stacks are in its address space already); 1 when unknown.
std::size_t runningThreads() {
    std::size_t threads = 1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f)) {
            // Lines that don't begin with the label leave threads untouched, so it stays 1 until
            // the right line is found.
            if (std::sscanf(line, "Threads: %zu", &threads) == 1) break;
        }
        std::fclose(f);
    }
    return threads;
}

std::size_t renderThreadsReserve() {
    rlimit rl {};
    std::size_t stack = kDefaultStackBytes;
    // An unlimited or zero stack limit gives no usable size, so the 8 MB default stands in for it.
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0) {
        stack = static_cast<std::size_t>(rl.rlim_cur);
    }
    const std::size_t processors = std::max<std::size_t>(1, Nuvela::Win::logicalProcessorCount());
    // The ray library's threads start with the library.
    const std::size_t threads = kThreadsPerProcessor * processors + 2;
    const std::size_t running = runningThreads();
    // With 8 processors, 26 threads are expected; if 6 run already, 20 stacks of 8 MB make 160 MB.
    // The comparison keeps the unsigned subtraction from wrapping when more are running than
    // expected.
    return (threads > running ? threads - running : 0) * stack;
}

} // namespace

std::wstring megabytesText(std::size_t bytes) { return std::to_wstring((bytes + (1 << 20) - 1) >> 20) + L" MB"; }

std::optional<std::size_t> addressSpaceLeft(std::size_t& limit) {
    rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    limit = static_cast<std::size_t>(rl.rlim_cur);
    std::size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the total mapped size in pages, the quantity RLIMIT_AS
        // restricts. If it can't be read, the whole limit counts as left.
        if (std::fscanf(f, "%zu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(f);
    }
    const std::size_t used = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return used < limit ? limit - used : 0;
}

std::wstring memoryLimitText() {
    std::size_t limit = 0;
    if (!addressSpaceLeft(limit)) {
        return L" (no memory limit is set)";
    }
    return L" (the limit is " + megabytesText(limit) + L", ulimit -v)";
}

bool fitsTheMemoryLimit(const std::wstring& what, std::size_t need, const std::wstring& fileName, std::wstring& error) {
    std::size_t limit = 0;
    const std::optional<std::size_t> left = addressSpaceLeft(limit);
    if (!left || need <= *left) {
        return true;
    }
    error = L"\"" + fileName + L"\": " + what + L" need about " + megabytesText(need) + L" of memory, " + megabytesText(*left) +
            L" are left under the limit of " + megabytesText(limit) + L" (ulimit -v)";
    return false;
}

bool sceneFitsTheMemoryLimit(const std::wstring& fileName, std::size_t nodes, std::size_t readingBytes, std::wstring& error) {
    // 1,000,000 nodes alone come to 2,816,000,000 bytes, shown as 2686 MB, before reading and
    // stacks are added.
    return fitsTheMemoryLimit(L"the scene's " + std::to_wstring(nodes) + (nodes == 1 ? L" node" : L" nodes") + L" and the render's threads",
                              readingBytes + nodes * kBytesPerNode + renderThreadsReserve(), fileName, error);
}

void fitHeapToTheLimit() {
    std::size_t limit = 0;
    if (addressSpaceLeft(limit)) {
        mallopt(M_ARENA_MAX, 2);
    }
}

bool reportOutOfMemory(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(gReportLock);
    if (!gCollecting) {
        return false;
    }
    // Later reports are accepted but dropped. An empty text is replaced, since an empty gReport
    // means that nothing has been reported.
    if (gReport.empty()) {
        gReport = text.empty() ? L"Out of memory" : text;
    }
    return true;
}

void collectOutOfMemory(bool on) {
    std::lock_guard<std::mutex> lock(gReportLock);
    gCollecting = on;
    // Ending the collection leaves the text in place, so it can still be read afterwards.
    if (on) {
        gReport.clear();
    }
}

std::wstring outOfMemoryReport() {
    std::lock_guard<std::mutex> lock(gReportLock);
    return gReport;
}

} // namespace host
