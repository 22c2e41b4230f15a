#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "win/FilePath.h"

using namespace Nuvela;

namespace {

// The conversions hold in the "C" locale, where the standard library's own conversion of wide
// text to a path fails on any non-ASCII character.
class FilePathTest : public ::testing::Test {
protected:
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(FilePathTest, WideTextAndPathsConvertAsUtf8) {
    struct Case {
        const char* what;
        std::wstring wide;
        std::string bytes;
        bool roundTrip; // the bytes read back as the same wide text
    };
    const Case cases[] = {
        {"empty", L"", "", true},
        {"ASCII", L"scenes/a b.ies", "scenes/a b.ies", true},
        {"Latin", L"dir \u00e9 \u00fc/lumi\u00e8re.ies", "dir \xC3\xA9 \xC3\xBC/lumi\xC3\xA8re.ies", true},
        {"CJK", L"\u5149.nmesh", "\xE5\x85\x89.nmesh", true},
        {"outside the BMP", L"\U0001F600.exr", "\xF0\x9F\x98\x80.exr", true},
        {"highest code point", L"\U0010FFFF", "\xF4\x8F\xBF\xBF", true},
        {"lone surrogate", std::wstring(1, wchar_t(0xD800)) + L".exr", "\xEF\xBF\xBD.exr", false},
        {"beyond Unicode", std::wstring(1, wchar_t(0x110000)), "\xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Win::pathFromWide(c.wide).native(), c.bytes);
        EXPECT_EQ(Win::pathFromWide(c.wide.c_str()).native(), c.bytes);
        if (c.roundTrip) EXPECT_EQ(Win::wideFromPath(std::filesystem::path(c.bytes)), c.wide);
    }
    EXPECT_TRUE(Win::pathFromWide(static_cast<const wchar_t*>(nullptr)).empty());
}

// Names on disk that are not UTF-8 read with U+FFFD in place of each bad byte.
TEST_F(FilePathTest, InvalidUtf8FromDiskReadsAsReplacementCharacters) {
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring wide;
    };
    const Case cases[] = {
        {"Latin-1", "\xE9t\xE9.ies", L"\uFFFDt\uFFFD.ies"},
        {"cut short", "a\xC3", L"a\uFFFD"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"beyond Unicode", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray continuation", "x\x80y", L"x\uFFFDy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Win::wideFromPath(std::filesystem::path(c.bytes)), c.wide);
    }
}

// A file made under a wide name is found on disk under the same name.
TEST_F(FilePathTest, AFileMadeUnderAWideNameListsUnderIt) {
    PlatformTest::TempDir dir;
    const std::wstring folder = Win::wideFromPath(dir.path());
    const std::wstring name = L"dir \u00e9 \u00fc \U0001F600";
    std::filesystem::create_directory(Win::pathFromWide(folder + L"/" + name));
    std::ofstream(Win::pathFromWide(folder + L"/" + name + L"/lumi\u00e8re.ies")) << "IESNA:LM-63-2002\n";
    std::vector<std::wstring> listed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        listed.push_back(Win::wideFromPath(entry.path()).substr(folder.size()));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::wstring> {L"/" + name, L"/" + name + L"/lumi\u00e8re.ies"}));
}

} // namespace
