// libFuzzer target of the host's scene-file loader: any bytes either load (and are cleared
// again) or give an error, never a crash or a leak.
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
    const std::vector<uint8_t> bytes(data, data + size);
    std::wstring error;
    if (host::loadSceneBytes(bytes, error)) {
        std::vector<uint8_t> again;
        host::saveSceneBytes(again, error);
        host::clearScene();
        host::resetRenderSettings();
    }
    return 0;
}
