#pragma once
#include <cstdio>

#include "api/Export.h"
#include "base/String.h"

namespace Nuvela {

// Reads a text file line by line. The file is open for the reader's whole life; callers loop
// while isEof() is false. A final line feed therefore yields one more, empty, line.
class FileReader : public Noncopyable {
public:
    // Throws makeFileException (code 456) when the file cannot be opened for reading (a
    // directory cannot).
    NUVELA_API explicit FileReader(const String& path);
    NUVELA_API ~FileReader();

    // Replaces `line` with the next line, without its line feed (a CR right before the line
    // feed is dropped too, as text mode does). At the end of the file, or on a read error,
    // returns what was collected so far.
    NUVELA_API void nextLine(String& line);

    // True once a read reached the end of the file, or failed (a read error ends the input
    // like the end of the file, so line loops always finish).
    bool isEof() const { return std::feof(file_) != 0 || std::ferror(file_) != 0; }
    const String& getPath() const { return path_; }

private:
    static constexpr int PIECE_SIZE = 256;

    // Reads at most PIECE_SIZE - 1 bytes (the kept ones first), stopping after a line feed.
    // Returns the byte count of the piece (0 when nothing could be read).
    int readPiece(bool& endsLine);

    std::FILE* file_ = nullptr;
    String path_;
    Stack<char> piece_;
    // Bytes cut off the end of the last full piece (an unfinished multi-byte character or a
    // CR); they start the next piece, so characters and CR LF pairs are never split.
    char kept_[4] = {};
    int keptCount_ = 0;
};

} // namespace Nuvela
