#pragma once
// What a message quotes of a file: short texts whole, long ones (a 10 MB key, a string that never
// ends) by their start and their length, so that an error stays one short line.
#include <string>

#include "win/CodePage.h"

namespace host {

// The part of a text a message shows and, when the text is cut, its length (" (N characters)").
struct Excerpt {
    std::wstring shown;
    std::wstring length;
};

constexpr size_t kExcerptLongest = 64;
constexpr size_t kExcerptStart = 40;

inline Excerpt excerptOf(const std::wstring& text) {
    if (text.size() <= kExcerptLongest) return {text, {}};
    return {text.substr(0, kExcerptStart) + L"...", L" (" + std::to_wstring(text.size()) + L" characters)"};
}

// UTF-8 text, cut between characters and counted in characters.
inline Excerpt excerptOf(const std::string& text) {
    size_t characters = 0, cut = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters++ == kExcerptStart) cut = i;
    }
    if (characters <= kExcerptLongest) return {Nuvela::Win::multiByteToWide(text.data(), text.size()), {}};
    return {Nuvela::Win::multiByteToWide(text.data(), cut) + L"...", L" (" + std::to_wstring(characters) + L" characters)"};
}

// text, or its first 40 characters with its length: kkkk... (10000000 characters).
template <class Text>
std::wstring excerpt(const Text& text) {
    Excerpt e = excerptOf(text);
    return e.shown + e.length;
}

// In quotes: "text", or "kkkk..." (10000000 characters).
template <class Text>
std::wstring quotedExcerpt(const Text& text) {
    const Excerpt e = excerptOf(text);
    return L"\"" + e.shown + L"\"" + e.length;
}

} // namespace host
