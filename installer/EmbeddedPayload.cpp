/*
 * Answers payload lookups with byte ranges linked into the program itself. The macro declares a
 * start and an end symbol for each item, file() maps a resource number to one such pair, and
 * bytes() turns the pair into a pointer and a length. Nothing is copied, so the pointers stay
 * valid while the program runs.
 */
#include "Payload.h"

#define NUVELA_PAYLOAD_SYMBOLS(name)                                                          \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char nuvela_payload_##name[]; \
    extern "C" __attribute__((visibility("hidden"))) const unsigned char nuvela_payload_##name##_end[];
NUVELA_PAYLOAD_SYMBOLS(core)
NUVELA_PAYLOAD_SYMBOLS(renderer)
NUVELA_PAYLOAD_SYMBOLS(utility)
NUVELA_PAYLOAD_SYMBOLS(node)
NUVELA_PAYLOAD_SYMBOLS(host_program)
NUVELA_PAYLOAD_SYMBOLS(host_library)
NUVELA_PAYLOAD_SYMBOLS(platform)
NUVELA_PAYLOAD_SYMBOLS(licence)
#undef NUVELA_PAYLOAD_SYMBOLS

namespace Nuvela::Installer {

namespace {

// end is the address just past the last byte, so the difference is the exact size.
PayloadFile bytes(const unsigned char* begin, const unsigned char* end) {
    return {begin, static_cast<std::size_t>(end - begin), true};
}

// This build has one processor variant: the SSE4.1 and SSE2 numbers name the same files, and
// every host version receives the plug-ins of this system's host.
class EmbeddedPayload final : public Payload {
public:
    PayloadFile file(int id) const override {
        // True for base + 0, 1, 2 and 4. Offset 3 is refused, and so is an id below base, whose
        // offset is negative.
        const auto versionOf = [id](int base) {
            const int v = id - base;
            return v >= 0 && v <= 4 && v != 3;
        };
        if (id == Res::CORE || id == Res::CORE_LEGACY) return bytes(nuvela_payload_core, nuvela_payload_core_end);
        if (versionOf(Res::RENDERER_PLUGIN) || versionOf(Res::RENDERER_PLUGIN_LEGACY))
            return bytes(nuvela_payload_renderer, nuvela_payload_renderer_end);
        if (versionOf(Res::UTILITY_PLUGIN) || versionOf(Res::UTILITY_PLUGIN_LEGACY))
            return bytes(nuvela_payload_utility, nuvela_payload_utility_end);
        switch (id) {
        case Res::NODE_SERVER: return bytes(nuvela_payload_node, nuvela_payload_node_end);
        case Res::HOST_PROGRAM: return bytes(nuvela_payload_host_program, nuvela_payload_host_program_end);
        case Res::HOST_LIBRARY: return bytes(nuvela_payload_host_library, nuvela_payload_host_library_end);
        case Res::PLATFORM_LIBRARY: return bytes(nuvela_payload_platform, nuvela_payload_platform_end);
        case Res::LICENCE: return bytes(nuvela_payload_licence, nuvela_payload_licence_end);
        // An unlisted number gives a default PayloadFile; callers must test found before they use
        // the data.
        default: return {};
        }
    }
};

} // namespace

const Payload& embeddedPayload() {
    // Built on the first call and shared by all callers.
    static const EmbeddedPayload payload;
    return payload;
}

} // namespace Nuvela::Installer
