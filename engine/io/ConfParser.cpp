/*
 * Parses .conf text into a settings store and writes a store or the defaults back as such text. A
 * file is read whole under a size limit, cut into lines, and each property line is parsed and set
 * on the target at once. The entry points first store target, path, flags and logger in members,
 * which the line parser and the error builder then use; one parser therefore serves one call at a
 * time. Output is composed in memory and reaches its path through a temporary file. The lines
 * written have the form the parser accepts, so a default file can be read straight back.
 */
#include "ConfParser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "TemporaryFile.h"
#include "api/Logger.h"
#include "api/Settings.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "settings/PropertyValue.h"
#include "win/CodePage.h"
#include "win/RegularFile.h"

namespace Nuvela {

namespace {

// Each line starts with '#', so the parser skips the banner when the default file is read back.
const char* const BANNER[] = {
    "#####################################################",
    "# Default Nuvela auto-generated initial config file #",
    "#                                                   #",
    "# format:                                           #",
    "# type name   =   value                             #",
    "#####################################################",
};

// Reads the whole file, at most MAX_FILE_BYTES. Only regular files are read (a named pipe or a
// device is refused without waiting on it); a NUL byte stops the read at once (it is reported as
// a line error by the caller).
std::string readFileBytes(const String& path) {
    const int fd = Win::openRegularFile(path.toNarrow());
    if (fd < 0) throw makeFileException(path);
    // Closes the descriptor on every way out, including the throw inside the loop.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived; that is no error, so it is
            // tried again.
            if (errno == EINTR) continue;
            throw makeFileException(path);
        }
        if (n == 0) break;
        // Keeps up to one byte beyond the limit, which lets the caller tell a file that is too
        // large from one of exactly MAX_FILE_BYTES. The loop ends as soon as that extra byte is
        // stored, so the subtraction cannot wrap below zero.
        const std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(n), ConfParser::MAX_FILE_BYTES + 1 - bytes.size());
        bytes.append(buffer, kept);
        if (std::memchr(buffer, 0, kept) || bytes.size() > ConfParser::MAX_FILE_BYTES) break;
    }
    return bytes;
}

bool isMissing(String path) {
    struct stat info;
    // Other failures, such as a denied folder, do not count as missing, so no default file is
    // written for them.
    return stat(path.updateNarrow(), &info) != 0 && errno == ENOENT;
}

} // namespace

void ConfParser::parseFile(const String& path, Abstract::Settings* target, std::uint32_t flags,
                           Abstract::Logger* logger) {
    target_ = target;
    path_ = path;
    logger_ = logger;
    flags_ = flags;
    std::string bytes;
    try {
        bytes = readFileBytes(path_);
    } catch (const Exception& e) {
        if (!(flags_ & WRITE_DEFAULT_IF_MISSING) || e.getCode() != Exception::CODE_FILE) throw;
        // Only a file that is not there is replaced by the defaults: one that exists but cannot
        // be read is never overwritten (the second read below fails as the first did). A start
        // at the same moment may create it at any point (a file takes its name only when whole):
        // that one is read.
        if (isMissing(path_)) {
            try {
                writeDefaultFile(path_);
            } catch (const Exception&) {
                if (isMissing(path_)) throw;
            }
        }
        bytes = readFileBytes(path_);
    }
    if (bytes.size() > MAX_FILE_BYTES) {
        // The shift by 20 turns bytes into megabytes: 4194304 is shown as 4.
        throw Exception(String("Error in.conf file '") + path_ + "' : larger than " +
                            Str::fromInt(static_cast<std::int32_t>(MAX_FILE_BYTES >> 20)) + " MB",
                        Exception::CODE_STOP, ErrorKind::Refusal);
    }
    parseLines(bytes);
}

// Goes straight to parseLine, without the skipping of empty and comment lines that parseLines
// does: an empty text fails with the missing '=' error. With no logger and no flags set, a bad
// line throws to the caller.
void ConfParser::parseProperty(const String& line, const String& source, Abstract::Settings* target, bool strict) {
    target_ = target;
    path_ = source;
    logger_ = nullptr;
    flags_ = 0;
    lineNumber_ = 1;
    strict_ = strict;
    // Resets strict_ on a throw as well, so strictness does not outlast this call.
    struct ClearStrict {
        bool& flag;
        ~ClearStrict() { flag = false; }
    } clearStrict{strict_};
    String text = line;
    text.trim();
    std::istringstream stream(text.toNarrow());
    // The classic locale keeps '.' as the decimal point whatever the global locale of the process
    // is.
    stream.imbue(std::locale::classic());
    parseLine(stream);
}

void ConfParser::parseLines(const std::string& bytes) {
    lineNumber_ = 0;
    strict_ = false;
    std::size_t start = 0;
    // The bound is inclusive, so a last line without a line feed and an empty file are both
    // handled. A file that ends in a line feed yields one more empty line, which is skipped.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::size_t length = end - start;
        // Text mode: one CR before the line feed is dropped.
        if (end < bytes.size() && length > 0 && bytes[end - 1] == '\r') --length;
        const char* text = bytes.data() + start;
        // Moved on before the try block, so neither the continue nor a skipped bad line can make
        // the loop see the same line twice.
        start = end + 1;
        ++lineNumber_;
        const bool hasNul = std::memchr(text, 0, length) != nullptr;
        String line(Win::multiByteToWide(text, length));
        line.trim();
        try {
            if (hasNul) {
                // parseLine normally sets this; the line is rejected before that call, and the
                // error text quotes it.
                wholeLine_ = line;
                throwLineError("NUL byte in the line (not a text file)");
            }
            if (line.empty() || line[0] == L'#' || line[0] == L'[') continue;
            std::istringstream stream(line.toNarrow());
            stream.imbue(std::locale::classic());
            parseLine(stream);
        } catch (const Exception& e) {
            // Without the flag the first bad line ends the parse, and the properties set by
            // earlier lines stay in the target.
            if (!(flags_ & SKIP_BAD_LINES)) throw;
            if (logger_) logger_->log(e.getMessage(), Abstract::Logger::LOG_ERROR);
        }
        // A NUL byte ends what was read of the file.
        if (hasNul) break;
    }
}

void ConfParser::parseLine(std::istringstream& stream) {
    wholeLine_ = String(stream.str());

    std::string type;
    std::string key;
    char equals = 0;
    // The key is read up to the next blank, so a blank is needed before '=': "int a =5" works,
    // while "int a=5" takes "a=5" as the key and fails below.
    stream >> type >> key >> equals;
    // Type names match in either case, which lets the "Vec3" written by lineOf be read back. The
    // key keeps its case.
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!stream || equals != '=') throwLineError("Missing '='");

    PropertyValue value;
    if (type == "int") {
        value = PropertyValue(readInt(stream));
    } else if (type == "float") {
        value = PropertyValue(readFloat(stream));
    } else if (type == "bool") {
        std::string token;
        // The whole token is compared, case included, so "True" or "true;" is refused.
        if (!(stream >> token)) throwLineError("incomplete line");
        if (token == "true") {
            value = PropertyValue(true);
        } else if (token == "false") {
            value = PropertyValue(false);
        } else {
            throwLineError("boolean needs to be 'true' or 'false'");
        }
    } else if (type == "vec3") {
        value = readVec3(stream);
    } else if (type == "string") {
        std::string rest;
        std::getline(stream, rest);
        std::size_t first = rest.find('"');
        std::size_t last = rest.rfind('"');
        // Catches both no quotation mark and a single one, where the first and last positions are
        // the same.
        if (first == std::string::npos || first == last) {
            throwLineError("string missing starting or ending quotation marks");
        }
        // The first test looks for text before the opening mark, the second for text after the
        // closing one.
        if (strict_ && (rest.find_first_not_of(" \t") != first || rest.find_first_not_of(" \t", last + 1) != std::string::npos))
            throwLineError("unexpected text outside the quotation marks");
        // Outermost marks count, so marks inside the value are kept. For the rest ' "ab"' first is
        // 1 and last is 4, which takes 2 characters from position 2; '""' gives an empty string.
        value = PropertyValue(String(rest.substr(first + 1, last - first - 1)));
    } else {
        NUVELA_STOP("misc/io/ConfParser", 104);
    }

    if (strict_) {
        std::string rest;
        // For a string, getline has already consumed the line, so nothing is left to find here and
        // the check above does the work. For a vec3 a fourth number is refused.
        if (stream >> rest) throwLineError("unexpected text after the value");
    }
    // Looked up after the value is parsed, so a line with a bad value and an unknown key reports
    // the value.
    const PropertyDescriptor* descriptor = PropertyDescriptor::get(String(key));
    if (!descriptor) throwLineError("Unknown property");
    target_->set(descriptor->id, value);
}

std::int32_t ConfParser::readInt(std::istream& stream) {
    std::int32_t value = 0;
    // Stops at the first character that does not fit: "1.5" gives 1 and leaves ".5", which strict
    // mode then refuses. A number outside the 32-bit range sets the fail state and is an error.
    stream >> value;
    if (stream.fail() || stream.bad()) throwLineError("invalid value declaration");
    return value;
}

float ConfParser::readFloat(std::istream& stream) {
    float value = 0.0f;
    stream >> value;
    if (stream.fail() || stream.bad()) throwLineError("invalid value declaration");
    return value;
}

PropertyValue ConfParser::readVec3(std::istream& stream) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // Three numbers separated by blanks; with fewer, the stream fails and the line is refused.
    stream >> x >> y >> z;
    if (stream.fail() || stream.bad()) throwLineError("invalid value declaration");
    return PropertyValue::fromVec3(x, y, z);
}

String ConfParser::excerpt(const String& text, int maxCharacters) {
    static const wchar_t* const HEX = L"0123456789abcdef";
    std::wstring out;
    const std::wstring wide = text.toWide();
    int count = 0;
    for (wchar_t c : wide) {
        // Tested before a character is added, so a text of exactly maxCharacters gets no dots.
        if (count == maxCharacters) {
            out += L"...";
            break;
        }
        ++count;
        const auto u = static_cast<std::uint32_t>(c);
        // The C0 range, DEL and the C1 range all lie below 0x100, so two hex digits are enough:
        // 0x1b becomes \x1b. An escape counts as one character towards the limit, though it adds
        // four to the output.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) {
            out += L"\\x";
            out += HEX[(u >> 4) & 15];
            out += HEX[u & 15];
        } else {
            out += c;
        }
    }
    return String(out);
}

// Relies on path_, lineNumber_ and wholeLine_ being current, so the callers set them before
// anything can fail.
void ConfParser::throwLineError(const String& message) {
    throw Exception(String("Error in.conf file '") + path_ + "' (line " + Str::fromInt(lineNumber_) + ") : " +
                        message + ".\n Whole line : " + excerpt(wholeLine_, EXCERPT_CHARACTERS),
                    Exception::CODE_STOP, ErrorKind::Refusal);
}

namespace {

// Writes text (line feeds as CR LF, as a text-mode file) whole or not at all: through a
// temporary file that takes the final name only when written, synced and closed without error.
// createOnly: an existing file is left alone and counts as a failure. Throws the file exception.
void writeWholeTextFile(const String& path, const std::string& text, bool createOnly) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    ReplacingFile file;
    // The chain stops at the first failure, so a commit is tried only after the open and the
    // complete write succeeded.
    const bool written = file.open(String(path).toNarrow()) && file.write(bytes.data(), bytes.size()) &&
                         (createOnly ? file.commitNew() : file.commit());
    if (!written) throw makeFileException(path);
}

} // namespace

void ConfParser::writeDefaultFile(const String& path) {
    std::string text;
    for (const char* line : BANNER) text += std::string(line) + "\n";
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* descriptor = PropertyDescriptor::getNth(i);
        // Properties that are not built in are left out of the file.
        if (descriptor->isBuiltIn) text += lineOf(*descriptor, descriptor->defaultValue).toNarrow() + "\n";
    }
    // Created only when absent, so an existing file is never replaced.
    writeWholeTextFile(path, text, true);
}

// Differs from writeDefaultFile in taking the values from the store and in replacing an existing
// file. The whole text is built before the file is touched, so a throw while formatting leaves the
// old file alone.
void ConfParser::save(const Abstract::Settings* settings, const String& path) {
    std::string text;
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* descriptor = PropertyDescriptor::getNth(i);
        if (descriptor->isBuiltIn) text += lineOf(*descriptor, settings->get(descriptor->id)).toNarrow() + "\n";
    }
    writeWholeTextFile(path, text, false);
}

// The type is padded to six columns, and the blanks before '=' are required by parseLine; an int
// of value 5 ends in "      = 5".
String ConfParser::lineOf(const PropertyDescriptor& descriptor, const PropertyValue& value) {
    String line;
    switch (descriptor.type) {
    case PropertyValue::TYPE_INT:
        line = String("   int ") + descriptor.name + "      = " + Str::fromInt(value.getInt());
        break;
    case PropertyValue::TYPE_FLOAT:
        line = String(" float ") + descriptor.name + "      = " + Str::fromFloat(value.getFloat());
        break;
    case PropertyValue::TYPE_BOOL:
        line = String("  bool ") + descriptor.name + "      = " + (value.getBool() ? "true" : "false");
        break;
    case PropertyValue::TYPE_VEC3: {
        Rgb v = value.getRgb();
        line = String("  Vec3 ") + descriptor.name + "      = " + Str::fromVec3(v.r, v.g, v.b);
        break;
    }
    case PropertyValue::TYPE_STRING:
        // The value is written between quotation marks as it is, without escapes; parseLine takes
        // the outermost marks, so marks inside it survive.
        line = String("string ") + descriptor.name + "      = \"" + value.getString() + "\"";
        break;
    default:
        NUVELA_STOP("misc/io/ConfParser", 193);
    }
    return line;
}

} // namespace Nuvela
