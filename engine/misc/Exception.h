#pragma once
#include <exception>

#include "String.h"

namespace Nuvela {

// The library's exception: a message and one of two codes.
class NUVELA_API Exception : public std::exception, public Polymorphic {
public:
    static constexpr int CODE_STOP = 123;
    static constexpr int CODE_FILE = 456;

    Exception(const String& message, int code);
    Exception(const Exception& other);
    ~Exception() override;

    const char* what() const noexcept override;
    virtual String getMessage() const;
    virtual int getCode() const;

private:
    mutable String message_;
    int code_;
};

// "Cannot open/read/write file '<path>'", code 456.
NUVELA_API Exception makeFileException(const String& path);
// "STOP@<path>(<line>)", code 123. The path starts at the core's source folder.
NUVELA_API Exception makeStopException(const char* path, int line);

} // namespace Nuvela

// BinaryStream::throwCorrupt, the STOP exception of the binary stream unit.
#include "misc/io/BinaryStream.h"

// Failed internal check, identified by its source unit and line as literals.
#define NUVELA_STOP(path, line) throw ::Nuvela::makeStopException(path, line)
