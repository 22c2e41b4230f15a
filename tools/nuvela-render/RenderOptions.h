#pragma once
// Command line and configuration of nuvela-render: argument parsing, the user-defaults file of
// the data folder, .conf files, -D overrides and the checks of the output names. Everything
// here reports bad input with UsageError, whose text is the one-line reason.
#include <stdexcept>
#include <cstdint>
#include <string>
#include <vector>

namespace Nuvela {
class IStats;
namespace Abstract {
class Settings;
}
} // namespace Nuvela

namespace Nuvela::Cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RenderOptions {
    std::vector<std::string> configFiles; // -c, in command-line order
    std::vector<std::string> defines;     // -D key=value, in command-line order
    std::vector<std::string> images;      // -o
    std::string dump;                     // --dump
    std::string resume;                   // --resume
    int threads = -1;                     // -t; -1 leaves numThreads as configured
    int width = 0;                        // -W / --size; 0 leaves image.width as configured
    int height = 0;                       // -H / --size
    bool help = false;
    // --window: shown during the render and kept until the user closes it; --window-close:
    // shown during the render only.
    enum Window { NO_WINDOW, WINDOW_UNTIL_CLOSED, WINDOW_DURING_RENDER } window = NO_WINDOW;
};

// Parses argv[1 .. argc-1]. Throws UsageError for an unknown option, a missing or malformed
// value or a stray argument.
RenderOptions parseArguments(int argc, const char* const* argv);

// The text of --help.
const char* usageText();

// The data folder: $XDG_CONFIG_HOME/nuvela/, else $HOME/.config/nuvela/ (ends with '/').
// Throws UsageError when neither variable gives an absolute folder.
std::string dataFolder();

// folder + "Config-<descriptorsHash>.conf".
std::string userDefaultsPath(const std::string& folder);

// Reads the user defaults of the data folder, creating the folder and writing the default file
// first when they are missing, and applies to settings the keys whose values differ from the
// built-in defaults (the file holds every key; unchanged ones must not undo preview settings).
void applyUserDefaults(const std::string& folder, Abstract::Settings& settings);

// Applies every line of a .conf file.
void applyConfigFile(const std::string& path, Abstract::Settings& settings);

// Applies "key=value", the value read by the key's type as in a .conf line; nothing may follow
// the value. Vec3 components may be separated by blanks or commas.
void applyDefine(const std::string& define, Abstract::Settings& settings);

// -t and the image size.
void applyOptionSettings(const RenderOptions& options, Abstract::Settings& settings);

// An output name with its render-stamp tokens expanded in file-name mode. Throws UsageError for
// a malformed token.
std::string expandOutputName(const std::string& path, const IStats& stats);

// Checks, before rendering, that every output name expands, names a known image format (-o),
// is not longer than the file system takes and lies in an existing, writable folder, that no
// two outputs share a name, and that the resume file can be read.
void checkFiles(const RenderOptions& options, const IStats& stats);

// The random seed of a render resumed from the dump at dumpPath: a mix of seed and the dump's
// bytes, so that each resumed stage draws new samples, reproducibly. In the setting's range
// 1 .. 2^31 - 1.
std::int32_t resumedSeed(std::int32_t seed, const std::string& dumpPath);

// The text on one line: line breaks and runs of blanks become one blank, other control
// characters are written as \xNN.
std::string oneLine(const std::string& text);

} // namespace Nuvela::Cli
