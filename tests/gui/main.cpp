// The window tests' entry point: the library's GUI thread for the whole run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/ICore.h"
#include "wx/GuiThread.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Nuvela::ICore::initLib(false);
        ASSERT_TRUE(Nuvela::Gui::isAvailable()) << "the window tests need a display (run them under xvfb-run)";
    }
    void TearDown() override {
        Nuvela::ICore::shutdownLib();
    }
};

} // namespace

int main(int argc, char** argv) {
    // The user's locale as GTK would take it up (see LibraryTest.GtkKeepsTheCLocale).
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // A child started without a display (CancelWindowHeadless) sets the library up itself.
    if (!std::getenv("NUVELA_GUI_TEST_HEADLESS")) ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
    return RUN_ALL_TESTS();
}
