/*
 * Moves words, zero-terminated texts and length-prefixed files over non-blocking IPv4 sockets, and
 * opens the connections, listeners and datagram sockets that carry them. Connection::read and
 * Connection::write try the socket first and poll only when it would block, against a deadline
 * fixed at entry; the word, text and file functions are built on these two. The stream carries no
 * type tags, so both ends must make matching calls in the same order, and a transfer that stops
 * halfway leaves them out of step. Once closed_ is set on a connection, its later reads and writes
 * move nothing. The trace hook is shared by all connections of the process.
 */
#include "distributed/DrSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "distributed/DrProtocol.h"
#include "win/RegularFile.h"

namespace Nuvela::Dr {
namespace {

// Atomic because the hook may be changed while other threads are using their connections; the
// release store in setTrace pairs with the acquire load in Connection::trace.
std::atomic<TraceFunction> gTrace{nullptr};

// Taken from the steady clock, so that setting the system time neither shortens nor stretches a
// running deadline.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits until fd is ready for events or the deadline passes; false on time-out.
bool waitFor(int fd, short events, std::int64_t deadline) {
    for (;;) {
        // Recomputed on each pass, so that a signal interrupting poll does not restart the whole
        // time-out. A deadline already past polls with 0, which still takes one look at fd. The
        // cap keeps the value inside an int: 5000000000 ms left becomes 1073741824.
        const std::int64_t left = deadline - nowMs();
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(std::min<std::int64_t>(left, 1 << 30)) : 0);
        // An error or hang-up on fd also counts as ready; the caller learns of it from its next
        // recv, send or SO_ERROR.
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Waits until fd is readable or wakeFd is; 1 for fd, 2 for the wake, 0 on time-out.
int waitForReadOrWake(int fd, int wakeFd, std::int64_t deadline) {
    for (;;) {
        const std::int64_t left = deadline - nowMs();
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int r = ::poll(p, 2, left > 0 ? static_cast<int>(std::min<std::int64_t>(left, 1 << 30)) : 0);
        // When both are ready fd wins, so data already there is read before the wake is honoured.
        // Nothing is read from wakeFd, which stays readable until its owner drains it.
        if (r > 0) return p[0].revents != 0 ? 1 : 2;
        if (r == 0) return 0;
        if (errno != EINTR) return 0;
    }
}

// Tries host as a dotted address first and asks the resolver only when that fails, taking the
// first IPv4 answer.
bool toAddress(const std::string& host, int port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    // The hints admit AF_INET results only, so the cast holds. Only the address is copied; the
    // port set above stays.
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

std::string dotted(const in_addr& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Reads the flags first and adds to them, since F_SETFL replaces the whole set.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

// Reads the count of a length-prefixed file and checks it.
bool readCount(Connection& c, std::int32_t& count, int timeoutMs, std::int64_t maxBytes, std::string* why) {
    unsigned char b[4];
    if (c.read(b, 4, timeoutMs) != 4) {
        if (why) *why = "the byte count did not arrive";
        return false;
    }
    // The word is read as signed, so 0xFFFFFFFF arrives as -1 and is turned down below. A count of
    // 0 passes and stands for an empty file.
    count = static_cast<std::int32_t>(decodeWord(b));
    if (count < 0) {
        if (why) *why = "negative byte count " + std::to_string(count);
        return false;
    }
    if (count > maxBytes) {
        if (why) *why = "byte count " + std::to_string(count) + " exceeds the limit of " + std::to_string(maxBytes);
        return false;
    }
    return true;
}

} // namespace

void setTrace(TraceFunction function) { gTrace.store(function, std::memory_order_release); }

// Takes ownership of fd, which the destructor closes. Sockets from Listener::accept arrive in
// blocking mode and are switched here. TCP_NODELAY sends a 4-byte word at once instead of holding
// it back to join later data.
Connection::Connection(int fd) : fd_(fd) {
    setNonBlocking(fd_);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection() {
    trace(TraceEvent::CLOSE, 0, 0, 0, nullptr);
    ::close(fd_);
}

void Connection::trace(TraceEvent::Kind kind, std::size_t asked, std::size_t moved, int timeoutMs,
                       const void* data) const {
    TraceFunction f = gTrace.load(std::memory_order_acquire);
    if (!f) return;
    TraceEvent e{kind, role_, asked, moved, timeoutMs, DrSignal::NONE};
    // A transfer of fewer than 4 bytes, such as the single-byte reads of receiveText, keeps
    // DrSignal::NONE as its word.
    if (data && moved >= 4) e.word = decodeWord(static_cast<const unsigned char*>(data));
    f(e);
}

std::unique_ptr<Connection> Connection::connect(const std::string& host, int port, int timeoutMs, const char* role) {
    sockaddr_in address;
    if (!toAddress(host, port, address)) return nullptr;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    setNonBlocking(fd);
    const std::int64_t deadline = nowMs() + timeoutMs;
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // On a non-blocking socket EINPROGRESS is the normal answer: the handshake goes on and its end
    // shows as writability.
    if (r != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return nullptr;
    }
    if (r != 0) {
        if (!waitFor(fd, POLLOUT, deadline)) {
            ::close(fd);
            return nullptr;
        }
        // A refused connection makes the socket writable too, so SO_ERROR has to tell success from
        // failure.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    // From here the Connection owns fd, so no later path may close it by hand.
    auto c = std::make_unique<Connection>(fd);
    c->setRole(role);
    c->trace(TraceEvent::CONNECT, 0, 0, timeoutMs, nullptr);
    return c;
}

// Shuts down without closing, so the descriptor number stays taken until the destructor runs and a
// thread still polling it cannot meet an unrelated socket. That thread's recv then returns 0 and
// sets closed_.
void Connection::interrupt() { ::shutdown(fd_, SHUT_RDWR); }

bool Connection::isOpen() {
    if (closed_) return false;
    char b;
    // MSG_PEEK leaves the byte in the stream for the next read. If the peer sent data and then
    // closed, the connection therefore counts as open until that data has been read.
    const ssize_t r = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
    return !closed_;
}

// The socket is tried before the clock, so a time-out of 0 still takes what is already there.
// Bytes of a short read are used up: with n = 4 and 3 bytes arriving in time it answers 3, closed_
// stays false, and a later read starts at the fourth byte.
std::size_t Connection::read(void* buffer, std::size_t n, int timeoutMs, int wakeFd) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    const std::int64_t deadline = nowMs() + timeoutMs;
    while (done < n && !closed_) {
        const ssize_t r = ::recv(fd_, out + done, n - done, MSG_DONTWAIT);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) {
            closed_ = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            closed_ = true;
            break;
        }
        // The wake counts only before the first byte; breaking off inside a word would make the
        // next read start in its middle.
        if (wakeFd >= 0 && done == 0) {
            if (waitForReadOrWake(fd_, wakeFd, deadline) != 1) break;
        } else if (!waitFor(fd_, POLLIN, deadline)) {
            break;
        }
    }
    trace(TraceEvent::READ, n, done, timeoutMs, out);
    return done;
}

std::size_t Connection::write(const void* buffer, std::size_t n, int timeoutMs) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    const std::int64_t deadline = nowMs() + timeoutMs;
    while (done < n && !closed_) {
        // Without MSG_NOSIGNAL a write to a closed peer would raise SIGPIPE, which ends the
        // process by default; with it, send fails with EPIPE and closed_ is set.
        const ssize_t r = ::send(fd_, in + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            closed_ = true;
            break;
        }
        if (!waitFor(fd_, POLLOUT, deadline)) break;
    }
    trace(TraceEvent::WRITE, n, done, timeoutMs, in);
    return done;
}

std::uint32_t Connection::readWord(int timeoutMs, int wakeFd) {
    unsigned char b[4];
    // Time-out, wake and a closed link all give the same DrSignal::NONE; a caller that must tell
    // them apart asks isOpen, as DistributedRender::pollServer does before it reads.
    if (read(b, 4, timeoutMs, wakeFd) != 4) return DrSignal::NONE;
    return decodeWord(b);
}

bool Connection::writeWord(std::uint32_t word, int timeoutMs) {
    unsigned char b[4];
    encodeWord(word, b);
    return write(b, 4, timeoutMs) == 4;
}

std::string Connection::peerAddress() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return std::string();
    return dotted(a.sin_addr);
}

std::string Connection::peerHostName() const { return hostNameOf(peerAddress()); }

Listener::~Listener() { ::close(fd_); }

std::unique_ptr<Listener> Listener::listen(const std::string& address, int port, std::string* error) {
    sockaddr_in a;
    if (!toAddress(address, port, a)) {
        if (error) *error = "bad address " + address;
        return nullptr;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    // Lets a restarted program bind its port again while old connections on it are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // A connection announced by poll can be gone by the time it is accepted; a blocking accept4
    // would then wait past the deadline.
    setNonBlocking(fd);
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<Listener>(new Listener(fd));
}

std::unique_ptr<Connection> Listener::accept(int timeoutMs, const char* role) {
    const std::int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            auto c = std::make_unique<Connection>(fd);
            c->setRole(role);
            c->trace(TraceEvent::ACCEPT, 0, 0, timeoutMs, nullptr);
            return c;
        }
        // ECONNABORTED means that one client left before it was accepted, so the wait goes on for
        // the next; other errors end it.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return nullptr;
        if (!waitFor(fd_, POLLIN, deadline)) return nullptr;
    }
}

int Listener::port() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
    return ntohs(a.sin_port);
}

Datagram::~Datagram() { ::close(fd_); }

std::unique_ptr<Datagram> Datagram::open(const std::string& address, int port, bool broadcast, std::string* error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return nullptr;
    }
    const int one = 1;
    if (broadcast) ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (port != 0) { // without SO_REUSEADDR: a port in use is not shared
        sockaddr_in a;
        if (!toAddress(address, port, a) || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (error) *error = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
    }
    return std::unique_ptr<Datagram>(new Datagram(fd));
}

bool Datagram::sendWord(const std::string& address, int port, std::uint32_t word) {
    sockaddr_in a;
    if (!toAddress(address, port, a)) return false;
    unsigned char b[4];
    encodeWord(word, b);
    // Success means that the system took the datagram, not that it arrived.
    return ::sendto(fd_, b, 4, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) == 4;
}

bool Datagram::receiveWord(std::uint32_t& word, std::string& fromAddress, int& fromPort) {
    // Larger than a word on purpose of the length check: recvfrom cuts a datagram to the buffer,
    // so 4 bytes of room would make a 20-byte one look like a valid word. Here it gives r = 8 and
    // reads as DrSignal::NONE, still with its sender and a result of true.
    unsigned char b[8];
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const ssize_t r = ::recvfrom(fd_, b, sizeof b, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &size);
    if (r < 0) return false;
    word = r == 4 ? decodeWord(b) : DrSignal::NONE;
    fromAddress = dotted(a.sin_addr);
    fromPort = ntohs(a.sin_port);
    return true;
}

std::string hostNameOf(const std::string& address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return address;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the lookup fail when there is no name, rather than answer the address as
    // text.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return address;
    return host;
}

std::string localHostName() {
    char host[256] = {};
    // The last byte is kept out of the call, so the name ends in a zero even if it was cut.
    if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
    return host;
}

std::int32_t fileSizeOf(const std::string& path) {
    struct stat s;
    if (::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return -1;
    // The size must fit the signed count on the wire: 2147483647 bytes pass, one more gives -1.
    if (s.st_size < 0 || s.st_size > 0x7FFFFFFF) return -1;
    return static_cast<std::int32_t>(s.st_size);
}

// The text must not hold a zero byte itself, since receiveText would stop there and leave the rest
// in the stream.
bool sendText(Connection& c, const std::string& text, int timeoutMs) {
    if (!c.isOpen()) return false;
    const std::size_t n = text.size() + 1; // with the zero byte
    return c.write(text.c_str(), n, timeoutMs) == n && c.isOpen();
}

// Reading single bytes keeps it from taking anything beyond the zero byte, so a word or file that
// follows is still there for the next call. On failure text may hold the part that arrived.
bool receiveText(Connection& c, std::string& text, std::size_t maxLength, int perByteTimeoutMs, int totalTimeoutMs) {
    text.clear();
    if (!c.isOpen()) return false;
    const std::int64_t deadline = nowMs() + totalTimeoutMs;
    for (;;) {
        const std::int64_t left = deadline - nowMs();
        if (left <= 0) return false;
        char b = 0;
        // The shorter limit rules: with 1000 ms per byte and 300 ms left in total, this byte gets
        // 300 ms.
        if (c.read(&b, 1, static_cast<int>(std::min<std::int64_t>(perByteTimeoutMs, left))) != 1) return false;
        if (b == 0) return true;
        // Tested after the zero byte, so a text of exactly maxLength passes: with a limit of 3,
        // "abc" is accepted and "abcd" fails at its fourth letter.
        if (text.size() >= maxLength) return false;
        text.push_back(b);
    }
}

// The file is opened and measured before anything is sent, so a missing or oversized file leaves
// the stream untouched. A failure after the count leaves the peer partway through a file.
bool sendFile(Connection& c, const std::string& path, int timeoutMs) {
    if (!c.isOpen()) return false;
    std::FILE* f = Win::fopenRegularFile(path);
    if (!f) return false;
    const std::int32_t size = fileSizeOf(path);
    if (size < 0) {
        std::fclose(f);
        return false;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(size);
    if (!c.writeWord(count, timeoutMs)) {
        std::fclose(f);
        return false;
    }
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<std::int32_t>(size, DR_FILE_PIECE)));
    std::int64_t left = size;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, DR_FILE_PIECE));
        if (std::fread(piece.data(), 1, n, f) != n || c.write(piece.data(), n, timeoutMs) != n || !c.isOpen()) {
            std::fclose(f);
            return false;
        }
        left -= static_cast<std::int64_t>(n);
    }
    std::fclose(f);
    return true;
}

bool receiveFile(Connection& c, const std::string& path, int timeoutMs, std::int64_t maxBytes, std::string* why,
                 std::int64_t minBytesPerSecond) {
    if (!c.isOpen()) {
        if (why) *why = "connection closed";
        return false;
    }
    std::int32_t count = -1;
    if (!readCount(c, count, timeoutMs, maxBytes, why)) return false;
    const std::string tmp = path + "-tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (why) *why = "cannot create " + tmp;
        return false;
    }
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<std::int32_t>(count, DR_FILE_PIECE)));
    std::int64_t left = count;
    bool ok = true;
    // With a time-out of 5000 ms, 10000000 bytes and a rate of 1000000 bytes per second, the
    // content has 5000 + 10000 = 15000 ms. Without a rate only the limit for each piece applies.
    const std::int64_t deadline =
        minBytesPerSecond > 0 ? nowMs() + timeoutMs + std::int64_t(count) * 1000 / minBytesPerSecond : INT64_MAX;
    while (left > 0 && ok) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, DR_FILE_PIECE));
        const std::int64_t untilDeadline = deadline - nowMs();
        // Never negative; once the deadline has passed, the read gets 0 ms and succeeds only if
        // the whole piece is already waiting.
        const int wait = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(timeoutMs, untilDeadline)));
        if (c.read(piece.data(), n, wait) != n) {
            if (why)
                *why = !c.isOpen()               ? "the connection closed before the content arrived"
                       : nowMs() >= deadline ? "the content did not arrive in time"
                                             : "the content did not arrive";
            ok = false;
        } else if (std::fwrite(piece.data(), 1, n, f) != n) {
            if (why) *why = "cannot write " + tmp;
            ok = false;
        }
        left -= static_cast<std::int64_t>(n);
    }
    // fclose writes out what is still buffered, so a full disk may show only here. It comes first
    // in the condition so that the file is closed after a failure too.
    if (std::fclose(f) != 0 && ok) {
        if (why) *why = "cannot write " + tmp;
        ok = false;
    }
    // The rename replaces path in one step, so a reader sees the old file or the complete new one,
    // never a part.
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (why) *why = "cannot rename " + tmp;
        ok = false;
    }
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

bool receiveBytes(Connection& c, std::vector<unsigned char>& bytes, int timeoutMs, std::int64_t maxBytes,
                  std::string* why) {
    bytes.clear();
    if (!c.isOpen()) {
        if (why) *why = "connection closed";
        return false;
    }
    std::int32_t count = -1;
    if (!readCount(c, count, timeoutMs, maxBytes, why)) return false;
    // Grow with what arrives rather than with what the peer declares.
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count) - done, DR_FILE_PIECE);
        bytes.resize(done + n);
        // timeoutMs applies to each piece afresh, so the whole content may take many times as
        // long.
        if (c.read(bytes.data() + done, n, timeoutMs) != n) {
            if (why) *why = "the content did not arrive";
            bytes.clear();
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace Nuvela::Dr
