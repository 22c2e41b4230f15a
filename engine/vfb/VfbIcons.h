#pragma once
// The window's artwork: 20 x 20 RGBA toolbar icons and the 24 frames of the 15 x 15 window icon.
#include <wx/image.h>

namespace Nuvela {

enum class VfbIcon { SAVE, TO_HOST, COPY, REFRESH, ERASE, STATS, STOP, RENDER };

constexpr int VFB_WINDOW_ICON_COUNT = 24;

// The toolbar icon; `disabled` gives its greyed variant.
wxImage vfbButtonIcon(VfbIcon icon, bool disabled);
// Frame index (0 to 23) of the window-icon animation.
wxImage vfbWindowIcon(int index);

} // namespace Nuvela
