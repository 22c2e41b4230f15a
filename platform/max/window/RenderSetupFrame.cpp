// Render Setup's frame: the column of rollouts, shown again whenever the rollouts change, and
// the actions of its controls on the rollouts.
#include "RenderSetupFrame.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "CustomControls.h"
#include "DialogLayout.h"
#include "RendParams.h"
#include "window/CompactControls.h"
#include "window/LayoutWidgets.h"
#include "window/ScrolledColumn.h"

namespace host {

namespace {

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
    SetClientSize(560, 800);
    Layout();
    build();
    // As wide as the rollouts need, as far as the screen allows, before the window shows: each
    // round lays the rollouts out at the width the last one asked for, and the window shows them
    // laid out once.
    for (int round = 0; round < 3; ++round) {
        const int wanted = wantedClientWidth();
        if (wanted <= GetClientSize().x) break;
        SetClientSize(wanted, GetClientSize().y);
        Layout();
        shape_.clear();
        build();
    }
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

int RenderSetupFrame::columnWidth() const {
    // The notebook sizes its page once the window shows; until then the page is the notebook
    // less its borders.
    if (IsShown()) return column_->GetClientSize().x;
    auto* book = static_cast<wxNotebook*>(column_->GetParent());
    return book->GetClientSize().x - book->CalcSizeFromPage(wxSize(0, 0)).x;
}

int RenderSetupFrame::paneWidth() const {
    // Inside the panes' borders, with room for the column's scroll bar.
    const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, column_));
    const int client = columnWidth();
    return std::max(560 - 24, client > 0 ? client : 0) - 12 - (client > 0 ? 0 : bar);
}

int RenderSetupFrame::screenWidth() const {
    const int display = wxDisplay::GetFromWindow(this);
    return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea().width - 20;
}

int RenderSetupFrame::wantedClientWidth() const {
    int widest = 0;
    for (wxCollapsiblePane* pane : panes_) widest = std::max(widest, pane->GetPane()->GetMinSize().x);
    if (widest <= laidOutWidth_) return GetClientSize().x;
    return std::min(GetClientSize().x + widest - laidOutWidth_, screenWidth());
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
    // Not under an action's box: the controls on the stack stay until the action is done, which
    // shows the model again.
    if (acting_ > 0) {
        rebuildPending_ = true;
        return;
    }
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
    // No rollout is laid out wider than the column can get on this screen.
    widestPane_ = laidOutWidth_ + std::max(0, screenWidth() - GetClientSize().x);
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
    // A rollout that needs more than the column's width to show its texts widens the shown frame
    // (as far as the screen allows); the new width lays every rollout out again.
    if (IsShown()) {
        if (const int wanted = wantedClientWidth(); wanted > GetClientSize().x) SetClientSize(wanted, GetClientSize().y);
    }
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
        widen = std::min(widen * more * 1.02, std::max(widen, static_cast<double>(widestPane_) / natural));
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
    {
        // A box the action opens runs a loop of its own while the control's handler is on the
        // stack: the window closes (a stop) and shows the model again only after the action.
        struct Acting {
            int& depth;
            explicit Acting(int& d) : depth(d) { ++depth; }
            ~Acting() { --depth; }
        } acting(acting_);
        f();
        // The host's loop idles after the action: posted messages and paints reach the rollouts.
        rollups_.settle();
        // A refusal that came with the messages: a played action fails with it, a user is told.
        if (script_.empty() && !finished_) {
            const std::wstring refused = rollups_.takeRefusal();
            if (!refused.empty()) MessageBox(nullptr, refused.c_str(), caption_.c_str(), MB_OK | MB_ICONWARNING);
        }
    }
    if (finished_) {
        if (acting_ == 0) Destroy();
        return;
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
    // Asked for from inside an action's box (a stop while it is open): the action ends first.
    if (acting_ == 0) Destroy();
}

} // namespace host
