/*
 * Judges output paths before anything is written and answers with a text saying what is wrong,
 * empty when nothing is. One check looks at the file system: the file itself, or the folder it
 * would be created in. The other compares the path, links resolved, with the job folder that
 * setJobFolder stored, so setJobFolder has to run first; with no folder stored it accepts every
 * path.
 */
#include "OutputFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "win/CodePage.h"
#include "win/RegularFile.h"

namespace host {

namespace fs = std::filesystem;

namespace {

std::string narrowText(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.data(), s.size()); }
std::wstring wideText(const std::string& s) { return Nuvela::Win::multiByteToWide(s.data(), s.size()); }

// Links followed at most before a name counts as a loop.
constexpr int kMaxLinks = 40;

// The folder is kept twice: as given, for messages and jobFolder(), and resolved, for comparing
// paths.
std::wstring& jobFolderText() {
    static std::wstring folder;
    return folder;
}
fs::path& jobFolderPath() {
    static fs::path folder;
    return folder;
}

} // namespace

std::wstring outputFileProblem(const std::wstring& path) {
    const std::string file = Nuvela::Win::wideToMultiByte(path.data(), path.size());
    auto quoted = [](const std::string& text) { return L"\"" + Nuvela::Win::multiByteToWide(text.data(), text.size()) + L"\""; };
    auto reason = [](int error) {
        const char* text = std::strerror(error);
        return Nuvela::Win::multiByteToWide(text, std::strlen(text));
    };
    if (file.empty()) {
        return L"no file name";
    }
    struct stat st {};
    // stat follows links, so a link is judged by its target; a link to a missing file gives ENOENT
    // and goes on to the folder checks.
    if (::stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return L"a folder has that name";
        }
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
            // Files are written beside their name and moved over it: a device is never replaced.
            const std::string why = Nuvela::Win::NOT_A_REGULAR_FILE;
            return std::wstring(why.begin(), why.end());
        }
        if (::access(file.c_str(), W_OK) != 0) {
            return L"the file cannot be replaced (" + reason(errno) + L")";
        }
        return L"";
    }
    // Saved now because the stat calls below overwrite errno.
    const int missing = errno;
    if (missing == ENOTDIR) {
        // A file stands where the path needs a folder: name it.
        for (std::filesystem::path up = std::filesystem::path(file).parent_path(); !up.empty(); up = up.parent_path()) {
            // For "/a/b.txt/c/d.exr" with b.txt a file, stat fails on "/a/b.txt/c", then succeeds
            // on "/a/b.txt", which is the name reported.
            if (::stat(up.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                return quoted(up.string()) + L" is a file, not a folder";
            }
            // The root is its own parent, so the climb has to stop there.
            if (up == up.parent_path()) {
                break;
            }
        }
    }
    if (missing != ENOENT) {
        return reason(missing);
    }
    std::string folder = std::filesystem::path(file).parent_path().string();
    if (folder.empty()) {
        folder = ".";
    }
    if (::stat(folder.c_str(), &st) != 0) {
        return errno == ENOENT ? L"the folder " + quoted(folder) + L" does not exist" : L"the folder " + quoted(folder) + L": " + reason(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return quoted(folder) + L" is not a folder";
    }
    // Creating a file needs write permission on its folder and search permission to reach names
    // inside it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return L"the folder " + quoted(folder) + L" cannot be written (" + reason(errno) + L")";
    }
    return L"";
}

void setJobFolder(const std::wstring& folder) {
    jobFolderText() = folder;
    jobFolderPath().clear();
    if (folder.empty()) {
        return;
    }
    std::error_code ec;
    // canonical needs an existing folder; for a missing one the fallback tidies the text alone,
    // turning "/jobs/../out" into "/out".
    fs::path resolved = fs::canonical(narrowText(folder), ec);
    if (ec) {
        resolved = fs::absolute(narrowText(folder), ec).lexically_normal();
    }
    jobFolderPath() = resolved;
}

std::wstring jobFolder() { return jobFolderText(); }

std::wstring jobFolderProblem(const std::wstring& path) {
    const fs::path& folder = jobFolderPath();
    if (folder.empty()) {
        return L"";
    }
    const std::wstring outside = L"it lies outside the job folder \"" + jobFolderText() + L"\"";
    std::error_code ec;
    fs::path p = fs::absolute(narrowText(path), ec);
    if (ec || path.empty()) {
        return outside;
    }
    // The existing part of the path with its links followed, the rest as written; a last name
    // that is a link to a missing file is followed to where the file would be created.
    struct stat st {};
    int links = 0;
    for (;; ++links) {
        p = fs::weakly_canonical(p, ec);
        if (ec == std::errc::too_many_symbolic_link_levels) {
            return L"too many levels of symbolic links";
        }
        if (ec) {
            return outside;
        }
        // lstat does not follow links, so a link still found here is one that weakly_canonical
        // could not resolve because its target is missing.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        if (links == kMaxLinks) {
            return L"too many levels of symbolic links";
        }
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) {
            return outside;
        }
        // A relative target counts from the link's own folder; an absolute one replaces the whole
        // left side. The next round resolves the result again, as it may be a link too.
        p = p.parent_path() / target;
    }
    // Whole path components are compared, not text: under "/jobs/a", "/jobs/a/x.exr" gives
    // "x.exr", while "/jobs/ab/x.exr" gives "../ab/x.exr" and is refused. A result of "." is the
    // job folder itself.
    const fs::path rel = p.lexically_relative(folder);
    if (rel.empty() || rel == "." || *rel.begin() == "..") {
        return rel == "." ? wideText(Nuvela::Win::NOT_A_REGULAR_FILE) : outside;
    }
    if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return wideText(Nuvela::Win::NOT_A_REGULAR_FILE);
    }
    return L"";
}

} // namespace host
