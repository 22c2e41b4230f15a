#include "base/WinApi.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win/CodePage.h"
#include "win/Debugger.h"
#include "win/Thread.h"

namespace Nuvela {

namespace {

// -1 until the switch is read, then 0 or 1.
std::atomic<int> gDevelopmentEnviro {-1};

// Each malformed store line is reported on the debug output once in a process, however often
// the store is read.
void reportStoreProblems(const std::vector<std::string>& problems) {
    static std::mutex lock;
    static std::set<std::string> reported;
    for (const std::string& problem : problems) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!reported.insert(problem).second) {
                continue;
            }
        }
        const std::string line = "Nuvela registry: " + problem + "\n";
        Win::outputDebugString(Win::multiByteToWide(line.data(), line.size()));
    }
}

// Looks a value up in the registry store; malformed store lines are reported and skipped.
bool findValue(Win::RegistryRoot root, String keyPath, const String& valueName, Win::RegistryValue& value) {
    for (int i = 0; i < keyPath.size(); ++i) {
        if (keyPath[i] == L'/') {
            keyPath[i] = L'\\';
        }
    }
    std::vector<std::string> problems;
    const Win::RegistryStore store = Win::RegistryStore::load(Win::registryFilePath(), &problems);
    reportStoreProblems(problems);
    const std::wstring key = keyPath.toWide();
    const Win::RegistryValue* found = store.keyExists(root, key) ? store.find(root, key, valueName.toWide()) : nullptr;
    if (!found) {
        // What the platform's registry knows of the machine comes from the system.
        return Win::systemRegistryValue(root, key, valueName.toWide(), value);
    }
    value = *found;
    return true;
}

} // namespace

bool WinApi::readRegistryString(Win::RegistryRoot root, String keyPath, const String& valueName, String& output) {
    Win::RegistryValue value;
    if (!findValue(root, std::move(keyPath), valueName, value)) {
        return false;
    }
    // Two zero bytes after the data end the text even when the value lacks its terminator.
    std::vector<std::uint8_t> buffer(value.data.size() + 2, 0);
    std::memcpy(buffer.data(), value.data.data(), value.data.size());
    output = String(Win::decodeUtf16(buffer.data(), buffer.size()));
    return true;
}

bool WinApi::readRegistryInt(Win::RegistryRoot root, String keyPath, const String& valueName, int& output) {
    Win::RegistryValue value;
    std::uint32_t number = 0;
    if (!findValue(root, std::move(keyPath), valueName, value) || !Win::registryNumber(value, number)) {
        return false;
    }
    output = static_cast<int>(number);
    return true;
}

bool WinApi::isDevelopmentEnviro() {
    const int cached = gDevelopmentEnviro.load(std::memory_order_relaxed);
    if (cached == 0 || cached == 1) {
        return cached == 1;
    }
    Win::RegistryValue value;
    const bool found = findValue(Win::RegistryRoot::LocalMachine, String(Win::DEVELOPER_MODE_KEY),
                                 String(Win::DEVELOPER_MODE_VALUE), value);
    const int answer = Win::developerModeOn(found ? &value : nullptr) ? 1 : 0;
    gDevelopmentEnviro.store(answer, std::memory_order_relaxed);
    return answer == 1;
}

void WinApi::setThreadName(pthread_t thread, const char* name) {
    Win::setThreadName(thread, name ? std::string(name) : std::string());
}

namespace detail {

void resetDevelopmentEnviroForTesting() {
    gDevelopmentEnviro.store(-1, std::memory_order_relaxed);
}

} // namespace detail

} // namespace Nuvela
