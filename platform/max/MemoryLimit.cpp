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

std::wstring wholeMegabytes(std::size_t bytes) { return std::to_wstring((bytes + (1 << 20) - 1) >> 20) + L" MB"; }

} // namespace

std::optional<std::size_t> addressSpaceLeft(std::size_t& limit) {
    rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    limit = static_cast<std::size_t>(rl.rlim_cur);
    std::size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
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
    return L" (the limit is " + wholeMegabytes(limit) + L", ulimit -v)";
}

std::size_t renderThreadsReserve() {
    rlimit rl {};
    std::size_t stack = kDefaultStackBytes;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0) {
        stack = static_cast<std::size_t>(rl.rlim_cur);
    }
    const std::size_t processors = std::max<std::size_t>(1, Nuvela::Win::logicalProcessorCount());
    return (kThreadsPerProcessor * processors + 2) * stack;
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
    if (gReport.empty()) {
        gReport = text.empty() ? L"Out of memory" : text;
    }
    return true;
}

void collectOutOfMemory(bool on) {
    std::lock_guard<std::mutex> lock(gReportLock);
    gCollecting = on;
    if (on) {
        gReport.clear();
    }
}

std::wstring outOfMemoryReport() {
    std::lock_guard<std::mutex> lock(gReportLock);
    return gReport;
}

} // namespace host
