#pragma once
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <locale.h>

#include "api/Export.h"
#include "base/String.h"

namespace Nuvela {

// End-of-line marker: writes `count` line ends.
struct Eol {
    std::int32_t count;
};
NUVELA_API extern const Eol EOL;

// Writes text files: narrow text, numbers in the "C" locale and line ends. Like a text-mode
// stream, every line feed becomes CR LF on disk. Write errors are not reported.
class FileWriter : public Noncopyable {
public:
    FileWriter();
    // Opens at once; throws makeFileException (code 456) on failure.
    explicit FileWriter(const String& path);
    ~FileWriter();

    // Creates or truncates the file (a file still open is closed first); with createOnly an
    // existing file is left alone and counts as a failure. Throws makeFileException (code 456)
    // on failure.
    void open(const String& path, bool createOnly = false);
    // Flushes and closes; does nothing when closed.
    void close();
    bool isOpen() const { return file_ != nullptr; }
    const String& getPath() const { return path_; }

    FileWriter& operator<<(const String& text);
    FileWriter& operator<<(const char* text);
    // Numbers use "%g" in the "C" locale.
    FileWriter& operator<<(float value);
    FileWriter& operator<<(double value);
    FileWriter& operator<<(std::int32_t value);
    FileWriter& operator<<(const Eol& eol);
    // Three numbers separated by single blanks ("%g %g %g").
    void writeVec3(float x, float y, float z);

private:
    void writeBytes(const char* text, std::size_t count);
    void writeNumbers(const char* format, int count, const double* values);

    std::FILE* file_ = nullptr;
    String path_;
    locale_t cLocale_ = nullptr;
};

} // namespace Nuvela
