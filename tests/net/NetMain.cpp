// Entry of test_net. Started under the name "3dsmaxcmd" the program plays the host's
// command-line renderer (see FakeMaxCmd.cpp); otherwise it runs the tests, each process in a
// network namespace of its own when the system allows it, so that the fixed ports of
// distributed rendering meet no other program.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "NetFixture.h"

#include "common/PrivateNetwork.h"

namespace Nuvela::Testing {

bool gPrivateNetwork = false;

bool privateNetwork() { return gPrivateNetwork; }

} // namespace Nuvela::Testing

int main(int argc, char** argv) {
    const std::string name = argv[0];
    const std::size_t slash = name.rfind('/');
    if (name.substr(slash == std::string::npos ? 0 : slash + 1) == "3dsmaxcmd")
        return Nuvela::Testing::fakeMaxMain(argc, argv);
    Nuvela::Testing::gPrivateNetwork = Nuvela::Testing::enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
