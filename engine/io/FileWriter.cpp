/*
 * Turns text, numbers and line ends into CR LF text on a C stream. Text and line ends go through
 * writeBytes; floating-point values are first formatted by writeNumbers under the writer's own "C"
 * locale. Output sent to a closed writer is dropped silently.
 */
#include "FileWriter.h"

#include <cstring>
#include <new>

#include "base/Exception.h"

namespace Nuvela {

// Writes one line end; an Eol of {2} would also leave a blank line.
const Eol EOL = {1};

namespace {

locale_t makeCLocale() {
    locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (!locale) throw std::bad_alloc();
    return locale;
}

} // namespace

FileWriter::FileWriter() : cLocale_(makeCLocale()) {}

FileWriter::FileWriter(const String& path) : path_(path) {
    file_ = std::fopen(path_.updateNarrow(), "w");
    if (!file_) throw makeFileException(path_);
    // If this constructor throws, the destructor does not run, so the open stream has to be closed
    // here.
    try {
        cLocale_ = makeCLocale();
    } catch (...) {
        std::fclose(file_);
        throw;
    }
}

FileWriter::~FileWriter() {
    freelocale(cLocale_);
    close();
}

void FileWriter::open(const String& path, bool createOnly) {
    close();
    path_ = path;
    file_ = std::fopen(path_.updateNarrow(), createOnly ? "wx" : "w");
    if (!file_) {
        // The name is copied for the exception because path_ is emptied, as it is for any closed
        // writer.
        String failed = path_;
        path_ = String();
        throw makeFileException(failed);
    }
}

void FileWriter::close() {
    if (file_) {
        std::fflush(file_);
        std::fclose(file_);
        file_ = nullptr;
    }
    path_ = String();
}

void FileWriter::writeBytes(const char* text, std::size_t count) {
    if (!file_) return;
    // Text mode: each line feed goes to disk as CR LF.
    const char* end = text + count;
    // "a\nb" goes out as "a", CR LF, "b". A CR already in the text is not looked at, so "\r\n"
    // becomes "\r\r\n".
    while (text < end) {
        const char* lf = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
        if (!lf) {
            std::fwrite(text, 1, static_cast<std::size_t>(end - text), file_);
            return;
        }
        std::fwrite(text, 1, static_cast<std::size_t>(lf - text), file_);
        std::fwrite("\r\n", 1, 2, file_);
        text = lf + 1;
    }
}

// The format must match count: 1 passes one value, any other count reads three.
void FileWriter::writeNumbers(const char* format, int count, const double* values) {
    if (!file_) return;
    char buffer[160];
    // uselocale affects the calling thread alone, so other threads keep their decimal sign.
    locale_t previous = uselocale(cLocale_);
    int n = count == 1 ? std::snprintf(buffer, sizeof buffer, format, values[0])
                       : std::snprintf(buffer, sizeof buffer, format, values[0], values[1], values[2]);
    uselocale(previous);
    // snprintf returns the untruncated length, so 160 or more is capped at the 159 characters
    // really stored; a negative result writes nothing.
    if (n > 0) writeBytes(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

FileWriter& FileWriter::operator<<(const String& text) {
    std::string narrow = text.toNarrow();
    writeBytes(narrow.data(), narrow.size());
    return *this;
}

FileWriter& FileWriter::operator<<(const char* text) {
    if (text) writeBytes(text, std::strlen(text));
    return *this;
}

FileWriter& FileWriter::operator<<(float value) { return *this << static_cast<double>(value); }

FileWriter& FileWriter::operator<<(double value) {
    writeNumbers("%g", 1, &value);
    return *this;
}

FileWriter& FileWriter::operator<<(std::int32_t value) {
    if (file_) std::fprintf(file_, "%d", static_cast<int>(value));
    return *this;
}

FileWriter& FileWriter::operator<<(const Eol& eol) {
    for (std::int32_t i = 0; i < eol.count; ++i) writeBytes("\n", 1);
    return *this;
}

void FileWriter::writeVec3(float x, float y, float z) {
    const double values[3] = {x, y, z};
    writeNumbers("%g %g %g", 3, values);
}

} // namespace Nuvela
