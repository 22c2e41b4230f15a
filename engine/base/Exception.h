#pragma once
#include <exception>

#include "api/Export.h"
#include "String.h"

namespace Nuvela {

// Who must act on an exception, as its thrower states it: a refusal is the scene's, its
// settings' or an input file's (the message says what the user must change); a fault is the
// renderer's own (a failed check, a state the code does not expect) and asks for a report.
// OutOfMemory: a refusal because an allocation failed; its message names the step.
enum class ErrorKind { Fault, Refusal, OutOfMemory };

// The library's exception: a message, one of two codes and its kind. A file exception may also
// carry the reason the system or a file library gave; the message stays the fixed text.
class NUVELA_API Exception : public std::exception, public Polymorphic {
public:
    static constexpr int CODE_STOP = 123;
    static constexpr int CODE_FILE = 456;

    // A fault unless the kind says otherwise.
    Exception(const String& message, int code);
    NUVELA_LOCAL Exception(const String& message, int code, const String& reason);
    Exception(const String& message, int code, ErrorKind kind);
    NUVELA_LOCAL Exception(const String& message, int code, const String& reason, ErrorKind kind);
    NUVELA_LOCAL Exception(const Exception& other);
    ~Exception() override;

    NUVELA_LOCAL const char* what() const noexcept override;
    NUVELA_LOCAL virtual String getMessage() const;
    NUVELA_LOCAL virtual int getCode() const;
    // Why it failed beyond the message; empty when nothing more is known.
    String getReason() const { return reason_; }
    ErrorKind kind() const { return kind_; }
    bool isRefusal() const { return kind_ != ErrorKind::Fault; }
    bool isOutOfMemory() const { return kind_ == ErrorKind::OutOfMemory; }
    // Whether the thrower has shown the message to the user already (a box of its own): a
    // caller that catches it fails the work without telling it a second time.
    bool wasShown() const { return shown_; }
    Exception& markShown() {
        shown_ = true;
        return *this;
    }

private:
    mutable String message_;
    int code_;
    String reason_;
    ErrorKind kind_;
    bool shown_ = false;
};

// A refusal of what the scene or its settings ask, worded as what the user must change; code 123.
Exception makeRefusal(const String& message);

// "Cannot open/read/write file '<path>'", code 456, a refusal: the file on disk is the user's.
NUVELA_API Exception makeFileException(const String& path);
// The same, carrying the reason (a library's or the system's words) for the logs.
Exception makeFileException(const String& path, const String& reason);
// "STOP@<location>(<code>)", code 123, for a location given in full (the plug-ins' checks); the
// number is the check's stable code, as for NUVELA_STOP.
NUVELA_API Exception makeStopException(const char* location, int check);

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

// "STOP@NuvelaCore\<unit, folders separated by '\'>(<code>)", code 123.
NUVELA_API Exception makeStopException(StopUnit unit, int check);

} // namespace Nuvela

// Failed internal check, identified by its source unit and a number as literals. The number is
// a stable code that names the check together with the unit (texts, logs and tests know it);
// it is not the line the check stands on, and it does not change when the code around it moves.
#define NUVELA_STOP(unit, check) throw ::Nuvela::makeStopException(::Nuvela::StopUnit(unit), check)
