/*
 * Converts between narrow UTF-8 and wide text in both directions, and builds file paths on top of
 * that. Neither direction fails: what cannot be decoded or encoded becomes U+FFFD and the
 * conversion goes on. The path functions pass their text through the same two converters, so file
 * names follow the same replacement rules as other text.
 */
#include "CodePage.h"
#include "FilePath.h"

namespace Nuvela::Win {

// Each wide character uses up at least one input byte, so reserving the byte count is enough. The
// bytes E2 82 AC give 0x2, then 0x82, then 0x20AC, the euro sign.
std::wstring multiByteToWide(const char* text, std::size_t bytes) {
    std::wstring out;
    out.reserve(bytes);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < bytes) {
        unsigned c = s[i];
        int extra = 0;
        unsigned cp = 0;
        if (c < 0x80) { cp = c; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { out.push_back(L'\xFFFD'); ++i; continue; }
        // A sequence cut off by the end of the input is refused before its missing bytes are read.
        bool ok = i + static_cast<std::size_t>(extra) < bytes;
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned cc = s[i + k];
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point allowed for each count of extra bytes. It refuses overlong forms: C0
        // 80 would decode to 0, below 0x80.
        static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        // Skips only the lead byte, so decoding resumes at the very next one: E2 41 gives U+FFFD
        // and then 'A'.
        if (!ok) { out.push_back(L'\xFFFD'); ++i; continue; }
        out.push_back(static_cast<wchar_t>(cp));
        i += 1 + extra;
    }
    return out;
}

std::string wideToMultiByte(const wchar_t* text, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto cp = static_cast<unsigned>(text[i]);
        // Each surrogate value is replaced by itself, so a pair gives two U+FFFD rather than one
        // character.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace Nuvela::Win

namespace Nuvela::Win {

std::filesystem::path pathFromWide(std::wstring_view wide) { return std::filesystem::path(wideToMultiByte(wide.data(), wide.size())); }

// The null test comes first because a string view must not be built from a null pointer.
std::filesystem::path pathFromWide(const wchar_t* wide) { return wide ? pathFromWide(std::wstring_view(wide)) : std::filesystem::path(); }

std::wstring wideFromPath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return multiByteToWide(bytes.data(), bytes.size());
}

} // namespace Nuvela::Win
