// Render Setup's controls: one toolkit control per control of a rollout, whose events act on the
// rollout as a user's would.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "CustomControls.h"
#include "DialogLayout.h"
#include "RendParams.h"
#include "RenderSetupFrame.h"
#include "window/CompactControls.h"
#include "window/LayoutWidgets.h"
#include "window/SwatchCtrl.h"

namespace host {

namespace {

// A rectangle in dialog units as pixels of window: both corners converted, so that rectangles
// that touch in dialog units touch in pixels.
DluRect unite(const DluRect& a, const DluRect& b) {
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

} // namespace

void RenderSetupFrame::addControl(wxWindow* body, HWND dlg, const DialogLayout& placed, const DialogItem& item, int& radios,
                                  double widen) {
    Window* c = dlg->child(item.id);
    if (!c) return;
    DluRect rect = item.rect;
    wxWindow* w = nullptr;
    switch (c->kind) {
    case ControlKind::CheckBox: w = makeCheckBox(body, dlg, c); break;
    case ControlKind::RadioButton: w = makeRadioButton(body, dlg, c, radios++ == 0); break;
    case ControlKind::ComboBox: w = makeChoice(body, dlg, c); break;
    case ControlKind::Spinner:
        // One toolkit spin control shows the edit and its spinner, over both places.
        if (const Window* edit = customState(c).linkedEdit) {
            if (const DialogItem* at = placed.control(edit->id)) rect = unite(at->rect, rect);
        }
        w = makeSpinner(body, dlg, c);
        break;
    case ControlKind::ColorSwatch: w = makeColorPicker(body, dlg, c); break;
    case ControlKind::ListBox: w = makeListBox(body, dlg, c); break;
    case ControlKind::CustEdit:
    case ControlKind::Edit:
        if (linkedToSpinner(dlg, c)) return;
        w = makeEdit(body, dlg, c);
        break;
    case ControlKind::Static: w = makeText(body, c, rect); break;
    default: w = makeButton(body, dlg, c);
    }
    w->SetSize(toPixels(body, rect, widen));
    w->Enable(c->enabled);
    // A control its rollout hid stays out of sight (a spinner with its field).
    const Window* edit = c->kind == ControlKind::Spinner ? customState(c).linkedEdit : nullptr;
    w->Show(c->visible && (!edit || edit->visible));
    if (!c->tooltip.empty()) w->SetToolTip(wxString(c->tooltip));
}

wxWindow* RenderSetupFrame::makeCheckBox(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    auto* b = new wxCheckBox(body, id, wxString(c->text));
    b->SetValue(c->check != 0);
    b->Bind(wxEVT_CHECKBOX, [this, dlg, id](wxCommandEvent&) { act(dlg, [&] { clickButton(dlg, id); }); });
    return b;
}

wxWindow* RenderSetupFrame::makeRadioButton(wxWindow* body, HWND dlg, Window* c, bool first) {
    const int id = c->id;
    // A rollout's radio buttons form one group.
    auto* b = new wxRadioButton(body, id, wxString(c->text), wxDefaultPosition, wxDefaultSize, first ? wxRB_GROUP : 0);
    if (c->check) b->SetValue(true);
    b->Bind(wxEVT_RADIOBUTTON, [this, dlg, id](wxCommandEvent&) { act(dlg, [&] { clickButton(dlg, id); }); });
    return b;
}

wxWindow* RenderSetupFrame::makeChoice(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    auto* ch = new wxChoice(body, id);
    for (const auto& entry : c->items) ch->Append(wxString(entry.first));
    if (c->selection >= 0) ch->SetSelection(c->selection);
    ch->Bind(wxEVT_CHOICE, [this, dlg, id](wxCommandEvent& e) {
        const int sel = e.GetSelection();
        act(dlg, [&] { selectComboItem(dlg, id, sel); });
    });
    ch->Bind(wxEVT_MOUSEWHEEL, [this, ch](wxMouseEvent& e) { wheelOver(ch, e); });
    return ch;
}

wxWindow* RenderSetupFrame::makeSpinner(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    ISpinnerControl* s = GetISpinner(c);
    // Unbounded spinners get the largest finite limits (the toolkit refuses infinity).
    const auto finite = [](float v) { return std::isfinite(v) ? v : std::copysign(FLT_MAX, v); };
    auto* sp = new wxSpinCtrlDouble(body, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                    finite(s->GetFMin()), finite(s->GetFMax()), s->GetFVal(), 1.0);
    sp->SetDigits(customState(c).isInt ? 0 : 3);
    CompactControls::get().narrow(sp);
    // The value the rollout was given last, as the control reads it.
    auto given = std::make_shared<double>(sp->GetValue());
    sp->Bind(wxEVT_SPINCTRLDOUBLE, [this, dlg, id, given](wxSpinDoubleEvent& e) {
        // The toolkit takes a typed number when the focus leaves; for Cancel it is not given.
        if (finished_ || leavingForCancel()) return;
        const double v = e.GetValue();
        *given = v;
        act(dlg, [&] { dragSpinner(dlg, id, static_cast<float>(v)); });
    });
    // A number typed and not confirmed counts when the spinner loses the focus and at OK.
    auto commit = [this, dlg, id, sp, given] {
        const double v = sp->GetValue();
        if (v == *given) return;
        *given = v;
        act(dlg, [&] { dragSpinner(dlg, id, static_cast<float>(v)); });
    };
    commits_.push_back(commit);
    refreshes_.push_back([this, dlg, id, sp, given] {
        Window* model = dlg->child(id);
        if (!model) return;
        const double v = GetISpinner(model)->GetFVal();
        if (v != sp->GetValue()) sp->SetValue(v);
        *given = sp->GetValue();
        // A longer value than the field holds lays the rollouts out again.
        if (neededWidth(sp) > sp->GetSize().x) shape_.clear();
    });
    sp->Bind(wxEVT_KILL_FOCUS, [this, commit](wxFocusEvent& e) {
        e.Skip();
        if (!finished_ && !building_ && !leavingForCancel()) commit();
    });
    sp->Bind(wxEVT_MOUSEWHEEL, [this, sp](wxMouseEvent& e) { wheelOver(sp, e); });
    return sp;
}

wxWindow* RenderSetupFrame::makeColorPicker(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    const AColor a = GetIColorSwatch(c)->GetAColor();
    auto* picker = new SwatchCtrl(body, id, wxColour(colourByte(a.r), colourByte(a.g), colourByte(a.b)), wxString(c->label));
    picker->Bind(wxEVT_COLOURPICKER_CHANGED, [this, dlg, id](wxColourPickerEvent& e) {
        const wxColour col = e.GetColour();
        act(dlg, [&] { pickColor(dlg, id, AColor(col.Red() / 255.f, col.Green() / 255.f, col.Blue() / 255.f, 1.f)); });
    });
    return picker;
}

wxWindow* RenderSetupFrame::makeListBox(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    const bool single = c->listSelection == ListSelection::Single;
    auto* lb = new wxListBox(body, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, single ? wxLB_SINGLE : wxLB_EXTENDED);
    for (size_t i = 0; i < c->items.size(); ++i) {
        lb->Append(wxString(c->items[i].first));
        if (i < c->selected.size() && c->selected[i]) lb->SetSelection(static_cast<int>(i));
    }
    // The selection only (the "-" button acts on it): the window is not rebuilt.
    lb->Bind(wxEVT_LISTBOX, [this, dlg, id, lb, single](wxCommandEvent&) {
        if (finished_ || !shows(dlg)) return;
        Window* model = dlg->child(id);
        if (!model) return;
        if (single) {
            const int line = lb->GetSelection();
            if (line == wxNOT_FOUND) {
                clearListSelection(dlg, id);
            } else {
                selectListLine(dlg, id, line);
            }
            return;
        }
        model->selected.assign(model->items.size(), 0);
        wxArrayInt chosen;
        lb->GetSelections(chosen);
        for (int i : chosen) selectListItem(dlg, id, model->items[static_cast<size_t>(i)].first);
    });
    return lb;
}

wxWindow* RenderSetupFrame::makeEdit(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    auto* t = new wxTextCtrl(body, id, wxString(c->text), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    if (!c->label.empty()) t->SetHint(wxString(c->label));
    // What is typed reaches the rollout on Enter, when the field loses the focus (but to
    // Cancel) and at OK; a button beside it reads it after the click took the focus.
    auto given = std::make_shared<std::wstring>(c->text);
    t->Bind(wxEVT_TEXT_ENTER, [this, dlg, id, t, given](wxCommandEvent&) {
        const std::wstring text = t->GetValue().ToStdWstring();
        *given = text;
        act(dlg, [&] { setEditText(dlg, id, text); });
    });
    auto commit = [this, dlg, id, t, given] {
        const std::wstring text = t->GetValue().ToStdWstring();
        if (text == *given) return;
        *given = text;
        act(dlg, [&] { setEditText(dlg, id, text); });
    };
    commits_.push_back(commit);
    t->Bind(wxEVT_KILL_FOCUS, [this, commit](wxFocusEvent& e) {
        e.Skip();
        if (!finished_ && !building_ && !leavingForCancel()) commit();
    });
    return t;
}

wxWindow* RenderSetupFrame::makeText(wxWindow* body, Window* c, const DluRect& rect) {
    // The rollout's procedure sets these texts (a file's state, a note); one line is cut short
    // with an ellipsis, several lines wrap inside the rectangle.
    const long cut = rect.h <= 10 ? wxST_ELLIPSIZE_END : 0;
    return new wxStaticText(body, c->id, wxString(c->text), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE | cut);
}

wxWindow* RenderSetupFrame::makeButton(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    wxButton* b = makeTextButton(body, id, wxString(c->text));
    b->Bind(wxEVT_BUTTON, [this, dlg, id](wxCommandEvent&) { act(dlg, [&] { clickButton(dlg, id); }); });
    return b;
}

} // namespace host
