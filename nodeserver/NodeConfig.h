#pragma once
// The node's data folder, its configuration (DrConfig.txt: which host version is installed
// where), the detection that writes a default configuration from the registry, the choice of
// the installed version for a master's scene, and the node's own options (DrNodeOptions.txt).
#include <cstdint>
#include <string>
#include <vector>

#include "NodeLog.h"

namespace Nuvela::Win {
class RegistryStore;
}

namespace Nuvela::Node {

inline constexpr int FIRST_YEAR = 2011;
inline constexpr int LAST_YEAR = 2015;
inline constexpr int YEAR_COUNT = LAST_YEAR - FIRST_YEAR + 1;

// Installation folder per version year; empty when the year is not configured.
struct InstallFolders {
    std::string folder[YEAR_COUNT];
    std::string& of(int year) { return folder[year - FIRST_YEAR]; }
    const std::string& of(int year) const { return folder[year - FIRST_YEAR]; }
};

// The current working directory followed by "/drData/".
std::string defaultDataFolder();

// Fills folders from the configuration file at path, or creates the file by detection when
// it cannot be read. False only when the default file cannot be created (after its message box).
bool loadConfig(InstallFolders& folders, const std::string& path, LogTarget& log);
// Folder of one version year from the registry (plain product first, then the design edition,
// for each language suffix in turn).
bool findMaxInstallDir(int year, std::string& out, const Win::RegistryStore& registry);
// "SOFTWARE/Autodesk/3dsMaxDesign/" followed by the version number.
std::string maxDesignKey(int versionNumber);
// The installed year that renders a scene of the given year: the oldest configured one not
// older than it; 0 when refused.
int chooseVersion(const InstallFolders& folders, int year);

// A folder that may go into the shell's command line: none of quote, dollar, backtick,
// backslash, newline or carriage return.
bool isShellSafeFolder(const std::string& folder);
// Control characters and bytes above 126 shown as \xHH, for logging network text.
std::string escapeForLog(const std::string& text);

// Options of the node beyond the wire, read from DrNodeOptions.txt in the data folder.
struct NodeOptions {
    std::string dataFolder;                 // empty: defaultDataFolder()
    std::string bindAddress = "0.0.0.0";    // remote listener and discovery
    // Dotted addresses of the masters admitted; empty: those of loopback and private networks
    // (allowMaster lines name masters by address or host name; "allowMaster=*" admits all).
    std::vector<std::string> allowedMasters;
    bool allowEveryMaster = false;
    std::int64_t maxSceneBytes = 2047LL * 1024 * 1024;
    // The whole scene must arrive at this rate at least (beyond sceneReadMs).
    std::int64_t minSceneBytesPerSecond = 1024 * 1024;
    int deleteWaitMs = 10000;
    int developerMode = -1; // -1: from the registry
    // Deletes a file (std::remove); tests stand in a deletion that never completes.
    int (*removeFile)(const char* path) = nullptr;
    // Time-outs and pauses in milliseconds.
    int acceptMasterMs = 2000;
    int acceptRendererMs = 1000;
    int ackWriteMs = 5000;
    int helloReadMs = 5000;
    int directoryWriteMs = 5000;
    int parametersReadMs = 30000;
    int sceneReadMs = 45000;
    int dumpSignalWriteMs = 10000;
    int dumpWriteMs = 60000;
    int endWriteMs = 10000;
    int discoveryPauseMs = 333;
    int relayPauseMs = 333;
    // How long the renderer has to exit once the node has closed its link (its render is over
    // then), and once the node quits, before its process group is stopped; then how long
    // SIGTERM has before SIGKILL.
    int rendererExitMs = 10000;
    int quitExitMs = 5000;
    int killGraceMs = 3000;
    // Connections that have not yet sent their hello, at most; the oldest is dropped for a new one.
    int maxPendingMasters = 32;
};

// Reads "key=value" lines (bindAddress, allowMaster (repeatable), maxSceneMegabytes; a
// maxJobMinutes line of older files is logged as not used); '#' starts a comment. A missing
// file changes nothing. Any other line, or a value that cannot be used, is an error: it is
// logged with its line number and the answer is false (the node does not start).
// Host names of allowMaster lines are resolved by resolve (null: the system's resolver).
using ResolveFunction = std::vector<std::string> (*)(const std::string& name);
bool loadOptions(NodeOptions& options, const std::string& path, LogTarget& log, ResolveFunction resolve = nullptr);
// Whether a master at the dotted address is admitted.
bool masterAllowed(const NodeOptions& options, const std::string& address);

// What the program's command line asks: run, print the usage, or stop with the usage.
enum class NodeCommand { RUN, HELP, BAD };
NodeCommand parseNodeArguments(int argc, char** argv, std::string& message);
extern const char* const NODE_USAGE;

} // namespace Nuvela::Node
