// Registration follows the developer-mode switch of the registry.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "settings/PropertyDescriptor.h"
#include "base/WinApi.h"

namespace Nuvela {
namespace {

// Points the registry at a file of its own holding one developmentVer line, for one test.
class DeveloperSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("NUVELA_REGISTRY");
        // Kept apart from the text because an unset variable and one set to an empty string both
        // leave old_ empty, yet TearDown must restore them differently.
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        // The process id keeps test processes running side by side from writing to the same file.
        path_ = std::filesystem::temp_directory_path() /
                ("nuvela-settings-registry-" + std::to_string(::getpid()));
        setenv("NUVELA_REGISTRY", path_.c_str(), 1);
    }
    void TearDown() override {
        PropertyDescriptor::clearRegistry();
        std::filesystem::remove(path_);
        if (hadOld_) setenv("NUVELA_REGISTRY", old_.c_str(), 1);
        else unsetenv("NUVELA_REGISTRY");
        // Comes after the variable is restored, so a later query cannot see the removed file's
        // setting.
        detail::resetDevelopmentEnviroForTesting();
    }
    void registerWith(const std::string& value) {
        // The stream is a temporary: it truncates the file, writes the line and closes at the
        // semicolon, so the text is on disk before the reset and the registration.
        std::ofstream(path_) << "HKLM\\SOFTWARE\\Nuvela\\developmentVer=" << value << "\n";
        detail::resetDevelopmentEnviroForTesting();
        PropertyDescriptor::registerBuiltins();
    }

    std::filesystem::path path_;
    std::string old_;
    bool hadOld_ = false;
};

TEST_F(DeveloperSwitch, ReleaseDefaultsOnlyOutsideDeveloperMode) {
    registerWith(std::to_string(WinApi::DEVELOPER_MODE_NUMBER));
    ASSERT_TRUE(WinApi::isDevelopmentEnviro());
    EXPECT_EQ(PropertyDescriptor::get(148)->defaultValue.getFloat(), 0.0f);
    Rgb exit = PropertyDescriptor::get(193)->defaultValue.getRgb();
    EXPECT_EQ(exit, Rgb(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), 3926374u);

    // The registry is still filled here, so the second registration must replace the defaults. The
    // hash stays equal because it covers keys, not default values.
    registerWith(std::to_string(WinApi::DEVELOPER_MODE_NUMBER + 1));
    ASSERT_FALSE(WinApi::isDevelopmentEnviro());
    EXPECT_EQ(PropertyDescriptor::get(148)->defaultValue.getFloat(), 20.0f);
    EXPECT_EQ(PropertyDescriptor::get(193)->defaultValue.getRgb(), Rgb::BLACK);
    EXPECT_EQ(PropertyDescriptor::get(180)->defaultValue.getBool(), false);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), 3926374u);
}

} // namespace
} // namespace Nuvela
