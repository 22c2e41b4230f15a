// Which files a node's render may write: only regular files inside its job folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "OutputFiles.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary tree: job, with sub in it, is the folder to stay inside, and
// outside is its sibling, so a path can leave job and still lie under dir.
class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-outputs-XXXXXX";
        // mkdtemp fills in the X characters in place, so pattern has to be a writable array, and
        // dir can be read from it only after the call.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "job" / "sub");
        fs::create_directories(dir / "outside");
    }
    void TearDown() override {
        // The job folder is held outside the fixture and would otherwise still be set for the next
        // test.
        host::setJobFolder(L"");
        fs::remove_all(dir);
    }
    static std::wstring w(const fs::path& p) { return p.wstring(); }
    fs::path dir;
};

TEST_F(OutputFiles, AJobWritesOnlyRegularFilesInsideItsFolder) {
    const fs::path job = dir / "job";
    fs::create_directory_symlink(dir / "outside", job / "out");
    fs::create_directory_symlink(job / "sub", job / "in");
    // Neither x.png exists, so the verdict must come from where the link points: dangling.png
    // leads out and is refused, danglingIn.png stays in and passes.
    fs::create_symlink(dir / "outside" / "x.png", job / "dangling.png");
    fs::create_symlink(job / "sub" / "x.png", job / "danglingIn.png");
    fs::create_symlink(job / "loop.png", job / "loop.png");
    ASSERT_EQ(::mkfifo((job / "pipe.png").c_str(), 0600), 0);
    std::ofstream(job / "old.png") << "x";
    // Without a job folder nothing is confined.
    EXPECT_EQ(host::jobFolderProblem(w(dir / "outside" / "a.png")), L"");
    host::setJobFolder(w(job) + L"/");
    const std::wstring outside = L"it lies outside the job folder \"" + w(job) + L"/\"";
    const struct {
        fs::path file;
        std::wstring why;
    } cases[] = {
        {job / "a.png", L""},
        {job / "old.png", L""},
        {job / "sub" / "a.png", L""},
        {job / "in" / "a.png", L""},
        {job / "danglingIn.png", L""},
        {job / "missing" / "a.png", L""}, // the write fails on its own
        {dir / "outside" / "a.png", outside},
        {job / ".." / "outside" / "a.png", outside},
        {job / "sub" / ".." / ".." / "a.png", outside},
        {job / "out" / "a.png", outside},
        {job / "dangling.png", outside},
        {"/dev/null", outside},
        {job / "pipe.png", L"not a regular file"},
        {job / "sub", L"not a regular file"},
        {job, L"not a regular file"},
        {job / "loop.png", L"too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(host::jobFolderProblem(w(c.file)), c.why);
    }
    // A relative name is taken from the working folder.
    const fs::path cwd = fs::current_path();
    // From job/sub, ../../outside/a.png climbs to dir and down into outside. The working folder
    // belongs to the whole process, so it is put back before TearDown deletes the tree.
    fs::current_path(job / "sub");
    EXPECT_EQ(host::jobFolderProblem(L"a.png"), L"");
    EXPECT_EQ(host::jobFolderProblem(L"../../outside/a.png"), outside);
    fs::current_path(cwd);
}

} // namespace
