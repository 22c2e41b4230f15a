#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace Nuvela::Win {

// File names are UTF-8 bytes whatever the process locale: the host's wide text becomes a path
// and a path becomes wide text through the code-page conversion (CodePage.h), never through
// the locale. A name on disk that is not UTF-8 reads with U+FFFD in place of the bad bytes.
std::filesystem::path pathFromWide(std::wstring_view wide);
std::filesystem::path pathFromWide(const wchar_t* wide); // null: the empty path
std::wstring wideFromPath(const std::filesystem::path& path);

} // namespace Nuvela::Win
