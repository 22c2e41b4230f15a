// libFuzzer target of the host's JSON scene loader: any text either loads (and is saved and
// cleared again) or gives an error naming the file, never a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MaxHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        host::setLogSink([](host::LogLevel, const std::wstring&) {});
        host::registerNativeClasses();
        return true;
    }();
    (void)ready;
    std::wstring error;
    host::SceneGlobals globals;
    // No base folder: file names in the text stay as given (and are not opened by loading,
    // except OBJ meshes, which fail cleanly when missing).
    if (host::loadJsonSceneText(reinterpret_cast<const char*>(data), size, L"fuzz.json", L"", error, nullptr, &globals)) {
        std::vector<uint8_t> bytes;
        host::saveSceneBytes(bytes, error);
        host::clearScene();
        if (globals.renderer) {
            globals.renderer->DeleteMe();
        }
        if (globals.environment) {
            globals.environment->DeleteMe();
        }
    } else if (error.rfind(L"\"fuzz.json\": ", 0) != 0) {
        __builtin_trap(); // every error names the file
    }
    return 0;
}
