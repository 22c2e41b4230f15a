#pragma once
#include <cstddef>
#include <string>

namespace Nuvela::Win {

// Narrow text is UTF-8. Invalid sequences decode to U+FFFD.
std::wstring multiByteToWide(const char* text, std::size_t bytes);
std::string wideToMultiByte(const wchar_t* text, std::size_t count);

} // namespace Nuvela::Win
