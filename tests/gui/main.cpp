// The window tests' entry point: the library's GUI thread for the whole run.
#include <gtest/gtest.h>

#include <wx/image.h>

#include "misc/PropertyDescriptor.h"
#include "misc/wx/GuiThread.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Nuvela::PropertyDescriptor::registerBuiltins(false);
        ASSERT_TRUE(Nuvela::Gui::startThread([] { wxInitAllImageHandlers(); }))
            << "the window tests need a display (run them under xvfb-run)";
    }
    void TearDown() override {
        Nuvela::Gui::stopThread({});
        Nuvela::PropertyDescriptor::clearRegistry();
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
    return RUN_ALL_TESTS();
}
