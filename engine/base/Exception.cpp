/*
 * Supplies allocation functions that throw on failure, and the Exception type with factories that
 * fill in its code, reason and kind. An exception built without a kind is a Fault, while the
 * refusal and file factories mark theirs as Refusal. Memory from either allocation function is
 * released through nuvelaFree.
 */
#include "Exception.h"

#include <cstdlib>
#include <string>

namespace Nuvela {

namespace {
struct BadAllocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};
} // namespace

void* nuvelaMalloc(std::uint64_t size) {
    // A size of 0 asks for one byte, since malloc(0) may return null, which would be taken for a
    // failure.
    void* p = size <= static_cast<std::uint64_t>(PTRDIFF_MAX) ? std::malloc(size ? size : 1) : nullptr;
    if (!p) throw BadAllocation();
    return p;
}

void* nuvelaMallocAligned(std::uint64_t size, std::size_t alignment) {
    if (alignment <= alignof(std::max_align_t)) return nuvelaMalloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::uint64_t limit = static_cast<std::uint64_t>(PTRDIFF_MAX) - alignment;
    // Rounds up by masking, which needs a power-of-two alignment: size 100 at alignment 64 gives
    // 163 & ~63 = 128. The limit keeps the rounded size within PTRDIFF_MAX.
    void* p = size <= limit ? std::aligned_alloc(alignment, ((size ? size : 1) + alignment - 1) & ~(std::uint64_t(alignment) - 1)) : nullptr;
    if (!p) throw BadAllocation();
    return p;
}

void nuvelaFree(void* memory) noexcept { std::free(memory); }

Exception::Exception(const String& message, int code) : Exception(message, code, ErrorKind::Fault) {}
Exception::Exception(const String& message, int code, const String& reason) : Exception(message, code, reason, ErrorKind::Fault) {}
Exception::Exception(const String& message, int code, ErrorKind kind) : message_(message), code_(code), kind_(kind) {}
Exception::Exception(const String& message, int code, const String& reason, ErrorKind kind)
    : message_(message), code_(code), reason_(reason), kind_(kind) {}
Exception::Exception(const Exception& other)
    : std::exception(other), Polymorphic(), message_(other.message_), code_(other.code_), reason_(other.reason_), kind_(other.kind_),
      shown_(other.shown_) {}
Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    // An exception leaving a noexcept function would terminate the process, so a failed conversion
    // yields a fixed text instead.
    try {
        return message_.updateNarrow();
    } catch (...) {
        return "bad allocation";
    }
}

String Exception::getMessage() const { return message_; }
int Exception::getCode() const { return code_; }

Exception makeRefusal(const String& message) { return Exception(message, Exception::CODE_STOP, ErrorKind::Refusal); }

Exception makeFileException(const String& path) {
    return makeFileException(path, String());
}

Exception makeFileException(const String& path, const String& reason) {
    return Exception(String("Cannot open/read/write file '") + path + "'", Exception::CODE_FILE, reason, ErrorKind::Refusal);
}

Exception makeStopException(const char* location, int line) {
    std::string text = std::string("STOP@") + location + "(" + std::to_string(line) + ")";
    return Exception(String(text), Exception::CODE_STOP);
}

Exception makeStopException(StopUnit unit, int line) {
    std::string location = std::string("NuvelaCore/") + unit.path;
    for (char& c : location)
        if (c == '/') c = '\\';
    return makeStopException(location.c_str(), line);
}

} // namespace Nuvela
