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
// "STOP@<location>(<line>)", code 123, for a location given in full (the plug-ins' checks).
NUVELA_API Exception makeStopException(const char* location, int line);

// Source unit of a check in the core, relative to the core's source folder with '/' between
// folders ("core/ComponentsFactory"); a literal of any other form does not compile.
struct StopUnit {
    const char* path;
    consteval StopUnit(const char* unit) : path(unit) {
        const char prefix[] = "NuvelaCore";
        bool prefixed = true;
        for (int i = 0; prefix[i]; ++i)
            if (unit[i] != prefix[i]) prefixed = false;
        if (prefixed || !*unit) throw "a STOP unit names its path below the core's source folder";
        for (const char* c = unit; *c; ++c)
            if (*c == '\\') throw "a STOP unit separates folders with '/'";
    }
};

// "STOP@NuvelaCore\<unit, folders separated by '\'>(<line>)", code 123.
NUVELA_API Exception makeStopException(StopUnit unit, int line);

} // namespace Nuvela

// Failed internal check, identified by its source unit and line as literals.
#define NUVELA_STOP(unit, line) throw ::Nuvela::makeStopException(::Nuvela::StopUnit(unit), line)
