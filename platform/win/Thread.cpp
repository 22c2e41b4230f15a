/*
 * Names threads, sets their priority and floating-point mode, and counts usable processors. Full
 * names live in one map under a mutex, while the system holds the shortened form;
 * currentThreadName compares the two to detect a stale entry. The priority and floating-point
 * functions act on the calling thread only.
 */
#include "win/Thread.h"

#include <pmmintrin.h>
#include <sched.h>
#include <xmmintrin.h>

#include <mutex>
#include <thread>
#include <unordered_map>

namespace Nuvela::Win {

namespace {

constexpr std::size_t kSystemNameBytes = 15;

// Full names by thread. A pthread_t may be reused after its thread ends, so a name is only
// trusted while the system name still matches it.
std::mutex gNamesMutex;
std::unordered_map<pthread_t, std::string>& fullNames() {
    // Never deleted, so that threads still running while the process exits can use the map.
    static auto* names = new std::unordered_map<pthread_t, std::string>();
    return *names;
}

} // namespace

std::string systemThreadName(const std::string& name) {
    if (name.size() <= kSystemNameBytes) {
        return name;
    }
    std::size_t cut = kSystemNameBytes;
    // Step back over UTF-8 continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

void setThreadName(pthread_t thread, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(gNamesMutex);
        if (name.empty()) {
            fullNames().erase(thread);
        } else {
            fullNames()[thread] = name;
        }
    }
    // The name must be shortened first, because pthread_setname_np refuses more than 15 bytes
    // instead of cutting them.
    pthread_setname_np(thread, systemThreadName(name).c_str());
}

std::string currentThreadName() {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(gNamesMutex);
        const auto found = fullNames().find(pthread_self());
        if (found == fullNames().end()) {
            return {};
        }
        name = found->second;
    }
    // A new thread that reuses an ended thread's pthread_t finds the old entry, but its system
    // name differs, so the result is empty.
    return systemThreadName(name) == currentThreadSystemName() ? name : std::string();
}

std::string currentThreadSystemName() {
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0) {
        return {};
    }
    return buffer;
}

bool setCurrentThreadLowestPriority() {
    // Both SCHED_IDLE and SCHED_OTHER require a priority of 0, which the zeroed param supplies.
    sched_param param {};
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
}

bool setCurrentThreadNormalPriority() {
    sched_param param {};
    return pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) == 0;
}

bool isCurrentThreadLowestPriority() {
    int policy = 0;
    sched_param param {};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) {
        return false;
    }
    return policy == SCHED_IDLE;
}

void enableFlushToZero() {
    // The first mode turns denormal results into zero, the second treats denormal inputs as zero.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

bool isFlushToZeroEnabled() {
    return _MM_GET_FLUSH_ZERO_MODE() == _MM_FLUSH_ZERO_ON &&
           _MM_GET_DENORMALS_ZERO_MODE() == _MM_DENORMALS_ZERO_ON;
}

unsigned logicalProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first because it respects limits such as taskset: on a machine with
    // 16 processors, a process bound to 4 gets 4. hardware_concurrency may return 0 when it does
    // not know, hence the final 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

} // namespace Nuvela::Win
