// Fuzzes the proxy's .obj reader: any input parses into a mesh whose every index lies inside
// its arrays, or fails with the format's message and leaves the mesh untouched.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ProxyFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    proxyfuzz::run(Nuvela::parseObj, std::string_view(reinterpret_cast<const char*>(data), size), "NuvelaProxy: Invalid OBJ file");
    return 0;
}
