/*
 * Turns a text file into registry values and answers lookups in them. load reads the file and
 * hands it to parse, which splits it into lines, folds key paths and names to lower case and lets
 * parseValue decide between string and number; keyExists and find fold their arguments the same
 * way before comparing. Values are held as raw little-endian bytes, which registryNumber and
 * decodeUtf16 turn back. A malformed line costs only that line. The processor name is answered
 * separately from the store.
 */
#include "win/Registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "win/CodePage.h"
#include "win/Cpu.h"
#include "win/RegularFile.h"

namespace Nuvela::Win {

namespace {

// The carriage return counts as blank, so trim also removes the rest of a CRLF line end.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isBlank(s[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(s[end - 1])) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// Works on ASCII letters only and ignores the locale, so the bytes of UTF-8 characters pass
// through unchanged.
char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::wstring foldAscii(const std::wstring& s) {
    std::wstring out(s);
    for (wchar_t& c : out) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return out;
}

bool equalsNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    // The loop stops at the shorter text, so both must end here; otherwise "HKC" would match
    // "HKCU".
    return i == a.size() && b[i] == 0;
}

bool parseRoot(const std::string& text, RegistryRoot& root) {
    if (equalsNoCase(text, "HKLM") || equalsNoCase(text, "HKEY_LOCAL_MACHINE")) {
        root = RegistryRoot::LocalMachine;
    } else if (equalsNoCase(text, "HKCU") || equalsNoCase(text, "HKEY_CURRENT_USER")) {
        root = RegistryRoot::CurrentUser;
    } else if (equalsNoCase(text, "HKCR") || equalsNoCase(text, "HKEY_CLASSES_ROOT")) {
        root = RegistryRoot::ClassesRoot;
    } else if (equalsNoCase(text, "HKU") || equalsNoCase(text, "HKEY_USERS")) {
        root = RegistryRoot::Users;
    } else {
        return false;
    }
    return true;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// 1 to 8 hex digits.
bool parseHex(const std::string& digits, std::uint32_t& number) {
    // Eight digits are exactly 32 bits, so the multiplication below cannot overflow. number is
    // written only on success.
    if (digits.empty() || digits.size() > 8) {
        return false;
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) {
            return false;
        }
        const char f = foldAscii(c);
        value = value * 16 + static_cast<std::uint32_t>(f <= '9' ? f - '0' : f - 'a' + 10);
    }
    number = value;
    return true;
}

bool allOf(const std::string& s, std::size_t from, bool (*test)(char)) {
    // Having nothing to test counts as a failure, which keeps a lone "-" or "+" from being read as
    // a number.
    if (from >= s.size()) {
        return false;
    }
    for (std::size_t i = from; i < s.size(); ++i) {
        if (!test(s[i])) {
            return false;
        }
    }
    return true;
}

enum class ValueParse { Ok, Bad };

// Parses the text after '='. On failure, problem describes it.
ValueParse parseValue(const std::string& text, RegistryValue& value, std::string& problem) {
    // The cases run from the most specific to the least: quoted text, dword:, 0x, decimal, then
    // plain text. A prefix or quote that has been recognised commits to its case, so a mistake
    // after dword: is an error and does not fall back to a string.
    if (text.empty()) {
        value = RegistryValue::fromString(std::wstring());
        return ValueParse::Ok;
    }
    if (text[0] == '"') {
        std::string content;
        std::size_t i = 1;
        bool closed = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                content += text[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                content += c;
            }
        }
        if (!closed) {
            problem = "unterminated string";
            return ValueParse::Bad;
        }
        if (i + 1 != text.size()) {
            problem = "text after the closing quote";
            return ValueParse::Bad;
        }
        value = RegistryValue::fromString(multiByteToWide(content.data(), content.size()));
        return ValueParse::Ok;
    }
    if (text.size() >= 6 && equalsNoCase(text.substr(0, 6), "dword:")) {
        std::uint32_t number = 0;
        if (!parseHex(text.substr(6), number)) {
            problem = "dword: needs 1 to 8 hex digits";
            return ValueParse::Bad;
        }
        value = RegistryValue::fromDword(number);
        return ValueParse::Ok;
    }
    // Text such as 0x1G fails the digit test and ends up as a string, while 0x123456789 passes it
    // and is then refused by parseHex for having nine digits.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && allOf(text, 2, isHexDigit)) {
        std::uint32_t number = 0;
        if (!parseHex(text.substr(2), number)) {
            problem = "number out of the 32-bit range";
            return ValueParse::Bad;
        }
        value = RegistryValue::fromDword(number);
        return ValueParse::Ok;
    }
    const bool sign = text[0] == '-' || text[0] == '+';
    if (allOf(text, sign ? 1 : 0, isDigit)) {
        // At most 11 significant digits fit the range check below without overflow.
        std::size_t first = sign ? 1 : 0;
        while (first + 1 < text.size() && text[first] == '0') {
            ++first;
        }
        // Leading zeros are already skipped, so 0000000000001 is still accepted. Ten digits reach
        // at most 9999999999, which a 64-bit integer holds; the exact limits are checked after the
        // conversion.
        if (text.size() - first > 10) {
            problem = "number out of the 32-bit range";
            return ValueParse::Bad;
        }
        std::int64_t magnitude = 0;
        for (std::size_t i = first; i < text.size(); ++i) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
        const std::int64_t number = text[0] == '-' ? -magnitude : magnitude;
        if (number < -2147483648LL || number > 4294967295LL) {
            problem = "number out of the 32-bit range";
            return ValueParse::Bad;
        }
        // A negative number is stored as its two's complement: -1 becomes 0xFFFFFFFF, the same
        // value as 4294967295.
        value = RegistryValue::fromDword(static_cast<std::uint32_t>(number));
        return ValueParse::Ok;
    }
    value = RegistryValue::fromString(multiByteToWide(text.data(), text.size()));
    return ValueParse::Ok;
}

std::string lineProblem(std::size_t line, const std::string& problem) {
    return "line " + std::to_string(line) + ": " + problem;
}

} // namespace

// Each wchar_t is taken as a whole code point, and one above 0xFFFF is split into two surrogates.
// For U+1F600, 0x1F600 - 0x10000 = 0xF600, which gives 0xD83D and 0xDC00 + 0x200 = 0xDE00, stored
// as the bytes 3D D8 00 DE. The terminating zero is part of data, so an empty text still takes two
// bytes.
RegistryValue RegistryValue::fromString(const std::wstring& text) {
    RegistryValue value;
    value.type = RegistryType::String;
    auto put = [&value](std::uint32_t unit) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (wchar_t c : text) {
        std::uint32_t code = static_cast<std::uint32_t>(c);
        if (code > 0x10FFFF) {
            code = 0xFFFD;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    put(0);
    return value;
}

RegistryValue RegistryValue::fromDword(std::uint32_t number) {
    RegistryValue value;
    value.type = RegistryType::Dword;
    // Shifting writes the lowest byte first whatever the byte order of the machine: 1 becomes 01
    // 00 00 00.
    for (int i = 0; i < 4; ++i) {
        value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    }
    return value;
}

// Missing high bytes count as zero, so empty data reads as 0. A one-character string fits too,
// with its terminating zero: "1" is 31 00 00 00 and reads as 49. number is left alone when the
// value is too long.
bool registryNumber(const RegistryValue& value, std::uint32_t& number) {
    if (value.data.size() > 4) {
        return false;
    }
    number = 0;
    for (std::size_t i = 0; i < value.data.size(); ++i) {
        number |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
    }
    return true;
}

bool developerModeOn(const RegistryValue* value) {
    std::uint32_t number = 0;
    // Because the type is not looked at, developmentVer="1" in quotes reads as 49 and leaves the
    // mode off, while developmentVer=1 turns it on.
    return value && registryNumber(*value, number) && number == static_cast<std::uint32_t>(DEVELOPER_MODE_NUMBER);
}

std::wstring decodeUtf16(const std::uint8_t* bytes, std::size_t size) {
    std::wstring text;
    // An odd last byte is dropped by this division.
    const std::size_t units = size / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = bytes[2 * i] | (static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8);
        if (unit == 0) {
            break;
        }
        // A high surrogate is joined only with a low one directly after it, and the extra ++i then
        // skips that second unit. When the partner is missing, just the one unit becomes U+FFFD
        // and the next is decoded by itself.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = bytes[2 * i + 2] | (static_cast<std::uint32_t>(bytes[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        text += (unit >= 0xD800 && unit < 0xE000) ? L'\xFFFD' : static_cast<wchar_t>(unit);
    }
    return text;
}

RegistryStore RegistryStore::parse(const std::string& text, std::vector<std::string>* problems) {
    RegistryStore store;
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    // A UTF-8 byte-order mark is skipped.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        pos = 3;
    }
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = trim(text.substr(pos, end - pos));
        // For a last line without a newline this moves pos past the end of the text, which ends
        // the loop.
        pos = end + 1;
        // Counted before blank lines and comments are skipped, so that messages carry the line
        // number an editor shows.
        ++lineNumber;
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        auto fail = [&](const std::string& problem) {
            if (problems) {
                problems->push_back(lineProblem(lineNumber, problem));
            }
        };
        // The first '=' splits the line, so a value may contain '=' but a key or value name
        // cannot.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            fail("missing '='");
            continue;
        }
        const std::string path = trim(line.substr(0, eq));
        const std::size_t rootEnd = path.find('\\');
        if (rootEnd == std::string::npos) {
            fail("missing root key or value name");
            continue;
        }
        Entry entry;
        if (!parseRoot(path.substr(0, rootEnd), entry.root)) {
            fail("unknown root key '" + path.substr(0, rootEnd) + "'");
            continue;
        }
        // The text between the first and the last backslash is the key. In
        // HKLM\SOFTWARE\Nuvela\developmentVer, rootEnd is 4 and nameStart is 21, so the key is the
        // 15 characters from position 5, SOFTWARE\Nuvela. With a single backslash the key is empty
        // and the value belongs to the root itself.
        const std::size_t nameStart = path.rfind('\\') + 1;
        const std::string key = nameStart > rootEnd + 1 ? path.substr(rootEnd + 1, nameStart - rootEnd - 2) : "";
        // Empty parts are refused because lookups compare whole paths: a key stored with a doubled
        // backslash would not match the normal spelling.
        if (nameStart > rootEnd + 1 &&
            (key.empty() || key.front() == '\\' || key.back() == '\\' || key.find("\\\\") != std::string::npos)) {
            fail("empty key name in the path");
            continue;
        }
        const std::string name = path.substr(nameStart);
        std::string problem;
        if (parseValue(trim(line.substr(eq + 1)), entry.value, problem) != ValueParse::Ok) {
            fail(problem);
            continue;
        }
        entry.key = foldAscii(multiByteToWide(key.data(), key.size()));
        entry.name = foldAscii(multiByteToWide(name.data(), name.size()));
        store.entries_.push_back(std::move(entry));
    }
    return store;
}

RegistryStore RegistryStore::load(const std::string& path, std::vector<std::string>* problems) {
    if (path.empty()) {
        return RegistryStore();
    }
    std::FILE* file = fopenRegularFile(path);
    // Relies on fopenRegularFile leaving errno as the failed open set it, so nothing may be called
    // between the two.
    if (!file && errno == ENOENT) {
        return RegistryStore();
    }
    std::string text;
    bool failed = !file;
    if (file) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        failed = std::ferror(file) != 0;
        std::fclose(file);
    }
    if (failed) {
        if (problems) {
            problems->push_back("cannot read registry file '" + path + "'");
        }
        return RegistryStore();
    }
    std::vector<std::string> lineProblems;
    // Messages are gathered apart so that the path can be put before each one. Without a problems
    // list parse gets null and lineProblems stays empty, so the loop below never touches the null
    // pointer.
    RegistryStore store = parse(text, problems ? &lineProblems : nullptr);
    for (const std::string& problem : lineProblems) {
        problems->push_back(path + ": " + problem);
    }
    return store;
}

bool RegistryStore::keyExists(RegistryRoot root, const std::wstring& keyPath) const {
    const std::wstring key = foldAscii(keyPath);
    for (const Entry& entry : entries_) {
        if (entry.root != root) {
            continue;
        }
        // Keys are not stored by themselves; they exist through the values below them. The
        // character after the prefix must be a backslash, so "software" is found through
        // "software\nuvela" but not through "software2". An empty path asks whether the root holds
        // a value at any depth.
        if (key.empty() || entry.key == key ||
            (entry.key.size() > key.size() && entry.key.compare(0, key.size(), key) == 0 && entry.key[key.size()] == L'\\')) {
            return true;
        }
    }
    return false;
}

// The result points into the store, so it must not be used after the store is gone or has been
// assigned to.
const RegistryValue* RegistryStore::find(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name) const {
    const std::wstring key = foldAscii(keyPath);
    const std::wstring folded = foldAscii(name);
    // The last line of a value wins.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->root == root && it->key == key && it->name == folded) {
            return &it->value;
        }
    }
    return nullptr;
}

bool systemRegistryValue(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name, RegistryValue& value) {
    // Both literals must be in lower case, since they are compared with folded text.
    if (root != RegistryRoot::LocalMachine || foldAscii(keyPath) != L"hardware\\description\\system\\centralprocessor\\0" ||
        foldAscii(name) != L"processornamestring") {
        return false;
    }
    const std::string cpu = cpuName();
    if (cpu.empty()) {
        return false;
    }
    value = RegistryValue::fromString(multiByteToWide(cpu.data(), cpu.size()));
    return true;
}

std::string registryFilePath() {
    const char* file = std::getenv("NUVELA_REGISTRY");
    // A variable that is set but empty counts as unset, here and for HOME.
    if (file && *file) {
        return file;
    }
    std::string home;
    const char* env = std::getenv("HOME");
    if (env && *env) {
        home = env;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        // getpwuid_r also returns 0 when the user has no entry, and then found stays null. pw_dir
        // points into buffer, so it is copied before the buffer goes away.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
            home = found->pw_dir;
        }
    }
    if (home.empty()) {
        return {};
    }
    // Avoids a doubled slash; a home of "/" becomes empty and gives /.config/nuvela/registry.
    if (home.back() == '/') {
        home.pop_back();
    }
    return home + "/.config/nuvela/registry";
}

} // namespace Nuvela::Win
