// Fuzzes the proxy's .nmesh reader: any input parses into a mesh whose every index lies inside
// its arrays, or fails with the format's message and leaves the mesh untouched.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ProxyFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    proxyfuzz::run(Nuvela::parseNMesh, std::string_view(reinterpret_cast<const char*>(data), size), "File is not valid nuvela binary mesh");
    return 0;
}
