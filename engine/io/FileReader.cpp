#include "FileReader.h"

#include <cstring>

#include "base/Exception.h"
#include "win/CodePage.h"
#include "win/RegularFile.h"

namespace Nuvela {

namespace {

// Number of trailing bytes that begin a multi-byte UTF-8 character without completing it.
int incompleteTail(const char* bytes, int count) {
    for (int back = 1; back <= 3 && back <= count; ++back) {
        auto c = static_cast<unsigned char>(bytes[count - back]);
        if ((c & 0xC0) == 0x80) continue; // continuation byte: look further back
        int need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

} // namespace

FileReader::FileReader(const String& path) : path_(path) {
    file_ = Win::fopenRegularFile(path_.updateNarrow());
    if (!file_) throw makeFileException(path_);
    try {
        piece_.reallocate(PIECE_SIZE);
    } catch (...) {
        std::fclose(file_);
        throw;
    }
}

FileReader::~FileReader() { std::fclose(file_); }

int FileReader::readPiece(bool& endsLine) {
    char* buffer = piece_.data();
    int count = keptCount_;
    if (count > 0) std::memcpy(buffer, kept_, static_cast<std::size_t>(count));
    keptCount_ = 0;
    endsLine = false;
    // The reader owns its stream, so the per-character lock is left out.
    while (count < PIECE_SIZE - 1) {
        int c = getc_unlocked(file_);
        if (c == EOF) break;
        buffer[count++] = static_cast<char>(c);
        if (c == '\n') {
            endsLine = true;
            break;
        }
    }
    if (!endsLine && count == PIECE_SIZE - 1) {
        keptCount_ = buffer[count - 1] == '\r' ? 1 : incompleteTail(buffer, count);
        count -= keptCount_;
        if (keptCount_ > 0) std::memcpy(kept_, buffer + count, static_cast<std::size_t>(keptCount_));
    }
    return count;
}

void FileReader::nextLine(String& line) {
    line.clear();
    for (;;) {
        bool endsLine = false;
        int count = readPiece(endsLine);
        if (count == 0) return;
        char* buffer = piece_.data();
        int end = count;
        if (endsLine) {
            --end;
            if (end > 0 && buffer[end - 1] == '\r') --end;
        }
        buffer[end] = 0;
        // The piece counts as zero-terminated text: bytes after a zero byte are dropped (the
        // line still ends at its line feed).
        std::size_t length = std::strlen(buffer);
        if (length > 0) {
            std::wstring wide = Win::multiByteToWide(buffer, length);
            for (wchar_t c : wide) line += c;
        }
        if (endsLine) return;
    }
}

} // namespace Nuvela
