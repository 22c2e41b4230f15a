#include "window/LayoutWidgets.h"

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace host {

wxRect toPixels(wxWindow* window, const DluRect& r) {
    const wxPoint from = window->ConvertDialogToPixels(wxPoint(r.x, r.y));
    const wxPoint to = window->ConvertDialogToPixels(wxPoint(r.x + r.w, r.y + r.h));
    return wxRect(from, wxSize(to.x - from.x, to.y - from.y));
}

void addGroupBoxes(wxWindow* body, const DialogLayout& placed) {
    for (const DialogItem& item : placed.items) {
        if (item.role != ItemRole::GroupBox) continue;
        auto* box = new wxStaticBox(body, wxID_ANY, wxString(item.text));
        box->SetSize(toPixels(body, item.rect));
    }
}

void addLabel(wxWindow* body, const DialogItem& item) {
    auto* label = new wxStaticText(body, wxID_ANY, wxString(item.text), wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    label->SetSize(toPixels(body, item.rect));
    label->Enable(item.enabled);
}

wxButton* makeTextButton(wxWindow* parent, int id, const wxString& text) {
    auto* b = new wxButton(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    b->SetId(id);
    return b;
}

} // namespace host
