#pragma once
// The window's images: icon, outline and the five page backgrounds, drawn in code.
#include <wx/image.h>

namespace Nuvela::Installer {

inline constexpr int WINDOW_WIDTH = 600;
inline constexpr int WINDOW_HEIGHT = 400;

wxImage iconImage();
// Black outside the window's rounded outline.
wxImage outlineImage();
wxImage pageImage(int page);

} // namespace Nuvela::Installer
