/*
 * Checks the text reader and writer at the level of bytes. Reader tests write exact bytes with
 * TempDir and compare the lines that come back; writer tests do the reverse and compare the bytes
 * on disk. One test sends the writer's output through the reader as well. Failed opens are checked
 * for the exception's code and message and for the state they leave behind.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <clocale>
#include <string>
#include <vector>

#include "TempDir.h"
#include "base/Exception.h"
#include "io/FileReader.h"
#include "io/FileWriter.h"

using namespace Nuvela;

namespace {

// Lines as a caller's loop sees them: nextLine until the end-of-file indicator is set.
std::vector<std::wstring> readAllLines(const std::string& path) {
    std::vector<std::wstring> lines;
    // The braces make this an object; with parentheses the line would declare a function.
    FileReader reader{String(path)};
    String line;
    while (!reader.isEof()) {
        // The indicator is set only by reading, so the last call may add an empty line: an empty
        // file gives one, and "a\n" gives "a" and then an empty line.
        reader.nextLine(line);
        lines.push_back(line.toWide());
    }
    return lines;
}

// The count includes the entries "." and ".." and the descriptor opendir itself uses, so only the
// difference between two calls means anything.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::wstring> lines;
};

} // namespace

TEST(FileReader, SplitsLinesLikeTextMode) {
    const std::string x254(254, 'x');
    const std::string y600(600, 'y');
    // 253 ASCII bytes put the two-byte character across the first piece's end (255 bytes).
    const std::string pad253(253, 'p');
    // With pieces of 255 bytes, 254 x's put the CR last in the first piece and the LF first in the
    // second, yet both must go. The zero byte case passes its length, 8, because the string would
    // otherwise end at "ab". The literal before "e\n" is split so that the e is not read as
    // another hex digit.
    const ReadCase cases[] = {
        {"empty file", "", {L""}},
        {"no final line feed", "a\nb", {L"a", L"b"}},
        {"final line feed gives an empty line", "a\n", {L"a", L""}},
        {"CR LF", "a\r\nb\r\n", {L"a", L"b", L""}},
        {"lone CR stays", "a\rb\n\r", {L"a\rb", L"\r"}},
        {"only one CR dropped", "a\r\r\n", {L"a\r", L""}},
        {"600 characters", y600 + "\nz", {std::wstring(600, L'y'), L"z"}},
        {"CR LF across pieces", x254 + "\r\nq", {std::wstring(254, L'x'), L"q"}},
        {"CR LF right after a full piece", std::string(255, 'x') + "\r\n", {std::wstring(255, L'x'), L""}},
        {"UTF-8 across pieces", pad253 + "\xc3\xa9" "e\n", {std::wstring(253, L'p') + L"\u00e9e", L""}},
        {"zero byte drops the rest of its piece", std::string("ab\0cd\nef", 8), {L"ab", L"ef"}},
    };
    TempDir dir;
    for (const ReadCase& c : cases) {
        std::string path = dir.file("lines.txt");
        TempDir::writeBytes(path, c.bytes);
        EXPECT_EQ(readAllLines(path), c.lines) << c.name;
    }
}

TEST(FileReader, OpenFailuresThrowFileExceptionAndLeakNothing) {
    TempDir dir;
    // A missing file and the directory itself; a directory can be opened for reading at system
    // level, so its refusal may come with a descriptor to close.
    const std::string paths[] = {dir.file("missing.txt"), dir.file("")};
    int before = openDescriptors();
    for (const std::string& path : paths) {
        try {
            // When a constructor throws, the object's destructor does not run, so the constructor
            // has to release what it opened.
            FileReader reader{String(path)};
            ADD_FAILURE() << "no exception for " << path;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), 456);
            EXPECT_EQ(e.getMessage(), String("Cannot open/read/write file '" + path + "'"));
        }
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(FileWriter, WritesCrLfAndCLocaleNumbers) {
    // A comma locale, when the machine has one, must not leak into the numbers.
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    // Copied into a string because later setlocale calls may overwrite the returned text.
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : commaLocales) {
        // A locale that is not installed gives null and changes nothing, so the next name is
        // tried.
        if (std::setlocale(LC_NUMERIC, name)) break;
    }
    TempDir dir;
    std::string path = dir.file("out.txt");
    {
        // The inner block destroys the writer before the file is read back, so buffered text has
        // reached it.
        FileWriter writer{String(path)};
        writer << String(L"caf\u00e9 ") << "x" << EOL;
        // Numbers carry six significant digits, so 1234567 becomes 1.23457e+06.
        writer << 0.1f << " " << 1234567.0f << " " << 1e20 << " " << -2.5 << " " << 42 << EOL;
        writer.writeVec3(0.0f, 0.5f, 1.0f);
        // Eol{2} writes two line ends: one closes the vector's line, which writeVec3 leaves open,
        // and one makes the empty line. The LF inside the text also becomes CR LF.
        writer << Eol{2} << "two\nlines" << EOL;
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(TempDir::readBytes(path),
              "caf\xc3\xa9 x\r\n0.1 1.23457e+06 1e+20 -2.5 42\r\n0 0.5 1\r\n\r\ntwo\r\nlines\r\n");
    EXPECT_EQ(readAllLines(path),
              (std::vector<std::wstring>{L"caf\u00e9 x", L"0.1 1.23457e+06 1e+20 -2.5 42", L"0 0.5 1", L"", L"two",
                                         L"lines", L""}));
}

TEST(FileWriter, OpenCloseCycle) {
    TempDir dir;
    FileWriter writer;
    EXPECT_FALSE(writer.isOpen());
    writer << "dropped" << EOL; // closed: nothing happens
    writer.close();

    std::string bad = dir.file("no-such-dir/out.txt");
    try {
        writer.open(String(bad));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 456);
        EXPECT_EQ(e.getMessage(), String("Cannot open/read/write file '" + bad + "'"));
    }
    EXPECT_FALSE(writer.isOpen());
    // A failed open must not leave the rejected path behind.
    EXPECT_TRUE(writer.getPath().empty());

    std::string first = dir.file("first.txt");
    // These 24 bytes are longer than the new content, so a file that was not truncated would show
    // the remainder.
    TempDir::writeBytes(first, "old content that must go");
    writer.open(String(first));
    EXPECT_EQ(writer.getPath(), String(first));
    writer << "one" << EOL;
    writer.close();
    EXPECT_TRUE(writer.getPath().empty());
    // Closing twice is allowed and must not alter the file.
    writer.close();
    EXPECT_EQ(TempDir::readBytes(first), "one\r\n");

    // createOnly leaves an existing file alone.
    EXPECT_THROW(writer.open(String(first), true), Exception);
    EXPECT_EQ(TempDir::readBytes(first), "one\r\n");

    std::string second = dir.file("second.txt");
    // The same writer is usable after the refused open, and createOnly succeeds for a new name.
    writer.open(String(second), true);
    writer << "two";
    writer.close();
    EXPECT_EQ(TempDir::readBytes(second), "two");
}
