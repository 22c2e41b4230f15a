#pragma once
// Sockets of distributed rendering (IPv4, POSIX) and the link operations that move words,
// texts and length-prefixed files. Every read and write waits until all of its bytes have
// passed, the peer has closed, or its own time-out has expired. Used by the core library and
// compiled into the node program as well; depends on the standard library only.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nuvela::Dr {

// One event of a connection, for wire traces in tests.
struct TraceEvent {
    enum Kind { CONNECT, ACCEPT, READ, WRITE, CLOSE };
    Kind kind;
    const char* role;     // the connection's role text (never null)
    std::size_t asked;    // bytes asked for
    std::size_t moved;    // bytes that passed
    int timeoutMs;
    std::uint32_t word;   // the first 4 bytes that passed (little-endian), else 0xFFFFFFFF
};
using TraceFunction = void (*)(const TraceEvent& event);
// Installs a process-wide trace hook (null removes it).
void setTrace(TraceFunction function);

class Connection {
public:
    explicit Connection(int fd);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to host (dotted address or name) on port within timeoutMs; null on failure.
    static std::unique_ptr<Connection> connect(const std::string& host, int port, int timeoutMs,
                                               const char* role = "");

    // Open while the socket exists and neither a read nor a look found it closed or broken.
    bool isOpen();
    // Waits for all n bytes; answers how many arrived (fewer on time-out, close or error).
    // While no byte has arrived, wakeFd (when not -1) becoming readable ends the wait as well;
    // once some have, the rest is read whatever wakeFd says, so that the stream stays in step.
    std::size_t read(void* buffer, std::size_t n, int timeoutMs, int wakeFd = -1);
    std::size_t write(const void* buffer, std::size_t n, int timeoutMs);
    // A word: 4 bytes least significant first; a short read leaves DrSignal::NONE.
    std::uint32_t readWord(int timeoutMs, int wakeFd = -1);
    bool writeWord(std::uint32_t word, int timeoutMs);

    // Dotted address of the peer, and its host name (the address when it has none).
    std::string peerAddress() const;
    std::string peerHostName() const;
    void setRole(const char* role) { role_ = role; }
    // Shuts the socket down in both directions: reads and writes on other threads end at once.
    void interrupt();
    // The socket, for waiting on several connections at once.
    int handle() const { return fd_; }

private:
    void trace(TraceEvent::Kind kind, std::size_t asked, std::size_t moved, int timeoutMs, const void* data) const;
    int fd_;
    bool closed_ = false;
    const char* role_ = "";
    friend class Listener;
};

class Listener {
public:
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Listens on address (dotted, "0.0.0.0" for all) and port with SO_REUSEADDR; null with a
    // reason in error when the port cannot be bound.
    static std::unique_ptr<Listener> listen(const std::string& address, int port, std::string* error = nullptr);
    // Waits up to timeoutMs for a connection; null when none came.
    std::unique_ptr<Connection> accept(int timeoutMs, const char* role = "");
    // The bound port (the one the system chose when listening on port 0).
    int port() const;
    int handle() const { return fd_; }

private:
    explicit Listener(int fd) : fd_(fd) {}
    int fd_;
};

// Non-blocking UDP socket.
class Datagram {
public:
    ~Datagram();
    Datagram(const Datagram&) = delete;
    Datagram& operator=(const Datagram&) = delete;
    // Bound to address:port when port is not 0; broadcasting allowed when broadcast is set.
    static std::unique_ptr<Datagram> open(const std::string& address, int port, bool broadcast,
                                          std::string* error = nullptr);
    bool sendWord(const std::string& address, int port, std::uint32_t word);
    // One datagram without waiting: false when none is waiting. A datagram that is not 4
    // bytes long reads as DrSignal::NONE.
    bool receiveWord(std::uint32_t& word, std::string& fromAddress, int& fromPort);

private:
    explicit Datagram(int fd) : fd_(fd) {}
    int fd_;
};

// Host name of a dotted address (the address itself when it has none).
std::string hostNameOf(const std::string& address);
// Name of this machine.
std::string localHostName();

// Size of the file at path as a signed 32-bit count; -1 when it cannot be read, is no
// regular file, or is 2 GiB or larger.
std::int32_t fileSizeOf(const std::string& path);

// Link operations; each answers true on success.
// Text: its bytes and one zero byte, in one write.
bool sendText(Connection& c, const std::string& text, int timeoutMs);
// Reads byte by byte until the zero byte. Fails when a byte does not arrive within
// perByteTimeoutMs, when the whole text takes longer than totalTimeoutMs, or when it is longer
// than maxLength bytes.
bool receiveText(Connection& c, std::string& text, std::size_t maxLength, int perByteTimeoutMs, int totalTimeoutMs);
// The count and the file's content in pieces of at most DR_FILE_PIECE bytes.
bool sendFile(Connection& c, const std::string& path, int timeoutMs);
// Receives a length-prefixed file into path (written under path + "-tmp", then renamed). A
// negative count or one above maxBytes fails before any content is read; why gets a reason.
// timeoutMs bounds each piece; with minBytesPerSecond > 0 the whole content must also arrive
// within timeoutMs plus its size at that rate.
bool receiveFile(Connection& c, const std::string& path, int timeoutMs, std::int64_t maxBytes,
                 std::string* why = nullptr, std::int64_t minBytesPerSecond = 0);
// Receives a length-prefixed file into memory, with the same checks of the count.
bool receiveBytes(Connection& c, std::vector<unsigned char>& bytes, int timeoutMs, std::int64_t maxBytes,
                  std::string* why = nullptr);

} // namespace Nuvela::Dr
