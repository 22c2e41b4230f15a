// The interactive render is offered in developer mode only, which a process reads once from
// the registry: this program points the registry at a file that turns it on before any test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path registry = fs::temp_directory_path() / ("nuvela-activeshade-registry-" + std::to_string(::getpid()));
    std::ofstream(registry) << "HKLM\\SOFTWARE\\Nuvela\\developmentVer=1\n";
    ::setenv("NUVELA_REGISTRY", registry.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    fs::remove(registry);
    return result;
}
