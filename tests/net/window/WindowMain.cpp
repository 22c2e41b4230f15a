// Entry of test_net_gui: each process in a network namespace of its own when the system allows
// it, so that the node it starts and the test's master meet there and no other program.
#include <gtest/gtest.h>

#include "../../common/PrivateNetwork.h"

int main(int argc, char** argv) {
    Nuvela::Testing::enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
