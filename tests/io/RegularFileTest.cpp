// The readers' opening rule: regular files only, opened without waiting on a named pipe or a
// device; and the core library's readers given a named pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/PipeWatchdog.h"
#include "TempDir.h"
#include "api/SettingsStore.h"
#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "math/Bitmap.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "io/BinaryStream.h"
#include "io/ConfParser.h"
#include "io/FileReader.h"
#include "wx/ImageIo.h"
#include "win/RegularFile.h"
#include "win/Registry.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

// Builds one file system entry of each kind, opens each path through openRegularFile, then checks
// that fopenRegularFile and isRegularFileToRead agree with it on the plain file and on the pipe
// without a writer. The socket and both ends of the busy pipe stay open until the end, since the
// table's cases depend on them.
TEST(RegularFile, OpensRegularFilesOnlyAndNeverWaits) {
    TempDir dir;
    const std::string file = dir.file("file.txt"), pipe = dir.file("pipe"), busyPipe = dir.file("busy"),
                      socketPath = dir.file("socket");
    TempDir::writeBytes(file, "12345");
    PipeWatchdog::makeFifo(pipe);
    PipeWatchdog::makeFifo(busyPipe);
    fs::create_symlink(file, dir.file("to-file"));
    fs::create_symlink(pipe, dir.file("to-pipe"));
    // A pipe that has a writer opens at once: it is refused all the same.
    const int reader = ::open(busyPipe.c_str(), O_RDONLY | O_NONBLOCK);
    // The read end has to be opened first: a non-blocking open for writing fails with ENXIO while
    // a pipe has no reader. Once this succeeds, the pipe has a writer, so even a blocking open for
    // reading would return at once.
    const int writer = ::open(busyPipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // The bind below creates the socket's entry in the directory; no listen is needed, because the
    // test only opens the path as a file.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the array is copied, so the zero left by the value initialization
    // still ends the path.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::string path;
        // A positive value is the errno expected from the failed open. With -1 the open must fail,
        // but neither errno nor reason is compared, because they depend on how the test is run.
        int error; // 0: opened
        const char* reason;
    };
    // Links are followed, so each gives the answer of its target. The empty name yields the
    // directory's own path with a trailing separator, hence EISDIR, while the pipes and devices
    // give EINVAL.
    const Case cases[] = {
        {file, 0, ""},
        {dir.file("to-file"), 0, ""},
        {dir.file("missing"), ENOENT, "No such file or directory"},
        {dir.file("file.txt/below"), ENOTDIR, "Not a directory"},
        {dir.file(""), EISDIR, "not a regular file"},
        {pipe, EINVAL, "not a regular file"},
        {dir.file("to-pipe"), EINVAL, "not a regular file"},
        {busyPipe, EINVAL, "not a regular file"},
        {"/dev/zero", EINVAL, "not a regular file"},
        {"/dev/tty", -1, nullptr}, // ENXIO without a terminal, else not a regular file
        {socketPath, ENXIO, "No such device or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        // A marker no case can produce: success must replace it with the file's 5 bytes, and a
        // refusal must leave it at 99.
        std::uint64_t size = 99;
        int error = 0; // errno of the reader's thread
        const int fd = PipeWatchdog::run({c.path}, [&] {
            const int opened = Win::openRegularFile(c.path, &reason, &size);
            // errno belongs to each thread, so it is copied here, straight after the call; the
            // test's own thread would see a different value.
            error = errno;
            return opened;
        }, c.path);
        if (c.error == 0) {
            ASSERT_GE(fd, 0) << reason;
            EXPECT_EQ(size, 5u);
            // The descriptor must come back without O_NONBLOCK, whatever way it was opened, so
            // that callers can use it like one from a plain open.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block as usual";
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            char bytes[8] = {};
            // The buffer is larger than the file, so a result of 5 shows that the whole content is
            // still ahead of the file position and that nothing was consumed by the check.
            EXPECT_EQ(::read(fd, bytes, sizeof bytes), 5);
            ::close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(size, 99u);
        // Leaves out the -1 case, whose reason is null and could not be compared with a string.
        if (c.error > 0) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(reason, c.reason);
        }
    }
    // The stdio form and the check give the same answers.
    std::FILE* opened = Win::fopenRegularFile(file);
    ASSERT_NE(opened, nullptr);
    std::fclose(opened);
    EXPECT_EQ(Win::fopenRegularFile(pipe), nullptr);
    EXPECT_EQ(errno, EINVAL);
    std::string reason;
    EXPECT_TRUE(Win::isRegularFileToRead(file, &reason));
    // The same string served the successful call before, so the text compared next has to come
    // from this refusal.
    EXPECT_FALSE(Win::isRegularFileToRead(pipe, &reason));
    EXPECT_EQ(reason, "not a regular file");
    ::close(listening);
    ::close(writer);
    ::close(reader);
}

// Each reader of the core library and the platform layer, given a named pipe that has no
// writer: it ends promptly with its file error and leaves the pipe as it was.
TEST(RegularFile, CoreReadersRefuseANamedPipeAtOnce) {
    // Done before the cases run, as some of them create a SettingsStore; clearRegistry at the end
    // takes the descriptors out again for the tests that follow.
    PropertyDescriptor::registerBuiltins(false);
    TempDir dir;
    const std::string pipe = dir.file("pipe.exr");
    PipeWatchdog::makeFifo(pipe);
    // Turns a throwing reader into one that returns text, so all cases can be compared alike. A
    // reader that returns normally yields a sentence containing none of the expected texts, so the
    // case fails; exceptions of other types pass through.
    auto fileError = [](const std::function<void()>& read) -> std::string {
        try {
            read();
        } catch (const Exception& e) {
            return e.getMessage().toNarrow();
        }
        return "read without an error";
    };
    struct Case {
        const char* reader;
        // Returns the error text, however the reader reports it: by an exception, through an error
        // string or in a list of problems.
        std::function<std::string()> read;
        const char* expected;
    };
    const Case cases[] = {
        {"conf file",
         [&] {
             return fileError([&] {
                 SettingsStore store;
                 // This mode may write to the path as well as read it, so the check of the file
                 // type after each case matters here in particular.
                 ConfParser().parseFile(String(pipe), &store, ConfParser::WRITE_DEFAULT_IF_MISSING, nullptr);
             });
         },
         "Cannot open/read/write file '"},
        {"GI cache", [&] { return fileError([&] { BinaryStream().openRead(String(pipe)); }); }, "Cannot open/read/write file '"},
        {"text file", [&] { return fileError([&] { FileReader reader{String(pipe)}; }); }, "Cannot open/read/write file '"},
        {"EXR image",
         [&] {
             return fileError([&] {
                 Bitmap<Rgb, 1> colour;
                 loadImage(String(pipe), colour, nullptr, ImageFormat::EXR);
             });
         },
         "Cannot open/read/write file '"},
        {"PNG image",
         [&] {
             return fileError([&] {
                 Bitmap<Rgb, 1> colour;
                 // The format is passed explicitly, although the shared pipe's name ends in .exr.
                 loadImage(String(pipe), colour, nullptr, ImageFormat::PNG);
             });
         },
         "Cannot open/read/write file '"},
        {"EXR dump",
         [&] {
             FrameBuffer fb;
             SettingsStore settings;
             settings.set(110, 4);
             settings.set(111, 3);
             fb.setup(settings, nullptr, 0);
             std::string error;
             // The outcome is taken from the return value and the error string, so fileError is
             // not used here.
             return loadExr(fb, pipe, &error) ? std::string("read without an error") : error;
         },
         "not a regular file"},
        {"registry",
         [&] {
             std::vector<std::string> problems;
             Win::RegistryStore::load(pipe, &problems);
             return problems.empty() ? std::string("read without an error") : problems.front();
         },
         "cannot read registry file '"},
    };
    for (const Case& c : cases) {
        // The reader's text is handed back by the watchdog, and the expectations run here, outside
        // the watched call.
        const std::string message = PipeWatchdog::run({pipe}, c.read, c.reader);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.reader << ": " << message;
        EXPECT_NE(message.find(pipe), std::string::npos) << c.reader << ": " << message;
        // A pipe that was deleted would give the type not_found and one replaced by a file would
        // give regular, so either shows up as a mismatch.
        EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo) << c.reader;
    }
    // The loop uses EXPECT rather than ASSERT, so a failed check does not return early and skip
    // this cleanup.
    PropertyDescriptor::clearRegistry();
}

} // namespace
