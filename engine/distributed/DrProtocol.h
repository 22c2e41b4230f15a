#pragma once
// Wire constants of distributed rendering, shared by the core library (master and slave
// renderer) and the node program. Words travel as 4 bytes, least significant first.
#include <cstdint>

namespace Nuvela {

inline constexpr int DR_DISCOVERY_PORT = 19666; // UDP, the node on 0.0.0.0
inline constexpr int DR_LOOPBACK_PORT = 19667;  // TCP, the node on 127.0.0.1; the slave renderer joins
inline constexpr int DR_REMOTE_PORT = 19668;    // TCP, the node on 0.0.0.0; the master connects
// Environment variable naming the loopback address (127.0.0.0/8) of the node a slave renderer
// joins, when that node is bound to another address than 127.0.0.1 (several nodes on one machine).
inline constexpr const char* DR_NODE_LINK_VARIABLE = "NUVELA_NODE_LINK";

struct DrSignal {
    static constexpr std::uint32_t MASTER_HELLO = 0x4E564D48u;   // "HMVN"
    static constexpr std::uint32_t ACKNOWLEDGE = 0x4E56414Bu;    // "KAVN"
    static constexpr std::uint32_t RENDERER_HELLO = 0x4E565248u; // "HRVN"
    static constexpr std::uint32_t DUMP = 0xC0C05827u;
    static constexpr std::uint32_t END = 0xC0C04826u;
    // What a word reads as when fewer than 4 bytes arrived.
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
};

static_assert(DrSignal::MASTER_HELLO != DrSignal::ACKNOWLEDGE && DrSignal::MASTER_HELLO != DrSignal::RENDERER_HELLO &&
              DrSignal::ACKNOWLEDGE != DrSignal::RENDERER_HELLO);

// The 4 bytes of a word, least significant first, and back.
inline std::uint32_t decodeWord(const unsigned char b[4]) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}
inline void encodeWord(std::uint32_t word, unsigned char b[4]) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(word >> (8 * i));
}

// Length-prefixed files: a signed 32-bit count, then the bytes in pieces of at most this size.
inline constexpr int DR_FILE_PIECE = 65536;

// Longest texts of the protocol, the terminating zero not counted: the parameter text is two
// 32-bit decimal integers and a blank; the data-directory text is a path.
inline constexpr int DR_MAX_PARAMETER_TEXT = 64;
inline constexpr int DR_MAX_DIRECTORY_TEXT = 4096;

// Discovery replies a master handles per second; a flood beyond that is dropped.
inline constexpr int DR_DISCOVERY_REPLIES_PER_SECOND = 1000;

// Time-outs in milliseconds.
namespace DrTimeout {
// Master.
inline constexpr int MASTER_CONNECT = 15000;
inline constexpr int MASTER_HELLO_WRITE = 15000;
inline constexpr int MASTER_ACK_READ = 120000;
inline constexpr int MASTER_PARAMETERS_WRITE = 15000;
inline constexpr int MASTER_SCENE_WRITE = 30000;
inline constexpr int MASTER_WORD_READ = 1000;
inline constexpr int MASTER_DUMP_READ = 60000;
inline constexpr int MASTER_END_WRITE = 5000;
inline constexpr int MASTER_FINAL_WAIT = 4000;
inline constexpr int DISCOVERY_POLL = 200;
inline constexpr int DISCOVERY_QUIET = 2000; // without a new server
inline constexpr int DISCOVERY_LIMIT = 10000; // a whole search
inline constexpr int REDISCOVERY_INTERVAL = 5000;
// Node.
inline constexpr int NODE_ACCEPT_MASTER = 2000;
inline constexpr int NODE_ACCEPT_RENDERER = 1000;
inline constexpr int NODE_ACK_WRITE = 5000;
inline constexpr int NODE_HELLO_READ = 5000;
inline constexpr int NODE_DIRECTORY_WRITE = 5000;
inline constexpr int NODE_PARAMETERS_READ = 30000; // per byte
inline constexpr int NODE_SCENE_READ = 45000;
inline constexpr int NODE_DUMP_SIGNAL_WRITE = 10000;
inline constexpr int NODE_DUMP_WRITE = 60000;
inline constexpr int NODE_END_WRITE = 10000;
inline constexpr int NODE_DISCOVERY_PAUSE = 333;
inline constexpr int NODE_RELAY_PAUSE = 333;
// Slave renderer.
inline constexpr int SLAVE_CONNECT = 5000;
inline constexpr int SLAVE_JOIN = 5000;
inline constexpr int SLAVE_POLL = 1000;
} // namespace DrTimeout

} // namespace Nuvela
