/*
 * Reads the node's two text files and answers questions about them. loadConfig fills a folder per
 * year from lines, or, when the file cannot be read, asks findMaxInstallDir for each year and
 * writes what it finds in the form it would read back; chooseVersion then picks from that table.
 * loadOptions turns "key=value" lines into NodeOptions, with host names already resolved to
 * addresses, so masterAllowed only compares text. Nothing here keeps state between calls: results
 * go into the caller's objects, and loading has to come before choosing or admitting.
 */
#include "NodeConfig.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "win/RegularFile.h"
#include "win/Registry.h"

namespace Nuvela::Node {
namespace {

// Tried in this order and the first hit wins, so a key without a suffix goes before the suffixed
// ones.
const char* const kSuffixes[] = {"", "/MAX-1:409", "/MAX-1:40C", "/MAX-1:407", "/MAX-1:411", "/MAX-1:412", "/MAX-1:804"};

std::string trim(const std::string& s) {
    const char* ws = "\n\t\v\f\r ";
    const std::size_t a = s.find_first_not_of(ws);
    // An empty or all-blank string has no first character to keep; without this test, npos would
    // reach substr and throw.
    if (a == std::string::npos) return std::string();
    const std::size_t b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

// Lines of a text-mode file: one CR before each LF is dropped; a last line without a line
// break counts.
bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::FILE* file = Win::fopenRegularFile(path);
    if (!file) return false;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    // fread answers 0 at the end of the file and on an error alike, so only ferror tells them
    // apart. After an error lines is left untouched.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// Widens byte by byte without decoding, which suits the keys built in this file: they are plain
// ASCII.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Encodes as UTF-8 in one, two or three bytes by the size of the character: 0x20AC becomes E2 82
// AC.
std::string narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Keys are written with '/' in this file and turned into the registry's '\' here. A value of
// another type than String counts as absent, and out changes only on success, so the caller can go
// on to the next key with the same variable.
bool readInstallDir(const Win::RegistryStore& registry, const std::string& key, std::string& out) {
    std::wstring path = wide(key);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    const Win::RegistryValue* v = registry.find(Win::RegistryRoot::LocalMachine, path, L"Installdir");
    if (!v || v->type != Win::RegistryType::String) return false;
    out = narrow(Win::decodeUtf16(v->data.data(), v->data.size()));
    return true;
}

} // namespace

std::string defaultDataFolder() {
    char buffer[10240] = {};
    // The buffer's content is not defined after a failed getcwd, so it is emptied; the result is
    // then just "/drData/".
    if (!::getcwd(buffer, sizeof buffer - 1)) buffer[0] = 0;
    return std::string(buffer) + "/drData/";
}

// The number comes without a fraction: 15 gives a key ending in "/15", and findMaxInstallDir adds
// the ".0".
std::string maxDesignKey(int versionNumber) { return "SOFTWARE/Autodesk/3dsMaxDesign/" + std::to_string(versionNumber); }

bool findMaxInstallDir(int year, std::string& out, const Win::RegistryStore& registry) {
    // The version number is the year less 1998: 2013 looks under "3dsMax/15.0", then
    // "3dsMaxDesign/15.0", then both again with the next suffix.
    const std::string version = std::to_string(year - 1998) + ".0";
    for (const char* suffix : kSuffixes) {
        if (readInstallDir(registry, "SOFTWARE/Autodesk/3dsMax/" + version + suffix, out)) return true;
        if (readInstallDir(registry, maxDesignKey(year - 1998) + ".0" + suffix, out)) return true;
    }
    return false;
}

bool loadConfig(InstallFolders& folders, const std::string& path, LogTarget& log) {
    std::vector<std::string> lines;
    if (readLines(path, lines)) {
        for (const std::string& raw : lines) {
            const std::string line = trim(raw);
            if (line.empty() || line[0] == '#') continue;
            int year = 0;
            std::istringstream in(line);
            // A line that does not start with a number gets year 0, which the range test below
            // refuses like any other year outside the table.
            if (!(in >> year)) year = 0;
            // The range must be tested before folders.of(year), which indexes its array unchecked.
            // A bad line ends the reading, yet the answer stays true and the years read before it
            // are kept.
            if (year < FIRST_YEAR || year > LAST_YEAR) {
                log.log("Error in the config file");
                return true;
            }
            // Skips the four digits of the year: "2013 C:/max" leaves "C:/max". A year alone
            // clears its folder, and of two lines for one year the later wins.
            folders.of(year) = line.size() > 4 ? trim(line.substr(4)) : std::string();
        }
        return true;
    }
    // Something other than a regular file under the name (a named pipe) is neither read nor
    // written: opening it for writing would wait for a reader.
    const bool notRegular = errno == EINVAL || errno == EISDIR;
    log.log("Cannot read the config file, default one will be created");
    // The file is created before the registry is searched, so a folder that cannot be written ends
    // the call without any detection.
    std::FILE* f = notRegular ? nullptr : std::fopen(path.c_str(), "wb");
    if (!f) {
        log.messageBox("Cannot open/read/write file '" + path + "'", "Fatal error: Cannot create default config file.");
        return false;
    }
    std::vector<std::string> problems;
    const Win::RegistryStore registry = Win::RegistryStore::load(Win::registryFilePath(), &problems);
    int found = 0;
    for (int year = FIRST_YEAR; year <= LAST_YEAR; ++year) {
        std::string folder;
        if (!findMaxInstallDir(year, folder, registry)) continue;
        std::fprintf(f, "%d %s\r\n", year, folder.c_str());
        folders.of(year) = folder;
        ++found;
    }
    std::fclose(f);
    // With nothing found the new file stays behind empty. The next start reads it successfully as
    // a configuration without versions, so detection does not run again until the file is gone.
    if (found > 0)
        log.log("Creating default DrConfig.txt: found " + std::to_string(found) + " 3dsmax versions");
    else
        log.log("Warning: no 3dsmax versions detected on the machine. You can add them by hand in the config.txt "
                "file. Example syntax: 2013 C:/Program Files/Autodesk/3ds max 2013");
    return true;
}

int chooseVersion(const InstallFolders& folders, int year) {
    if (year < FIRST_YEAR || year > LAST_YEAR) return 0;
    // Searches upwards only: with 2012 and 2014 configured, a 2013 scene gets 2014 and a 2015
    // scene gets 0.
    for (int w = year; w <= LAST_YEAR; ++w)
        if (!folders.of(w).empty()) return w;
    return 0;
}

bool isShellSafeFolder(const std::string& folder) {
    // These are the characters that keep a meaning inside double quotes, or break the line. Spaces
    // and ';' pass, so the folder must stand within double quotes in the command.
    return folder.find_first_of("\"$`\\\n\r") == std::string::npos;
}

std::string escapeForLog(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up compare as above 0x7E instead of as negative numbers.
    for (unsigned char c : text) {
        // The backslash is escaped too, so a literal "\x0A" in the text cannot be mistaken for an
        // escaped newline.
        if (c < 0x20 || c > 0x7E || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// The IPv4 addresses of a dotted address or host name; empty when it has none.
std::vector<std::string> resolveMaster(const std::string& name) {
    std::vector<std::string> out;
    in_addr a{};
    // A dotted address is returned as it is, without asking the resolver.
    if (::inet_pton(AF_INET, name.c_str(), &a) == 1) return {name};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps getaddrinfo from listing an address once per type; the search below
    // drops duplicates that remain.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return out;
    for (addrinfo* i = found; i; i = i->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr, text, sizeof text);
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
    ::freeaddrinfo(found);
    return out;
}

bool isPrivateAddress(const std::string& address) {
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
    const std::uint32_t v = ntohl(a.s_addr);
    return (v >> 24) == 127 || (v >> 24) == 10 || (v >> 20) == (172u << 4 | 1) || (v >> 16) == (192u << 8 | 168) ||
           (v >> 16) == (169u << 8 | 254);
}

} // namespace

bool loadOptions(NodeOptions& options, const std::string& path, LogTarget& log, ResolveFunction resolve) {
    if (!resolve) resolve = resolveMaster;
    std::vector<std::string> lines;
    if (!readLines(path, lines)) return true;
    int number = 0;
    for (const std::string& raw : lines) {
        ++number;
        const std::string line = trim(raw);
        // '#' marks a comment only as the first character of the trimmed line; further on it
        // belongs to the value.
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        char* end = nullptr;
        // strtoll sets errno only on failure, so an older value has to be cleared for the overflow
        // test below.
        errno = 0;
        const long long n = std::strtoll(value.c_str(), &end, 10);
        // The whole value must be a positive number: "12x", "0", an empty value and one too large
        // for long long all fail.
        const bool numeric = !value.empty() && end && *end == 0 && errno == 0 && n > 0;
        std::string problem;
        if (eq == std::string::npos) {
            problem = "a \"key=value\" line is needed";
        } else if (key == "bindAddress") {
            in_addr a{};
            if (::inet_pton(AF_INET, value.c_str(), &a) == 1)
                options.bindAddress = value;
            else
                problem = "the bind address must be a dotted IPv4 address";
        } else if (key == "allowMaster") {
            if (value == "*") {
                options.allowEveryMaster = true;
            } else {
                // Names are resolved once, at loading; a later change of a host's address is not
                // noticed. Each address found is added, so repeated lines accumulate.
                const std::vector<std::string> found = value.empty() ? std::vector<std::string>() : resolve(value);
                if (found.empty())
                    problem = "the master \"" + escapeForLog(value) + "\" has no IPv4 address";
                for (const std::string& a : found) options.allowedMasters.push_back(a);
            }
        } else if (key == "maxSceneMegabytes") {
            // The upper limit keeps the byte count below 2^31: 2047 * 1024 * 1024 is 2146435072.
            if (numeric && n <= 2047)
                options.maxSceneBytes = n * 1024 * 1024;
            else
                problem = "a whole number from 1 to 2047 is needed";
        } else if (key == "maxJobMinutes") {
            // Jobs have no time limit any more; files that set one still load.
            log.log("Line " + std::to_string(number) + " of " + path +
                    ": maxJobMinutes is not used: a job runs until its renderer has exited");
        } else {
            problem = "unknown key";
        }
        // The first bad line ends the loading; options set by the lines before it remain set, so
        // the caller must heed the answer.
        if (!problem.empty()) {
            log.messageBox("Error in line " + std::to_string(number) + " of " + path + ": " + problem + ": " +
                               escapeForLog(line),
                           "Fatal error: bad node options");
            return false;
        }
    }
    return true;
}

bool masterAllowed(const NodeOptions& options, const std::string& address) {
    // Order matters: "*" overrides any list, and the private networks count only while no master
    // is listed. One allowMaster line therefore shuts out private addresses it does not name.
    if (options.allowEveryMaster) return true;
    if (options.allowedMasters.empty()) return isPrivateAddress(address);
    return std::find(options.allowedMasters.begin(), options.allowedMasters.end(), address) !=
           options.allowedMasters.end();
}

const char* const NODE_USAGE =
    "Usage: NuvelaNode [--help]\n"
    "The render node: answers masters on UDP 19666 and TCP 19668 and renders their jobs.\n"
    "Its data folder is drData/ in the current folder; DrConfig.txt there names the renderer\n"
    "installations, DrNodeOptions.txt the node's options (bindAddress, allowMaster,\n"
    "maxSceneMegabytes; see the README). A bindAddress of 127.0.0.0/8 also carries the\n"
    "link of the node's renderer, so several nodes can run on one machine.\n";

NodeCommand parseNodeArguments(int argc, char** argv, std::string& message) {
    // Each branch returns, so the first argument alone decides; without arguments message stays
    // untouched.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-help" || a == "-h" || a == "-?") {
            message = NODE_USAGE;
            return NodeCommand::HELP;
        }
        message = "NuvelaNode: unknown argument \"" + escapeForLog(a) + "\"\n" + NODE_USAGE;
        return NodeCommand::BAD;
    }
    return NodeCommand::RUN;
}

} // namespace Nuvela::Node
