// An installed tree works: the installed plug-ins load in the command-line renderer and render
// a scene, an unpacked version folder renders with its own host program, and the installed
// render node starts and answers discovery. Each run is in a network namespace of its own when
// the system allows, so the node's fixed ports meet no other program.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include "InstallRun.h"
#include "InstallState.h"
#include "Support.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"

#include "common/PrivateNetwork.h"

namespace Nuvela::Installer {

using Testing::TempFolder;
namespace fs = std::filesystem;
using Testing::readBytes;

namespace {

// Runs a command line in folder with the given extra environment; answers the exit code and
// fills output with its standard output and error.
int run(const std::string& folder, const std::string& command, std::string& output) {
    const std::string line = "cd '" + folder + "' && " + command + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double meanOf(const std::string& png) {
    wxImage image;
    if (!image.LoadFile(png, wxBITMAP_TYPE_PNG)) return -1;
    const unsigned char* p = image.GetData();
    const std::size_t n = std::size_t(image.GetWidth()) * image.GetHeight() * 3;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return sum / double(n);
}

// Installs the 2015 slot and the unpack slot from the real payload.
class InstalledTree : public ::testing::Test {
protected:
    void SetUp() override {
        state.install[4] = state.install[UNPACK_SLOT] = state.install[SERVER_SLOT] = true;
        state.folders[4] = (root.path() / "host").wstring();
        state.folders[SERVER_SLOT] = (root.path() / "programs/Nuvela").wstring();
        state.folders[UNPACK_SLOT] = (root.path() / "unpacked").wstring();
        runInstall(state, embeddedPayload());
        ASSERT_EQ(state.errorLog, L"");
    }
    std::string renderCommand(const std::string& program, const std::string& plugins) const {
        return "env -u DISPLAY NUVELA_REGISTRY=/nonexistent '" + program + "' '" NUVELA_SCENES "/room.json' -o:out.png " +
               "-width:24 -height:24 -plugins:'" + plugins + "'";
    }
    TempFolder root;
    InstallState state;
};

} // namespace

TEST_F(InstalledTree, TheInstalledPayloadIsTheEmbeddedOne) {
    const Payload& payload = embeddedPayload();
    const PayloadFile core = payload.file(Res::CORE);
    ASSERT_TRUE(core.found);
    EXPECT_EQ(readBytes(root.path() / "host/libNuvela_Release.so"),
              std::string(reinterpret_cast<const char*>(core.data), core.size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(core.data), 4), "\x7f" "ELF");
    for (int id : {117, 124, 6120, 5127, 108, 152}) EXPECT_FALSE(payload.file(id).found) << id;
    const PayloadFile licence = payload.file(Res::LICENCE);
    ASSERT_TRUE(licence.found);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(licence.data), licence.size).find("LICENCE"),
              std::string::npos);
}

TEST_F(InstalledTree, TheInstalledPluginsRenderInTheHost) {
    // The build's host program with the installed slot's plug-ins, then an unpacked version
    // folder with its own host program: both load the two installed modules and render.
    struct Case {
        std::string program, folder;
    };
    const std::string host = (root.path() / "host").string();
    const std::string unpacked = (root.path() / "unpacked/2015").string();
    for (const Case& c : {Case{NUVELA_MAXCMD, host}, Case{unpacked + "/3dsmaxcmd", unpacked}}) {
        std::string output;
        EXPECT_EQ(run(c.folder, renderCommand(c.program, c.folder + "/plugins"), output), 0) << output;
        EXPECT_NE(output.find("2 plug-in module(s) loaded from \"" + c.folder + "/plugins\""), std::string::npos)
            << output;
        // The room is lit by its ceiling panel: a rendered image is far from black.
        EXPECT_GT(meanOf(c.folder + "/out.png"), 10.0) << output;
    }
}

TEST_F(InstalledTree, TheInstalledNodeStartsAndAnswersDiscovery) {
    const std::string folder = (root.path() / "programs/Nuvela/NuvelaNode").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) std::_Exit(126);
        if (!std::freopen("node-output.txt", "w", stdout)) std::_Exit(126);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("NUVELA_REGISTRY", "/nonexistent", 1);
        const std::string program = folder + "/NuvelaNode";
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    auto socket = Dr::Datagram::open(std::string(), 0, false);
    ASSERT_TRUE(socket);
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < end) {
        socket->sendWord("127.0.0.1", DR_DISCOVERY_PORT, DrSignal::MASTER_HELLO);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::uint32_t word;
        std::string from;
        int port;
        while (socket->receiveWord(word, from, port)) answered |= word == DrSignal::ACKNOWLEDGE;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(answered) << readBytes(folder + "/node-output.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_regular_file(folder + "/drData/DrLog.txt"));
}

} // namespace Nuvela::Installer

int main(int argc, char** argv) {
    Nuvela::Testing::enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    wxImage::AddHandler(new wxPNGHandler);
    return RUN_ALL_TESTS();
}
