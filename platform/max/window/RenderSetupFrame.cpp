#include "RenderSetupFrame.h"

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <future>
#include <memory>
#include <type_traits>

#include <dlfcn.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "CustomControls.h"
#include "DialogLayout.h"
#include "RendParams.h"
#include "window/LayoutWidgets.h"
#include "window/RenderSetupWindow.h"
#include "window/ScrolledColumn.h"
#include "window/WxDialogs.h"

namespace host {

namespace {

unsigned char channel(float v) { return static_cast<unsigned char>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

// The toolkit's own control metrics are made for touch-sized forms; rollouts place controls 10
// dialog units high, so the widgets under the column get compact padding, and spin fields ask
// for one character (the toolkit would size them for the widest value of their range). The
// style functions are looked up in the loaded toolkit; without them the controls keep their
// own metrics.
class CompactControls {
public:
    static const CompactControls& get() {
        static const CompactControls instance;
        return instance;
    }
    void applyTo(wxWindow* root) const {
        if (installed_ && root->GetHandle()) addClass_(styleContext_(root->GetHandle()), "nuvela-rollups");
    }
    void narrow(wxSpinCtrlDouble* spin) const {
        if (widthChars_ && spin->GetHandle()) widthChars_(spin->GetHandle(), 1);
    }

private:
    CompactControls() {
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

    bool installed_ = false;
    void* (*styleContext_)(void*) = nullptr;
    void (*addClass_)(void*, const char*) = nullptr;
    void (*widthChars_)(void*, int) = nullptr;
};

// A rectangle in dialog units as pixels of window: both corners converted, so that rectangles
// that touch in dialog units touch in pixels.
DluRect unite(const DluRect& a, const DluRect& b) {
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// The controls of a rollout that are not group boxes, in tab order; controls the layout does
// not place go below the template, one per line (height grows by them).
std::vector<DialogItem> itemsInTabOrder(HWND dlg, const DialogLayout& placed, int& height) {
    std::vector<DialogItem> items;
    for (const DialogItem& item : placed.items) {
        if (item.role != ItemRole::GroupBox) items.push_back(item);
    }
    height = placed.height;
    for (const auto& c : dlg->children) {
        if (c->kind == ControlKind::Static || placed.control(c->id) || linkedToSpinner(dlg, c.get())) continue;
        items.push_back({ItemRole::Control, c->id, c->kind, L"", {4, height + 2, placed.width > 8 ? placed.width - 8 : 120, 10}});
        height += 12;
    }
    return items;
}

// What the window shows of the rollouts but spinner values: while it stays the same, a change
// of value keeps the spinners (a wheel notch or a held arrow on one is never lost to a rebuild).
std::wstring shapeOf(const RenderSetupRollups& rollups) {
    std::wstring s;
    const auto add = [&s](const std::wstring& text) {
        s += std::to_wstring(text.size());
        s += L':';
        s += text;
    };
    const auto num = [&s](auto v) {
        s += std::to_wstring(v);
        s += L';';
    };
    for (const RenderSetupRollups::Page& page : rollups.pages()) {
        HWND dlg = page.dialog;
        num(reinterpret_cast<std::uintptr_t>(dlg));
        num(reinterpret_cast<std::uintptr_t>(dialogLayout(dlg).get()));
        add(page.title);
        num(page.open ? 1 : 0);
        if (!dlg) continue;
        for (const auto& c : dlg->children) {
            num(c->id);
            num(static_cast<int>(c->kind));
            // A linked edit shows through its spinner: its text is the spinner's value.
            add(linkedToSpinner(dlg, c.get()) ? std::wstring() : c->text);
            add(c->label);
            add(c->tooltip);
            num((c->enabled ? 1 : 0) | (c->visible ? 2 : 0));
            num(c->check);
            num(c->selection);
            num(c->items.size());
            for (const auto& item : c->items) add(item.first);
            for (char on : c->selected) num(static_cast<int>(on));
            if (c->kind == ControlKind::Spinner) {
                const CustomControlState& state = customState(c.get());
                num(state.isInt ? 1 : 0);
                num(state.minimum);
                num(state.maximum);
                num(state.imin);
                num(state.imax);
            } else if (c->kind == ControlKind::ColorSwatch) {
                const AColor& a = customState(c.get()).color;
                for (float v : {a.r, a.g, a.b, a.a}) num(v);
            }
        }
    }
    return s;
}

bool pointerPressed() {
    const wxMouseState mouse = wxGetMouseState();
    return mouse.LeftIsDown() || mouse.MiddleIsDown() || mouse.RightIsDown();
}

} // namespace

RenderSetupFrame::RenderSetupFrame(RenderSetupRollups& rollups, Closed closed, const SetupWindowNames& names)
    : wxFrame(nullptr, wxID_ANY, wxString(names.caption)), rollups_(rollups), closed_(std::move(closed)), caption_(names.caption),
      rebuildTimer_(this) {
    auto* book = new wxNotebook(this, wxID_ANY);
    auto* column = new ScrolledColumn(book);
    // Tab from the buttons or the notebook's tab into the column brings the control in view.
    column->watchKeysOf(this);
    column_ = column;
    column_->SetScrollRate(0, 10);
    CompactControls::get().applyTo(column_);
    book->AddPage(column_, wxString(names.tab));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    cancel_ = cancel;
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxALL, 4);
    buttons->Add(cancel, 0, wxALL, 4);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxEXPAND);
    sizer->Add(buttons, 0, wxEXPAND);
    SetSizer(sizer);
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { finish(SetupChoice::Ok); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { finish(SetupChoice::Cancel); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { finish(SetupChoice::Cancel); });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { rebuildWhenReleased(); }, rebuildTimer_.GetId());
    build();
    // As wide as the widest rollout with room for the scroll bar.
    SetClientSize(std::max(560, column_->GetBestVirtualSize().x + 24), 800);
    // The rollouts take the column's width: a new width lays them out again.
    column_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        if (finished_ || paneWidth() == laidOutWidth_) return;
        CallAfter([this] {
            if (finished_ || paneWidth() == laidOutWidth_) return;
            shape_.clear();
            build();
        });
    });
}

int RenderSetupFrame::paneWidth() const {
    // Inside the panes' borders, with room for the column's scroll bar.
    const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, column_));
    const int client = column_->GetClientSize().x;
    return std::max(560 - 24, client > 0 ? client : 0) - 12 - (client > 0 ? 0 : bar);
}

RenderSetupFrame::~RenderSetupFrame() {
    finished_ = true;
    // The controls go while this is still the frame their focus handlers were bound on: the
    // toolkit's own teardown would send them focus events after this part is gone.
    DestroyChildren();
    if (closed_) closed_(choice_, why_);
}

void RenderSetupFrame::build() {
    if (finished_) return;
    // What was typed reaches the rollouts before the fields go.
    commitTyped();
    rebuildPending_ = false;
    std::wstring shape = shapeOf(rollups_);
    if (!panes_.empty() && shape == shape_) {
        for (const auto& refresh : refreshes_) refresh();
        if (!shape_.empty()) return;
    }
    shape_ = std::move(shape);
    laidOutWidth_ = paneWidth();
    const wxPoint view = column_->GetViewStart();
    const ControlAt focus = focused();
    building_ = true;
    commits_.clear();
    refreshes_.clear();
    column_->DestroyChildren();
    panes_.clear();
    paneDialogs_.clear();
    widenings_.clear();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (size_t index = 0; index < rollups_.pages().size(); ++index) {
        wxCollapsiblePane* pane = addPane(index);
        sizer->Add(pane, 0, wxEXPAND | wxALL, 2);
        panes_.push_back(pane);
        paneDialogs_.push_back(rollups_.pages()[index].dialog);
    }
    column_->SetSizer(sizer, true);
    column_->FitInside();
    column_->Layout();
    column_->Scroll(view);
    building_ = false;
    refocus(focus);
    // A rollout that needs more than the column's width to show its texts widens the frame (as
    // far as the screen allows); the new width lays every rollout out again.
    int widest = 0;
    for (wxCollapsiblePane* pane : panes_) widest = std::max(widest, pane->GetPane()->GetMinSize().x);
    const int display = wxDisplay::GetFromWindow(this);
    const int screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea().width;
    const int wanted = std::min(GetClientSize().x + widest - laidOutWidth_, screen - 20);
    if (widest > laidOutWidth_ && wanted > GetClientSize().x) SetClientSize(wanted, GetClientSize().y);
}

wxCollapsiblePane* RenderSetupFrame::addPane(size_t index) {
    const RenderSetupRollups::Page& page = rollups_.pages()[index];
    auto* pane = new wxCollapsiblePane(column_, wxID_ANY, wxString(page.title), wxDefaultPosition, wxDefaultSize,
                                       wxCP_DEFAULT_STYLE | wxCP_NO_TLW_RESIZE);
    wxWindow* body = pane->GetPane();
    HWND dlg = page.dialog;
    const std::shared_ptr<const DialogLayout> layout = dialogLayout(dlg);
    const DialogLayout none;
    const DialogLayout& placed = layout ? *layout : none;
    // The rollout spans the pane's width; where a text would still be cut, it widens further.
    const int natural = toPixels(body, {0, 0, placed.width, 0}).width;
    double widen = natural > 0 ? std::max(1.0, static_cast<double>(laidOutWidth_) / natural) : 1.0;
    int height = 0;
    const auto fill = [&] {
        addGroupBoxes(body, placed, widen);
        int radios = 0;
        for (const DialogItem& item : itemsInTabOrder(dlg, placed, height)) {
            if (item.role == ItemRole::Label) {
                addLabel(body, item, widen);
            } else {
                addControl(body, dlg, placed, item, radios, widen);
            }
        }
    };
    const size_t commits = commits_.size(), refreshes = refreshes_.size();
    fill();
    if (const double more = shortfall(body); more > 1.0) {
        body->DestroyChildren();
        commits_.resize(commits);
        refreshes_.resize(refreshes);
        widen *= more * 1.02;
        fill();
    }
    body->SetMinSize(toPixels(body, {0, 0, placed.width, height + 2}, widen).GetSize());
    widenings_.push_back(widen);
    pane->Collapse(!page.open);
    pane->Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, [this, dlg, pane](wxCollapsiblePaneEvent&) {
        if (finished_) return;
        const auto& now = rollups_.pages();
        for (size_t i = 0; i < now.size(); ++i) {
            if (now[i].dialog == dlg) rollups_.SetPanelOpen(static_cast<int>(i), pane->IsExpanded());
        }
        column_->FitInside();
        column_->Layout();
    });
    return pane;
}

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
    auto* picker = new wxColourPickerCtrl(body, id, wxColour(channel(a.r), channel(a.g), channel(a.b)));
    picker->Bind(wxEVT_COLOURPICKER_CHANGED, [this, dlg, id](wxColourPickerEvent& e) {
        const wxColour col = e.GetColour();
        act(dlg, [&] { pickColor(dlg, id, AColor(col.Red() / 255.f, col.Green() / 255.f, col.Blue() / 255.f, 1.f)); });
    });
    return picker;
}

wxWindow* RenderSetupFrame::makeListBox(wxWindow* body, HWND dlg, Window* c) {
    const int id = c->id;
    auto* lb = new wxListBox(body, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
    for (size_t i = 0; i < c->items.size(); ++i) {
        lb->Append(wxString(c->items[i].first));
        if (i < c->selected.size() && c->selected[i]) lb->SetSelection(static_cast<int>(i));
    }
    // The selection only (the "-" button acts on it): the window is not rebuilt.
    lb->Bind(wxEVT_LISTBOX, [this, dlg, id, lb](wxCommandEvent&) {
        if (finished_ || !shows(dlg)) return;
        Window* model = dlg->child(id);
        if (!model) return;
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

RenderSetupFrame::ControlAt RenderSetupFrame::focused() const {
    for (wxWindow* w = wxWindow::FindFocus(); w && w != column_; w = w->GetParent()) {
        for (size_t i = 0; i < panes_.size(); ++i) {
            if (w->GetParent() == panes_[i]->GetPane() && w->GetId() > 0) return {paneDialogs_[i], w->GetId()};
        }
    }
    return {};
}

// The control that had the focus before the window showed the model again gets it back.
void RenderSetupFrame::refocus(const ControlAt& at) {
    if (!at.dlg) return;
    for (size_t i = 0; i < panes_.size(); ++i) {
        if (paneDialogs_[i] != at.dlg) continue;
        wxWindow* w = wxWindow::FindWindowById(at.id, panes_[i]->GetPane());
        if (w && w != panes_[i]->GetPane() && w->IsEnabled() && w->IsShownOnScreen()) w->SetFocus();
    }
}

bool RenderSetupFrame::shows(HWND dlg) const {
    for (const auto& page : rollups_.pages()) {
        if (page.dialog == dlg) return true;
    }
    return false;
}

void RenderSetupFrame::act(HWND dlg, const std::function<void()>& f) {
    // A control of a rollout removed by an earlier action (before the window shows the model
    // again) acts on nothing.
    if (finished_ || building_ || !shows(dlg)) return;
    f();
    // The host's loop idles after the action: posted messages and paints reach the rollouts.
    rollups_.settle();
    // A refusal that came with the messages: a played action fails with it, a user is told.
    if (script_.empty()) {
        const std::wstring refused = rollups_.takeRefusal();
        if (!refused.empty()) MessageBox(nullptr, refused.c_str(), caption_.c_str(), MB_OK | MB_ICONWARNING);
    }
    rebuildLater();
}

void RenderSetupFrame::rebuildLater() {
    rebuildPending_ = true;
    CallAfter([this] { rebuildWhenReleased(); });
}

void RenderSetupFrame::rebuildWhenReleased() {
    if (finished_ || !rebuildPending_) return;
    // A click whose press took the focus from a field ends on the control it began on.
    if (pointerPressed()) {
        rebuildTimer_.StartOnce(20);
        return;
    }
    build();
}

bool RenderSetupFrame::leavingForCancel() const {
    // The toolkit does not tell where the focus goes; a click on Cancel is under the pointer.
    return cancel_ && cancel_->IsShownOnScreen() && cancel_->GetScreenRect().Contains(wxGetMousePosition());
}

void RenderSetupFrame::commitTyped() {
    const std::vector<std::function<void()>> commits = commits_;
    for (const auto& commit : commits) commit();
}

void RenderSetupFrame::wheelOver(wxWindow* control, wxMouseEvent& e) {
    if (control->HasFocus()) {
        e.Skip();
        return;
    }
    if (e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || e.GetWheelDelta() <= 0) return;
    int unitX = 0, unitY = 0;
    column_->GetScrollPixelsPerUnit(&unitX, &unitY);
    if (unitY <= 0) return;
    // As far per notch as the column scrolls under the wheel elsewhere (the toolkit's step:
    // the visible height to the power 2/3).
    const double step = std::pow(std::max(1, column_->GetClientSize().y), 2.0 / 3.0);
    wheelRest_ -= static_cast<double>(e.GetWheelRotation()) / e.GetWheelDelta() * step / unitY;
    const int units = static_cast<int>(wheelRest_);
    wheelRest_ -= units;
    if (units == 0) return;
    int x = 0, y = 0;
    column_->GetViewStart(&x, &y);
    column_->Scroll(x, std::max(0, y + units));
}

void RenderSetupFrame::finish(SetupChoice choice, const std::wstring& why) {
    if (finished_) return;
    // What was typed without Enter counts as given.
    if (choice == SetupChoice::Ok) commitTyped();
    finished_ = true;
    choice_ = choice;
    why_ = why;
    Destroy();
}

void RenderSetupFrame::play(std::vector<SetupAction> actions, bool ok) {
    script_ = std::move(actions);
    scriptOk_ = ok;
    CallAfter([this] { playFrom(0); });
}

void RenderSetupFrame::playFrom(size_t next) {
    if (finished_) return;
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
    if (std::wstring refused = rollups_.takeRefusal(); !refused.empty()) {
        finish(SetupChoice::Failed, refused);
        return;
    }
    // After the rebuild the action queued.
    CallAfter([this, next] { playFrom(next + 1); });
}

bool RenderSetupFrame::playAction(const SetupAction& a, std::wstring* why) {
    const auto& pages = rollups_.pages();
    size_t index = 0;
    while (index < pages.size() && pages[index].title != a.rollout) ++index;
    if (index == pages.size() || index >= panes_.size()) {
        *why = caption_ + L" shows no rollout \"" + a.rollout + L"\"";
        return false;
    }
    wxWindow* body = panes_[index]->GetPane();
    wxWindow* w = wxWindow::FindWindowById(a.control, body);
    if (!w || w == body) {
        *why = L"rollout \"" + a.rollout + L"\" shows no control " + std::to_wstring(a.control);
        return false;
    }
    if (!w->IsShown()) {
        *why = L"control " + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\" is hidden";
        return false;
    }
    if (!w->IsEnabled()) {
        *why = L"control " + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\" is disabled";
        return false;
    }
    // Numbers are held against the limits of the spinner they reach.
    if (std::wstring problem = spinnerValueProblem(rollups_, a); !problem.empty()) {
        *why = problem;
        return false;
    }
    if (auto* b = dynamic_cast<wxCheckBox*>(w)) {
        if (!a.hasValue || (a.value != L"1" && a.value != L"0")) {
            *why = L"a check box or radio button takes 1 or 0";
            return false;
        }
        if (b->GetValue() != (a.value == L"1")) {
            b->SetValue(a.value == L"1");
            wxCommandEvent e(wxEVT_CHECKBOX, a.control);
            e.SetEventObject(b);
            e.SetInt(b->GetValue() ? 1 : 0);
            b->ProcessWindowEvent(e);
        }
        return true;
    }
    if (auto* b = dynamic_cast<wxRadioButton*>(w)) {
        if (!a.hasValue || (a.value != L"1" && a.value != L"0")) {
            *why = L"a check box or radio button takes 1 or 0";
            return false;
        }
        if (a.value == L"1" && !b->GetValue()) {
            b->SetValue(true);
            wxCommandEvent e(wxEVT_RADIOBUTTON, a.control);
            e.SetEventObject(b);
            e.SetInt(1);
            b->ProcessWindowEvent(e);
        }
        return true;
    }
    if (auto* ch = dynamic_cast<wxChoice*>(w)) {
        const int sel = ch->FindString(wxString(a.value), true);
        if (!a.hasValue || sel == wxNOT_FOUND) {
            *why = noSuchListItem(pages[index].dialog->child(a.control), a);
            return false;
        }
        ch->SetSelection(sel);
        wxCommandEvent e(wxEVT_CHOICE, a.control);
        e.SetEventObject(ch);
        e.SetInt(sel);
        ch->ProcessWindowEvent(e);
        return true;
    }
    if (auto* sp = dynamic_cast<wxSpinCtrlDouble*>(w)) {
        wchar_t* end = nullptr;
        const double v = std::wcstod(a.value.c_str(), &end);
        if (!a.hasValue || a.value.empty() || *end != L'\0') {
            *why = L"a spinner takes a number";
            return false;
        }
        sp->SetValue(v);
        wxSpinDoubleEvent e(wxEVT_SPINCTRLDOUBLE, a.control, sp->GetValue());
        e.SetEventObject(sp);
        sp->ProcessWindowEvent(e);
        return true;
    }
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
        t->ChangeValue(wxString(a.value));
        wxCommandEvent e(wxEVT_TEXT_ENTER, a.control);
        e.SetEventObject(t);
        t->ProcessWindowEvent(e);
        return true;
    }
    if (auto* lb = dynamic_cast<wxListBox*>(w)) {
        // A line joins the selection; an empty value clears it.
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
        e.SetEventObject(lb);
        lb->ProcessWindowEvent(e);
        return true;
    }
    if (auto* picker = dynamic_cast<wxColourPickerCtrl*>(w); picker && a.hasValue) {
        AColor color;
        if (!swatchColorOf(a, color, why)) return false;
        // The picker holds 8 bits a channel.
        picker->SetColour(wxColour(channel(color.r), channel(color.g), channel(color.b)));
        wxColourPickerEvent e(picker, a.control, picker->GetColour());
        picker->ProcessWindowEvent(e);
        return true;
    }
    if (auto* b = dynamic_cast<wxButton*>(w)) {
        wxCommandEvent e(wxEVT_BUTTON, a.control);
        e.SetEventObject(b);
        b->ProcessWindowEvent(e);
        return true;
    }
    *why = L"control " + std::to_wstring(a.control) + L" of \"" + a.rollout + L"\" takes no scripted value";
    return false;
}

// ---- The window from another thread -----------------------------------------------------------

bool renderSetupWindowAvailable() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI() && app->IsMainLoopRunning();
}

SetupChoice showRenderSetupWindow(RenderSetupRollups& rollups, const std::vector<SetupAction>* script, bool ok, std::wstring* why,
                                  const std::function<bool()>& stop, const SetupWindowNames& names) {
    if (!renderSetupWindowAvailable() || wxThread::IsMain()) {
        if (why) *why = L"no GUI thread to show " + names.caption + L" on";
        return SetupChoice::Failed;
    }
    struct Outcome {
        std::promise<std::pair<SetupChoice, std::wstring>> done;
        RenderSetupFrame* frame = nullptr; // GUI thread only
    };
    auto outcome = std::make_shared<Outcome>();
    auto closed = outcome->done.get_future();
    std::vector<SetupAction> actions = script ? *script : std::vector<SetupAction>();
    const bool scripted = script != nullptr;
    wxAppConsole::GetInstance()->CallAfter([&rollups, &names, outcome, actions = std::move(actions), scripted, ok]() mutable {
        RenderSetupFrame* frame = nullptr;
        try {
            frame = new RenderSetupFrame(
                rollups,
                [outcome](SetupChoice c, const std::wstring& reason) {
                    outcome->frame = nullptr;
                    outcome->done.set_value({c, reason});
                },
                names);
        } catch (const std::exception& e) {
            outcome->done.set_value({SetupChoice::Failed, L"the " + names.caption + L" window failed: " + wxString(e.what()).ToStdWstring()});
            return;
        }
        outcome->frame = frame;
        frame->Show();
        frame->Raise();
        if (scripted) frame->play(std::move(actions), ok);
    });
    bool stopping = false;
    while (closed.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stopping || !stop || !stop()) continue;
        // Stopped: the dialogs the window opened answer Cancel, then the window closes.
        stopping = true;
        cancelWindowedDialogs();
        wxAppConsole::GetInstance()->CallAfter([outcome] {
            if (outcome->frame) outcome->frame->finish(SetupChoice::Cancel);
        });
    }
    const auto [choice, reason] = closed.get();
    if (why && choice == SetupChoice::Failed) *why = reason;
    return choice;
}

} // namespace host
