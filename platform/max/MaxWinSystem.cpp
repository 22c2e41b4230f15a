// The host's system calls besides windows: string resources, sleeping, process priority,
// directories, modules, ticks and critical sections.
#include "MaxWin.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "win/CodePage.h"

// Answers the number of characters copied, without the terminator. An id with no string, or a null
// buffer, answers 0 and leaves the buffer as it was.
int LoadString(HINSTANCE hInst, UINT id, LPWSTR buf, int max) {
    const MCHAR* s = host::stringResource(hInst, static_cast<int>(id));
    if (!s || !buf) {
        return 0;
    }
    const size_t len = std::wcslen(s);
    // With max 0 nothing is copied: buf is taken as the address of a pointer, which receives the
    // resource's own text. The caller must not write through that pointer.
    if (max == 0) {
        *reinterpret_cast<const wchar_t**>(buf) = s; // read-only pointer to the resource
        return static_cast<int>(len);
    }
    // One place is kept for the terminator: with max 5, a text of 8 characters gives n = 4, and
    // buf[4] receives the 0.
    const size_t n = std::min(len, static_cast<size_t>(max - 1));
    std::wmemcpy(buf, s, n);
    buf[n] = 0;
    return static_cast<int>(n);
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The pseudo handle -1 stands for the process itself. The two priority calls below accept no other
// handle, and there is nothing to close.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

namespace {
// 100 marks an unknown class; it lies outside the nice range of -20 to 19, so it can't be mistaken
// for a real value.
int niceFor(DWORD cls) {
    switch (cls) {
    case IDLE_PRIORITY_CLASS:
        return 19;
    case BELOW_NORMAL_PRIORITY_CLASS:
        return 10;
    case NORMAL_PRIORITY_CLASS:
        return 0;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return -5;
    case HIGH_PRIORITY_CLASS:
        return -10;
    default:
        return 100;
    }
}
} // namespace

// The class of the whole process: every thread running now (a nice value belongs to one thread
// on Linux) moves by the main thread's step, so threads below it stay as far below; threads
// made later inherit from their creator.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    const int nice = niceFor(priorityClass);
    if (process != GetCurrentProcess() || nice == 100) {
        return FALSE;
    }
    const id_t pid = static_cast<id_t>(::getpid());
    // -1 is a valid nice value, so only errno tells a failure from a result, and it must be
    // cleared before the call.
    errno = 0;
    const int mainNice = ::getpriority(PRIO_PROCESS, pid);
    if (errno != 0) {
        return FALSE;
    }
    bool ok = true;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long tid = std::strtol(name.c_str(), &end, 10);
        // Skips names that are not wholly a positive number.
        if (!end || *end || tid <= 0) {
            continue;
        }
        errno = 0;
        const int threadNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno != 0) {
            continue; // the thread has ended
        }
        // From main 0 and a thread at 5, BELOW_NORMAL gives main 10 and the thread 15; IDLE would
        // give 24, which is cut to 19. mainNice was read before the loop, so the distances hold
        // even after the main thread has moved.
        const int target = std::clamp(nice + (static_cast<id_t>(tid) == pid ? 0 : threadNice - mainNice), -20, 19);
        // ESRCH means the thread ended after its value was read. Any other failure makes the
        // answer FALSE, but the loop goes on, so some threads may have moved by then.
        if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target) != 0 && errno != ESRCH) {
            ok = false;
        }
    }
    if (ec) {
        // No task list: the calling thread alone.
        return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
    }
    return ok ? TRUE : FALSE;
}

DWORD GetPriorityClass(HANDLE process) {
    if (process != GetCurrentProcess()) {
        return 0;
    }
    errno = 0;
    // On Linux this reads the calling thread. Values between the steps of niceFor fall into bands:
    // 5 counts as NORMAL, -3 as ABOVE_NORMAL, -6 as HIGH.
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice >= 19) {
        return IDLE_PRIORITY_CLASS;
    }
    if (nice >= 10) {
        return BELOW_NORMAL_PRIORITY_CLASS;
    }
    if (nice >= 0) {
        return NORMAL_PRIORITY_CLASS;
    }
    return nice >= -5 ? ABOVE_NORMAL_PRIORITY_CLASS : HIGH_PRIORITY_CLASS;
}

int _mkdir(const char* path) { return path ? ::mkdir(path, 0777) : -1; }

int _wmkdir(const wchar_t* path) {
    if (!path) {
        return -1;
    }
    const std::string p = Nuvela::Win::wideToMultiByte(path, std::wcslen(path));
    return ::mkdir(p.c_str(), 0777);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name) {
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(::dlsym(module, name));
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

DWORD GetTickCount() {
    using namespace std::chrono;
    // Steady time, so setting the system clock does not disturb it. The cast keeps the low 32
    // bits, which wrap after about 49.7 days; unsigned differences stay right across one wrap.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Recursive, because the thread that owns a Win32 critical section may enter it again. The mutex
// belongs to the section until DeleteCriticalSection, and entering needs this call first.
void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->impl = new std::recursive_mutex(); }

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return static_cast<std::recursive_mutex*>(cs->impl)->try_lock(); }
