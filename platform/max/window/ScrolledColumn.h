#pragma once
// A scrolled window for columns of controls that scrolls only when asked: by the wheel, by its
// scroll bar, or for the keyboard focus moving to a control out of view (then just far enough to
// show that control). The toolkit's own scrolled window also scrolls for a click: a control
// that takes the focus with it is brought into view together with the panel around it, so the
// control moves away from under the pointer and the click misses it.
#include <memory>

#include <wx/event.h>
#include <wx/scrolwin.h>

namespace host {

class ScrolledColumn : public wxScrolledWindow {
public:
    explicit ScrolledColumn(wxWindow* parent);
    ~ScrolledColumn() override;

    // The window whose key presses move the focus into the column (the column's own, unless a
    // window around it is named, which must outlive the column); a focus that arrives without
    // a key press (a click, or the program's) leaves the column where it is.
    void watchKeysOf(wxWindow* window);

private:
    class FocusFilter;
    void onKey(wxKeyEvent& e);
    // Scrolls so that the control the keyboard focus moved to is in view.
    void showFocused(wxWindow* focused);

    std::unique_ptr<FocusFilter> filter_;
    wxWindow* watched_ = nullptr;
    bool byKeys_ = false;
};

} // namespace host
