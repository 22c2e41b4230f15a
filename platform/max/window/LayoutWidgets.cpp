/*
 * Makes wx child windows from layout items and measures whether their texts fit. Controls are
 * placed through toPixels with a widening factor; shortfall then takes the largest ratio of
 * neededWidth to actual width among them. RenderSetupFrame::addPane multiplies its factor by that
 * ratio and fills the pane a second time.
 */
#include "window/LayoutWidgets.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace host {

// Clamped first, so out-of-range channels cannot wrap; adding 0.5 rounds to nearest: 0.5 becomes
// 128.
unsigned char colourByte(float v) { return static_cast<unsigned char>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

// The stretched edges are rounded, not the width, so neighbours still meet: edges at 10 and 21
// pixels, widened by 1.5, become 15 and 32, and a rectangle starting at 21 also starts at 32.
wxRect toPixels(wxWindow* window, const DluRect& r, double widen) {
    const wxPoint from = window->ConvertDialogToPixels(wxPoint(r.x, r.y));
    const wxPoint to = window->ConvertDialogToPixels(wxPoint(r.x + r.w, r.y + r.h));
    const int x0 = static_cast<int>(from.x * widen + 0.5), x1 = static_cast<int>(to.x * widen + 0.5);
    return wxRect(wxPoint(x0, from.y), wxSize(x1 - x0, to.y - from.y));
}

void addGroupBoxes(wxWindow* body, const DialogLayout& placed, double widen) {
    for (const DialogItem& item : placed.items) {
        if (item.role != ItemRole::GroupBox) continue;
        auto* box = new wxStaticBox(body, wxID_ANY, wxString(item.text));
        box->SetSize(toPixels(body, item.rect, widen));
    }
}

void addLabel(wxWindow* body, const DialogItem& item, double widen) {
    auto* label = new wxStaticText(body, wxID_ANY, wxString(item.text), wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    label->SetSize(toPixels(body, item.rect, widen));
    label->Enable(item.enabled);
}

wxButton* makeTextButton(wxWindow* parent, int id, const wxString& text) {
    auto* b = new wxButton(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    b->SetId(id);
    return b;
}

namespace {

int widestLine(wxWindow* w, const wxString& text) {
    int widest = 0;
    // The '\0' escape character turns off wxSplit's backslash handling, so backslashes in a label
    // are measured as shown.
    for (const wxString& line : wxSplit(text, '\n', '\0')) widest = std::max(widest, w->GetTextExtent(line).x);
    return widest;
}

} // namespace

int neededWidth(wxWindow* control) {
    // Group boxes report 0, so a long title never widens a rollout.
    if (dynamic_cast<wxStaticBox*>(control)) return 0;
    if (dynamic_cast<wxStaticText*>(control)) return widestLine(control, control->GetLabel());
    if (dynamic_cast<wxCheckBox*>(control) || dynamic_cast<wxRadioButton*>(control) || dynamic_cast<wxButton*>(control))
        return control->GetLabel().empty() ? 0 : control->GetBestSize().x;
    // A spin field's best size holds one character (its entry asks for one) beside its buttons.
    if (auto* spin = dynamic_cast<wxSpinCtrlDouble*>(control)) {
        const wxString shown = wxString::Format("%.*f", static_cast<int>(spin->GetDigits()), spin->GetValue());
        return control->GetBestSize().x - control->GetTextExtent("0").x + control->GetTextExtent(shown).x;
    }
    if (auto* choice = dynamic_cast<wxChoice*>(control)) {
        const wxString shown = choice->GetStringSelection();
        if (shown.empty()) return 0;
        int widest = 0;
        for (const wxString& item : choice->GetStrings()) widest = std::max(widest, control->GetTextExtent(item).x);
        // The best size fits the widest item; exchanging that item's width for the current one's
        // leaves frame and arrow. With a best size of 150, a widest item of 110 and a current one
        // of 40, the result is 80.
        return control->GetBestSize().x - widest + control->GetTextExtent(shown).x;
    }
    if (auto* text = dynamic_cast<wxTextCtrl*>(control)) {
        if (text->IsMultiLine() || text->GetValue().empty()) return 0;
        return control->GetTextExtent(text->GetValue()).x + 18; // the entry's frame and padding (the theme's)
    }
    return 0;
}

double shortfall(wxWindow* body) {
    double most = 1.0;
    for (wxWindow* c : body->GetChildren()) {
        const int have = c->GetSize().x;
        const int need = neededWidth(c);
        // A control of no width is skipped, which also avoids dividing by zero. A need of 90 in a
        // width of 60 gives 1.5.
        if (need > have && have > 0) most = std::max(most, static_cast<double>(need) / have);
    }
    return most;
}

} // namespace host
