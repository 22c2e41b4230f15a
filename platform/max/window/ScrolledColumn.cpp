#include "window/ScrolledColumn.h"

#include <algorithm>

#include <wx/control.h>

namespace host {

// Above the scroll helper's handler: a child's focus reaches the window's own handlers and its
// parents as before, but not the helper's scrolling, which the column does itself.
class ScrolledColumn::FocusFilter : public wxEvtHandler {
public:
    explicit FocusFilter(ScrolledColumn& column) : column_(column) {}

    bool ProcessEvent(wxEvent& e) override {
        if (e.GetEventType() != wxEVT_CHILD_FOCUS) return wxEvtHandler::ProcessEvent(e);
        wxWindow* focused = static_cast<wxChildFocusEvent&>(e).GetWindow();
        const bool done = column_.wxWindow::ProcessEvent(e);
        column_.showFocused(focused);
        return done;
    }

private:
    ScrolledColumn& column_;
};

ScrolledColumn::ScrolledColumn(wxWindow* parent) : wxScrolledWindow(parent, wxID_ANY), filter_(std::make_unique<FocusFilter>(*this)) {
    PushEventHandler(filter_.get());
    watchKeysOf(this);
}

ScrolledColumn::~ScrolledColumn() {
    RemoveEventHandler(filter_.get());
    if (watched_ && watched_ != this) watched_->Unbind(wxEVT_CHAR_HOOK, &ScrolledColumn::onKey, this);
}

void ScrolledColumn::watchKeysOf(wxWindow* window) {
    if (watched_) watched_->Unbind(wxEVT_CHAR_HOOK, &ScrolledColumn::onKey, this);
    watched_ = window;
    if (watched_) watched_->Bind(wxEVT_CHAR_HOOK, &ScrolledColumn::onKey, this);
}

void ScrolledColumn::onKey(wxKeyEvent& e) {
    e.Skip();
    // The focus a key moves arrives while the key is handled; the mark ends after it.
    if (byKeys_) return;
    byKeys_ = true;
    CallAfter([this] { byKeys_ = false; });
}

void ScrolledColumn::showFocused(wxWindow* focused) {
    if (!byKeys_ || !focused || focused == this) return;
    // The control itself, not a part of it (a composite control's field or button).
    wxWindow* control = focused;
    while (control->GetParent() && control->GetParent() != this && dynamic_cast<wxControl*>(control->GetParent())) {
        control = control->GetParent();
    }
    const wxRect view = GetClientRect();
    wxRect at(ScreenToClient(control->GetScreenPosition()), control->GetSize());
    // Taller than the view: its top.
    at.height = std::min(at.height, view.height);
    if (view.Contains(at)) return;
    int unitX = 0, unitY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    if (unitY > 0) {
        if (at.y < 0) {
            y += (at.y - unitY + 1) / unitY;
        } else if (at.GetBottom() >= view.height) {
            y += (at.GetBottom() - view.height + unitY) / unitY;
        }
    }
    if (unitX > 0) {
        if (at.x < 0) {
            x += (at.x - unitX + 1) / unitX;
        } else if (at.GetRight() >= view.width && at.width <= view.width) {
            x += (at.GetRight() - view.width + unitX) / unitX;
        }
    }
    Scroll(std::max(0, x), std::max(0, y));
}

} // namespace host
