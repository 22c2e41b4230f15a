// Fuzzes the render node's configuration readers (DrConfig.txt and DrNodeOptions.txt) and the
// escaping of network text for its log: any input is read without a crash, every configured
// folder is trimmed text, and escaped text is printable ASCII.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NodeConfig.h"

using namespace Nuvela::Node;

namespace {

struct NullLog : LogTarget {
    bool boxes = false; // the configuration never shows one (the file exists); bad options do
    int shown = 0;
    void log(const std::string&) override {}
    void messageBox(const std::string&, const std::string&) override {
        if (!boxes) std::abort();
        ++shown;
    }
};

// Names resolve without the network: dotted addresses to themselves, others to nothing.
std::vector<std::string> offlineResolve(const std::string& name) {
    if (name.find_first_not_of("0123456789.") == std::string::npos && !name.empty()) return {name};
    return {};
}

std::string tempPath() {
    static const std::string path = "/tmp/nuvela_drconfig_fuzz_" + std::to_string(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::FILE* f = std::fopen(tempPath().c_str(), "wb");
        if (!f) return 0;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    NullLog log;
    InstallFolders folders;
    if (!loadConfig(folders, tempPath(), log)) std::abort();
    for (int year = FIRST_YEAR; year <= LAST_YEAR; ++year) {
        const std::string& f = folders.of(year);
        if (!f.empty() && (f.front() == ' ' || f.back() == ' ' || f.back() == '\r')) std::abort();
        const int chosen = chooseVersion(folders, year);
        if (chosen != 0 && (chosen < year || folders.of(chosen).empty())) std::abort();
    }
    NodeOptions options;
    log.boxes = true;
    const bool read = loadOptions(options, tempPath(), log, offlineResolve);
    if (read != (log.shown == 0)) std::abort(); // a refused file says why, an accepted one nothing
    if (options.maxSceneBytes <= 0) std::abort();
    for (char c : escapeForLog(text))
        if (c < 0x20 || c > 0x7E) std::abort();
    std::remove(tempPath().c_str());
    return 0;
}
