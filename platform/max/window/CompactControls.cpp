/*
 * Finds GTK functions by name in the running process and installs one style sheet for the whole
 * default screen, whose rules match only below a widget of class nuvela-rollups. applyTo puts that
 * class on a window, which switches the rules on for everything under it. narrow needs only its
 * own function, so it can work even where the style sheet was not installed. Outside wxGTK the
 * constructor looks up nothing and both calls have no effect.
 */
#include "window/CompactControls.h"

#include <type_traits>

#include <dlfcn.h>

#include <wx/spinctrl.h>
#include <wx/window.h>

namespace host {

// The constructor runs once, at the first call, and its outcome stays for the rest of the process.
// That call must come after the toolkit has opened its display: without a default screen
// installed_ stays false.
const CompactControls& CompactControls::get() {
    static const CompactControls instance;
    return instance;
}

void CompactControls::applyTo(wxWindow* root) const {
    if (installed_ && root->GetHandle()) addClass_(styleContext_(root->GetHandle()), "nuvela-rollups");
}

void CompactControls::narrow(wxSpinCtrlDouble* spin) const {
    if (widthChars_ && spin->GetHandle()) widthChars_(spin->GetHandle(), 1);
}

CompactControls::CompactControls() {
#ifdef __WXGTK__
    const auto find = [](auto& f, const char* name) { f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(RTLD_DEFAULT, name)); };
    void* (*newProvider)() = nullptr;
    int (*loadData)(void*, const char*, long, void*) = nullptr;
    void* (*defaultScreen)() = nullptr;
    void (*addForScreen)(void*, void*, unsigned) = nullptr;
    find(newProvider, "gtk_css_provider_new");
    find(loadData, "gtk_css_provider_load_from_data");
    find(defaultScreen, "gdk_screen_get_default");
    find(addForScreen, "gtk_style_context_add_provider_for_screen");
    find(styleContext_, "gtk_widget_get_style_context");
    find(addClass_, "gtk_style_context_add_class");
    find(widthChars_, "gtk_entry_set_width_chars");
    // widthChars_ is left out of this test because narrow checks it itself.
    if (!newProvider || !loadData || !defaultScreen || !addForScreen || !styleContext_ || !addClass_) return;
    static const char css[] =
        ".nuvela-rollups entry, .nuvela-rollups spinbutton, .nuvela-rollups button, .nuvela-rollups combobox button,"
        " .nuvela-rollups checkbutton, .nuvela-rollups radiobutton { min-height: 0; padding-top: 0; padding-bottom: 0; }"
        " .nuvela-rollups entry, .nuvela-rollups spinbutton { min-width: 0; padding-left: 2px; padding-right: 2px; }"
        " .nuvela-rollups button { min-width: 0; padding-left: 4px; padding-right: 4px; }"
        " .nuvela-rollups spinbutton button { min-width: 0; padding-left: 0; padding-right: 0; }";
    void* provider = newProvider();
    if (!provider || !loadData(provider, css, -1, nullptr) || !defaultScreen()) return;
    // The priority of application styles (above the theme's).
    addForScreen(defaultScreen(), provider, 600);
    installed_ = true;
#endif
}

} // namespace host
