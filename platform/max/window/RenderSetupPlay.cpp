// Render Setup's scripted actions, played on the window's controls as a user's events.
#include <cwchar>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "CustomControls.h"

#include "RendParams.h"
#include "RenderSetupFrame.h"
#include "RenderSetupRun.h"
#include "window/LayoutWidgets.h"
#include "window/SwatchCtrl.h"

namespace host {

// Runs a script one action per queued call, so the event loop turns in between. play stores the
// actions and queues playFrom, which has the rollups check an action, hands it to playAction and
// queues itself for the next index. playAction finds the widget by rollout title and control id; a
// helper for its type sets the value and then sends the event itself, because setting a wx control
// from code does not raise it. The first refusal closes the window with Failed.
void RenderSetupFrame::play(std::vector<SetupAction> actions, bool ok) {
    script_ = std::move(actions);
    scriptOk_ = ok;
    CallAfter([this] { playFrom(0); });
}

void RenderSetupFrame::playFrom(size_t next) {
    // The window can be finished while a call is still queued; that call then plays nothing.
    if (finished_) return;
    // With two actions, calls 0 and 1 play them and call 2 closes the window; an empty script
    // closes it on the first call.
    if (next == script_.size()) {
        finish(scriptOk_ ? SetupChoice::Ok : SetupChoice::Cancel);
        return;
    }
    // The window shows the previous action's outcome first.
    if (rebuildPending_) build();
    std::wstring why = rollups_.checkAction(script_[next].rollout, script_[next].control, script_[next].value, script_[next].hasValue);
    if (!why.empty() || !playAction(script_[next], &why)) {
        finish(SetupChoice::Failed, why);
        return;
    }
    // The event's handlers have already run, since send returns only after them, so a refusal
    // found here stops the script even though playAction reported success.
    if (std::wstring refused = rollups_.takeRefusal(); !refused.empty()) {
        finish(SetupChoice::Failed, refused);
        return;
    }
    // After the rebuild the action queued.
    CallAfter([this, next] { playFrom(next + 1); });
}

namespace {

// An event of the control's kind, sent to it as the toolkit sends a user's.
template <class Event>
void send(wxWindow* control, Event& e) {
    e.SetEventObject(control);
    control->ProcessWindowEvent(e);
}

bool checkOrRadioValue(const SetupAction& a, std::wstring* why) {
    if (a.hasValue && (a.value == L"1" || a.value == L"0")) return true;
    *why = L"a check box or radio button takes 1 or 0";
    return false;
}

bool playCheckBox(wxCheckBox* b, const SetupAction& a, std::wstring* why) {
    if (!checkOrRadioValue(a, why)) return false;
    // A box already in the wanted state gets no event, since a user's click would have changed it.
    if (b->GetValue() != (a.value == L"1")) {
        b->SetValue(a.value == L"1");
        wxCommandEvent e(wxEVT_CHECKBOX, a.control);
        e.SetInt(b->GetValue() ? 1 : 0);
        send(b, e);
    }
    return true;
}

bool playRadioButton(wxRadioButton* b, const SetupAction& a, std::wstring* why) {
    if (!checkOrRadioValue(a, why)) return false;
    // A 0 is accepted but changes nothing: a radio button goes off when another of its group is
    // chosen.
    if (a.value == L"1" && !b->GetValue()) {
        b->SetValue(true);
        wxCommandEvent e(wxEVT_RADIOBUTTON, a.control);
        e.SetInt(1);
        send(b, e);
    }
    return true;
}

bool playChoice(wxChoice* ch, const Window* list, const SetupAction& a, std::wstring* why) {
    // The match is case-sensitive and on the whole text.
    const int sel = ch->FindString(wxString(a.value), true);
    if (!a.hasValue || sel == wxNOT_FOUND) {
        *why = noSuchListItem(list, a);
        return false;
    }
    ch->SetSelection(sel);
    wxCommandEvent e(wxEVT_CHOICE, a.control);
    e.SetInt(sel);
    send(ch, e);
    return true;
}

bool playSpinner(wxSpinCtrlDouble* sp, const SetupAction& a, std::wstring* why) {
    wchar_t* end = nullptr;
    const double v = std::wcstod(a.value.c_str(), &end);
    // The number must fill the whole text: 12.5 passes, while 12 mm stops at the space and is
    // refused. Empty text also leaves end at the terminator, so it needs its own test.
    if (!a.hasValue || a.value.empty() || *end != L'\0') {
        *why = L"a spinner takes a number";
        return false;
    }
    sp->SetValue(v);
    wxSpinDoubleEvent e(wxEVT_SPINCTRLDOUBLE, a.control, sp->GetValue());
    send(sp, e);
    return true;
}

bool playText(wxTextCtrl* t, const SetupAction& a) {
    t->ChangeValue(wxString(a.value));
    wxCommandEvent e(wxEVT_TEXT_ENTER, a.control);
    send(t, e);
    return true;
}

// A line joins the selection (a single-selection list: takes its place); an empty value clears it.
bool playListBox(wxListBox* lb, const SetupAction& a, std::wstring* why) {
    if (!a.hasValue) {
        *why = L"a list box takes the text of a line";
        return false;
    }
    if (a.value.empty()) {
        lb->DeselectAll();
    } else {
        int at = wxNOT_FOUND;
        for (unsigned i = 0; i < lb->GetCount(); ++i) {
            if (lb->GetString(i).ToStdWstring() != a.value) continue;
            if (at == wxNOT_FOUND) at = static_cast<int>(i);
            if (!lb->IsSelected(static_cast<int>(i))) {
                at = static_cast<int>(i);
                break;
            }
        }
        if (at == wxNOT_FOUND) {
            *why = L"list " + std::to_wstring(a.control) + L" has no line \"" + a.value + L"\"";
            return false;
        }
        lb->SetSelection(at, true);
    }
    wxCommandEvent e(wxEVT_LISTBOX, a.control);
    send(lb, e);
    return true;
}

bool playColourPicker(SwatchCtrl* picker, const SetupAction& a, std::wstring* why) {
    AColor color;
    if (!swatchColorOf(a, color, why)) return false;
    // The picker holds 8 bits a channel.
    picker->SetColour(wxColour(colourByte(color.r), colourByte(color.g), colourByte(color.b)));
    wxColourPickerEvent e(picker, a.control, picker->GetColour());
    // The colour event's constructor has already set the picker as its event object, so send is
    // not needed.
    picker->ProcessWindowEvent(e);
    return true;
}

bool playButton(wxButton* b, const SetupAction& a) {
    wxCommandEvent e(wxEVT_BUTTON, a.control);
    send(b, e);
    return true;
}

} // namespace

// The control the action names, shown and enabled; null with the reason when there is none.
wxWindow* RenderSetupFrame::actionControl(const SetupAction& a, std::wstring* why) const {
    const auto& pages = rollups_.pages();
    size_t index = 0;
    while (index < pages.size() && pages[index].title != a.rollout) ++index;
    // Pages and panes run in parallel, pane i showing page i; a page the window has no pane for
    // yet counts as not shown.
    if (index == pages.size() || index >= panes_.size()) {
        *why = caption_ + L" shows no rollout \"" + a.rollout + L"\"";
        return nullptr;
    }
    wxWindow* body = panes_[index]->GetPane();
    // The search stays inside this rollout's pane because another rollout may use the same id. It
    // can also return the pane's own window, which is no control, hence the test against body.
    wxWindow* w = wxWindow::FindWindowById(a.control, body);
    const std::wstring named = L"control " + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\"";
    if (!w || w == body) {
        *why = L"rollout \"" + a.rollout + L"\" shows no control " + std::to_wstring(a.control);
        return nullptr;
    }
    // IsShown looks at the control's own flag and not its parents', so a control in a collapsed
    // pane can still be played.
    if (!w->IsShown()) {
        *why = named + L" is hidden";
        return nullptr;
    }
    if (!w->IsEnabled()) {
        *why = named + L" is disabled";
        return nullptr;
    }
    return w;
}

bool RenderSetupFrame::playAction(const SetupAction& a, std::wstring* why) {
    wxWindow* w = actionControl(a, why);
    if (!w) return false;
    // Numbers are held against the limits of the spinner they reach.
    if (std::wstring problem = spinnerValueProblem(rollups_, a); !problem.empty()) {
        *why = problem;
        return false;
    }
    if (auto* b = dynamic_cast<wxCheckBox*>(w)) return playCheckBox(b, a, why);
    if (auto* b = dynamic_cast<wxRadioButton*>(w)) return playRadioButton(b, a, why);
    if (auto* ch = dynamic_cast<wxChoice*>(w)) {
        const RenderSetupRollups::Page* page = rollups_.page(a.rollout);
        return playChoice(ch, page ? page->dialog->child(a.control) : nullptr, a, why);
    }
    if (auto* sp = dynamic_cast<wxSpinCtrlDouble*>(w)) return playSpinner(sp, a, why);
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return playText(t, a);
    if (auto* lb = dynamic_cast<wxListBox*>(w)) return playListBox(lb, a, why);
    // A swatch named without a value passes on to the tests below, and is refused there unless it
    // is also a button.
    if (auto* picker = dynamic_cast<SwatchCtrl*>(w); picker && a.hasValue) return playColourPicker(picker, a, why);
    if (auto* b = dynamic_cast<wxButton*>(w)) return playButton(b, a);
    *why = L"control " + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\" takes no scripted value";
    return false;
}

} // namespace host
