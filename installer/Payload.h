#pragma once
// The files the installer carries, by resource number, and the files each target receives.
#include <cstddef>
#include <string>
#include <vector>

namespace Nuvela::Installer {

// Resource numbers of the payload.
namespace Res {
inline constexpr int LICENCE = 105;
inline constexpr int CORE = 113;
inline constexpr int CORE_LEGACY = 1120;
inline constexpr int RENDERER_PLUGIN = 114;        // + version index
inline constexpr int RENDERER_PLUGIN_LEGACY = 121; // + version index
inline constexpr int UTILITY_PLUGIN = 6117;        // + version index
inline constexpr int UTILITY_PLUGIN_LEGACY = 5124; // + version index
inline constexpr int NODE_SERVER = 151;
// This system's host: its command-line renderer and library, for unpacked version folders.
inline constexpr int HOST_PROGRAM = 160;
inline constexpr int HOST_LIBRARY = 161;
// The platform library beside the core library, the host library and the node.
inline constexpr int PLATFORM_LIBRARY = 162;
} // namespace Res

struct PayloadFile {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool found = false;
};

class Payload {
public:
    virtual ~Payload() = default;
    // The bytes of one resource; found is false for an unknown number. The bytes stay valid
    // for the life of the payload.
    virtual PayloadFile file(int id) const = 0;
};

// The payload built into this program.
const Payload& embeddedPayload();

// One file of a target: resource, name relative to the target folder, and whether an
// existing file is replaced (otherwise it is kept).
struct InstallEntry {
    int id;
    std::string name;
    bool replace;
};

// The files one host version receives, in writing order. Slot 3 (2014) receives the 2013
// plug-ins under the 2013 names. withHost adds the host program and library (kept when present).
std::vector<InstallEntry> maxSlotFiles(int slot, bool legacyBuild, bool withHost);
// Whether the payload's legacy (SSE2) files differ from the SSE4.1 ones; when they are the same
// bytes, one build serves every processor.
bool hasLegacyVariant(const Payload& payload);
// The files of the render node's folder.
std::vector<InstallEntry> nodeServerFiles();
// Files of older releases that the clean-up removes, in order.
const std::vector<std::string>& obsoleteFiles();

} // namespace Nuvela::Installer
