/*
 * Lets OpenEXR read from a C stream that stays open for the object's whole life. read, tellg and
 * seekg report failure by throwing Iex::InputExc, not through their return values.
 */
#include "io/ExrFileInputStream.h"

#include <Iex.h>

#include <cerrno>
#include <cstring>

#include "win/RegularFile.h"

namespace Nuvela {

ExrFileInputStream::ExrFileInputStream(const std::string& path) : Imf::IStream(path.c_str()) {
    std::string reason;
    file_ = Win::fopenRegularFile(path, &reason);
    // Throwing here skips the destructor, so its fclose never receives a null stream.
    if (!file_) throw Iex::InputExc(reason);
}

ExrFileInputStream::~ExrFileInputStream() { std::fclose(file_); }

bool ExrFileInputStream::read(char c[], int n) {
    if (n < 0) throw Iex::InputExc("negative read size");
    const std::size_t want = static_cast<std::size_t>(n);
    // A short count means an error or the end of the file, and only ferror tells which. A size of
    // 0 succeeds.
    if (std::fread(c, 1, want, file_) != want) {
        if (std::ferror(file_)) throw Iex::InputExc(std::string("read error: ") + std::strerror(errno));
        throw Iex::InputExc("Early end of file");
    }
    return true;
}

std::uint64_t ExrFileInputStream::tellg() {
    const off_t at = ::ftello(file_);
    if (at < 0) throw Iex::InputExc(std::string("cannot tell the position: ") + std::strerror(errno));
    return static_cast<std::uint64_t>(at);
}

void ExrFileInputStream::seekg(std::uint64_t pos) {
    if (::fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0)
        throw Iex::InputExc(std::string("cannot seek: ") + std::strerror(errno));
}

// Resets the sticky error flag, which would otherwise make a later early end of file look like a
// read error.
void ExrFileInputStream::clear() { std::clearerr(file_); }

} // namespace Nuvela
