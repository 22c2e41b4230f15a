#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <iosfwd>

#include "api/Export.h"
#include "base/String.h"

namespace Nuvela {

class PropertyDescriptor;
class PropertyValue;
namespace Abstract {
class Settings;
class Logger;
} // namespace Abstract

// Reads and writes .conf settings files: one typed property a line,
//     <type> <key> = <value>
// with the types int, float, bool, vec3 and string; empty lines and lines starting with '#' or
// '[' are skipped. Created by its caller for one use.
class ConfParser : public Noncopyable {
public:
    // When the file does not exist, write the default file at the path and read that.
    static constexpr std::uint32_t WRITE_DEFAULT_IF_MISSING = 0x400;
    // A line that fails is logged (kind 1051) and skipped instead of ending the parse.
    static constexpr std::uint32_t SKIP_BAD_LINES = 0x100000;

    // Larger files are refused (a .conf file holds a few hundred lines).
    static constexpr std::size_t MAX_FILE_BYTES = std::size_t(4) << 20;
    // Characters of a bad line quoted in its error.
    static constexpr int EXCERPT_CHARACTERS = 80;

    ConfParser() = default;

    // At most maxCharacters of text, followed by "..." when cut, with control characters
    // written as \xNN, for quoting outside text in messages.
    static String excerpt(const String& text, int maxCharacters);

    // Applies every property line of the file to target, in file order. Line errors throw
    // Exception code 123 "Error in.conf file '<path>' (line <n>) : <message>.\n Whole line : <line>"
    // (the line as an excerpt); a NUL byte and files over MAX_FILE_BYTES are errors too. Text
    // after an int, float, bool or vec3 value (a comment) is ignored, as is text outside a
    // string's outermost quotation marks. A file that cannot be opened throws code 456.
    NUVELA_API void parseFile(const String& path, Abstract::Settings* target, std::uint32_t flags,
                              Abstract::Logger* logger);
    // Applies one property line to target, with source in place of the file name in errors.
    // With strict set, text after the value is an error too.
    NUVELA_API void parseProperty(const String& line, const String& source, Abstract::Settings* target, bool strict);
    // Writes one line for each built-in property, in registry order, with the store's value. The
    // file is replaced only by a complete one: a failed write (full disk) keeps the old file.
    NUVELA_API void save(const Abstract::Settings* settings, const String& path);

private:
    void parseLines(const std::string& bytes);
    void parseLine(std::istringstream& stream);
    std::int32_t readInt(std::istream& stream);
    float readFloat(std::istream& stream);
    PropertyValue readVec3(std::istream& stream);
    [[noreturn]] void throwLineError(const String& message);
    void writeDefaultFile(const String& path);
    // One property line as written, without its line end.
    static String lineOf(const PropertyDescriptor& descriptor, const PropertyValue& value);

    std::int32_t lineNumber_ = 0;
    Abstract::Settings* target_ = nullptr;
    String path_;
    String wholeLine_;
    Abstract::Logger* logger_ = nullptr;
    std::uint32_t flags_ = 0;
    bool strict_ = false;
};

} // namespace Nuvela
