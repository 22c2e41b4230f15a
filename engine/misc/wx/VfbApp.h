#pragma once
// VfbApp: the library's own wx application object; wx's main loop is never run.
#include <wx/app.h>

namespace Nuvela {

class VfbApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace Nuvela
