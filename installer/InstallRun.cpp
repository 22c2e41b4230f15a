/*
 * Writes payload files into the ticked target slots and gathers failures in state.errorLog.
 * prepareResult notes an unfit system and calls runInstall, which walks the slots and hands each
 * listed file to writeResourceFile. A failed file adds a line and the run goes on with the next
 * one. resultText takes an empty log as success, so the log must be empty before the run starts.
 */
#include "InstallRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "InstallState.h"
#include "Payload.h"
#include "SystemTests.h"
#include "win/CodePage.h"

namespace Nuvela::Installer {

namespace {

std::wstring widen(const std::string& s) { return Win::multiByteToWide(s.data(), s.size()); }

// The path as the file system sees it: UTF-8 with '\' read as '/'.
std::string fsPath(const std::wstring& path) {
    std::string narrow = Win::wideToMultiByte(path.data(), path.size());
    // To POSIX calls a backslash is an ordinary character, so without this "plugins\a.dll" would
    // be a single file name.
    for (char& c : narrow)
        if (c == '\\') c = '/';
    return narrow;
}

void logLine(InstallState& state, const wchar_t* what, const std::wstring& path) {
    state.errorLog += what;
    state.errorLog += L" \"";
    state.errorLog += path;
    state.errorLog += L"\".\n";
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing and is
    // not replaced when overwrite is off.
    return ::lstat(path.c_str(), &st) == 0;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        // write may take only part of the data: if it accepts 6 of 10 bytes, the next round sends
        // the other 4.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the bytes to a temporary file beside target and renames it into place. The temporary
// file is new (never an existing file or link of that name). A file already there must be
// writable, as opening it for writing would need, and keeps its mode; a new file gets the mode
// of a program.
bool replaceFile(const std::string& target, const PayloadFile& file) {
    // The mask can only be read by setting it, so it is set to 0 and put straight back. A mask of
    // 022 leaves 0755, and 077 leaves 0700.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0755 & ~mask;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // rename needs write access to the folder only, so this test is what keeps a read-only
        // file from being replaced. The mode bits are tested as well because access() grants root
        // writing regardless of them.
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
        mode = st.st_mode & 07777;
    }
    // The same folder means the same file system, which rename requires.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file with mode 0600, so the wanted mode has to be set explicitly.
    bool ok = ::fchmod(fd, mode) == 0;
    // The call stands before "&& ok" here and in the next two steps, so that close runs even after
    // a failure. rename is the reverse: it runs only if everything before it succeeded.
    ok = writeAll(fd, file.data, file.size) && ok;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

} // namespace

bool createFoldersForFile(const std::wstring& path) {
    const std::string p = fsPath(path);
    // For "/opt/max/a.dll" the prefixes are "/", "/opt/" and "/opt/max/"; the part after the last
    // slash is never created. stat follows links, so a link to a folder is accepted.
    for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        const std::string prefix = p.substr(0, slash + 1);
        struct stat st;
        if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (::mkdir(prefix.c_str(), 0755) != 0) return false;
    }
    return true;
}

void writeResourceFile(InstallState& state, const Payload& payload, int id, const std::wstring& path, bool overwrite) {
    if (!createFoldersForFile(path)) {
        logLine(state, L"Cannot create folder for file", path);
        return;
    }
    const std::string target = fsPath(path);
    // Keeping an existing file is not a failure and logs nothing.
    if (!overwrite && exists(target)) return;
    const PayloadFile file = payload.file(id);
    if (!file.found || !replaceFile(target, file)) logLine(state, L"Cannot write file", path);
}

void removeObsoleteFile(InstallState& state, const std::wstring& path) {
    const std::string p = fsPath(path);
    struct stat st;
    // A file that is not there needs no removal and no log line.
    if (::lstat(p.c_str(), &st) != 0) return;
    // A file without write permission is read-only: it stays, as the user protected it.
    const bool readOnly = S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
    if (readOnly || ::unlink(p.c_str()) != 0) logLine(state, L"Cannot remove file", path);
}

void installForMax(InstallState& state, const Payload& payload, int slot, const std::wstring& folder, bool withHost) {
    for (const InstallEntry& e : maxSlotFiles(slot, state.legacyBuild, withHost))
        writeResourceFile(state, payload, e.id, folder + widen(e.name), e.replace);
}

void installNodeServer(InstallState& state, const Payload& payload, const std::wstring& folder) {
    for (const InstallEntry& e : nodeServerFiles())
        writeResourceFile(state, payload, e.id, folder + widen(e.name), e.replace);
}

void runInstall(InstallState& state, const Payload& payload) {
    for (int s = 0; s < SLOT_COUNT; ++s) {
        std::wstring& folder = state.folders[s];
        if (!state.install[s] || folder.empty()) continue;
        // folder is a reference, so the added separator is stored in the state too; the names
        // below are appended to it directly.
        if (folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
        if (s < MAX_SLOT_COUNT) {
            // Removal comes before installing, so a name found in both lists is written again
            // afterwards.
            if (state.cleanUp)
                for (const std::string& name : obsoleteFiles()) removeObsoleteFile(state, folder + widen(name));
            installForMax(state, payload, s, folder);
        } else if (s == SERVER_SLOT) {
            installNodeServer(state, payload, folder + L"NuvelaNode/");
        } else if (s == UNPACK_SLOT) {
            // Unpacking writes each host version into its own year folder, "2011/" to "2015/",
            // with the host's files included.
            for (int v = 0; v < MAX_SLOT_COUNT; ++v)
                installForMax(state, payload, v, folder + std::to_wstring(FIRST_YEAR + v) + L"/", true);
            installNodeServer(state, payload, folder + L"NuvelaNode/");
        } else {
            throw std::logic_error("STOP src/Functions 185");
        }
    }
}

void prepareResult(InstallState& state, const Payload& payload, const SystemTests& system) {
    // This line alone makes resultText report errors, even if every file is written.
    if (!meetsMinimalRequirements(system)) state.errorLog += L"Your computer does not meet the minimal requirements.\n";
    runInstall(state, payload);
}

ResultText resultText(const InstallState& state) {
    if (state.errorLog.empty()) return {SUCCESS_TEXT, false};
    return {L"There were errors during the install:\n\n" + state.errorLog, true};
}

} // namespace Nuvela::Installer
