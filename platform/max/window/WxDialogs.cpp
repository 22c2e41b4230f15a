#include "window/WxDialogs.h"

#include "window/SwatchCtrl.h"

#include <algorithm>
#include <future>
#include <memory>
#include <type_traits>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicdlg.h>
#include <wx/colordlg.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/image.h>
#include <wx/frame.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/generic/filectrlg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "CustomControls.h"
#include "DialogLayout.h"
#include "HostDialogs.h"
#include "window/LayoutWidgets.h"
#include "window/RenderSetupWindow.h"
#include "window/ScrolledColumn.h"

namespace host {

namespace {

using namespace Nuvela::Win;

// Runs f on the GUI thread and answers what it answers; the caller waits unless it is the GUI
// thread. A GUI that ends before running f leaves the caller with std::future_error.
template <class F>
auto onGui(F f) -> decltype(f()) {
    using R = decltype(f());
    if (wxThread::IsMain()) return f();
    auto done = std::make_shared<std::promise<R>>();
    std::future<R> answer = done->get_future();
    wxTheApp->CallAfter([done, f]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
                done->set_value();
            } else {
                done->set_value(f());
            }
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    done.reset(); // the queued call holds the promise alone
    return answer.get();
}

bool guiRunning() { return renderSetupWindowAvailable(); }

long iconStyle(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error: return wxICON_ERROR;
    case MessageIcon::Warning: return wxICON_WARNING;
    case MessageIcon::Question: return wxICON_QUESTION;
    case MessageIcon::Information: return wxICON_INFORMATION;
    case MessageIcon::None: break;
    }
    return wxICON_NONE;
}

MessageAnswer askInWindow(const MessageBoxRequest& r) {
    // A box that names no icon shows a question when it asks one, else information.
    const MessageIcon icon = r.icon != MessageIcon::None ? r.icon
                             : r.buttons == MessageButtons::Ok ? MessageIcon::Information
                                                               : MessageIcon::Question;
    long style = iconStyle(icon) | wxCENTRE;
    switch (r.buttons) {
    case MessageButtons::Ok: style |= wxOK; break;
    case MessageButtons::OkCancel:
    case MessageButtons::RetryCancel:
        style |= wxOK | wxCANCEL | (r.defaultAnswer == MessageAnswer::Cancel ? wxCANCEL_DEFAULT : wxOK_DEFAULT);
        break;
    case MessageButtons::YesNo: style |= wxYES_NO | (r.defaultAnswer == MessageAnswer::No ? wxNO_DEFAULT : wxYES_DEFAULT); break;
    case MessageButtons::YesNoCancel:
        style |= wxYES_NO | wxCANCEL |
                 (r.defaultAnswer == MessageAnswer::No ? wxNO_DEFAULT : r.defaultAnswer == MessageAnswer::Cancel ? wxCANCEL_DEFAULT : wxYES_DEFAULT);
        break;
    }
    // The toolkit's own box is a native one; this one's buttons are ordinary windows.
    wxGenericMessageDialog box(nullptr, wxString(r.text), wxString(r.caption), style);
    if (r.buttons == MessageButtons::RetryCancel) box.SetOKCancelLabels("&Retry", "&Cancel");
    if (r.topMost) box.SetWindowStyleFlag(box.GetWindowStyleFlag() | wxSTAY_ON_TOP);
    switch (box.ShowModal()) {
    case wxID_OK: return r.buttons == MessageButtons::RetryCancel ? MessageAnswer::Retry : MessageAnswer::Ok;
    case wxID_YES: return MessageAnswer::Yes;
    case wxID_NO: return MessageAnswer::No;
    default:
        // Closed without a button: Cancel where the box offers it, else its default.
        if (r.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        if (r.buttons == MessageButtons::YesNo) return r.defaultAnswer == MessageAnswer::No ? MessageAnswer::No : MessageAnswer::Yes;
        return MessageAnswer::Cancel;
    }
}

int dialogInWindow(const DialogRequest& r) {
    long style = wxCAPTION | wxRESIZE_BORDER | (r.closable ? wxCLOSE_BOX : 0);
    wxDialog d(nullptr, wxID_ANY, wxString(r.caption), wxDefaultPosition, wxDefaultSize, style);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    if (!r.prompt.empty()) sizer->Add(new wxStaticText(&d, wxID_ANY, wxString(r.prompt)), 0, wxALL, 8);
    if (!r.detail.empty()) {
        auto* detail = new wxTextCtrl(&d, wxID_ANY, wxString(r.detail), wxDefaultPosition, wxSize(480, 200),
                                      wxTE_MULTILINE | wxTE_READONLY);
        sizer->Add(detail, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    }
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    // Window ids of the buttons: wxID_HIGHEST + 1 + index.
    for (size_t i = 0; i < r.buttons.size(); ++i) {
        auto* b = new wxButton(&d, wxID_HIGHEST + 1 + static_cast<int>(i), wxString(r.buttons[i].label));
        if (r.buttons[i].id == r.defaultButton) b->SetDefault();
        b->Bind(wxEVT_BUTTON, [&d](wxCommandEvent& e) { d.EndModal(e.GetId()); });
        row->Add(b, 0, wxALL, 4);
    }
    sizer->Add(row, 0, wxEXPAND | wxALL, 4);
    d.SetSizerAndFit(sizer);
    d.SetEscapeId(r.closable ? wxID_CANCEL : wxID_NONE);
    d.Bind(wxEVT_CLOSE_WINDOW, [&d, closable = r.closable](wxCloseEvent& e) {
        if (closable || !e.CanVeto()) {
            d.EndModal(wxID_CANCEL);
        } else {
            e.Veto();
        }
    });
    if (r.placed) {
        const wxSize desk = wxGetDisplaySize();
        d.Move(desk.x / 2 + r.offsetX, desk.y / 2 + r.offsetY);
    } else {
        d.Centre();
    }
    const int shown = d.ShowModal();
    const int index = shown - wxID_HIGHEST - 1;
    if (index >= 0 && index < static_cast<int>(r.buttons.size())) return r.buttons[static_cast<size_t>(index)].id;
    return r.defaultButton;
}

// Open and save: the folder's files under the chosen filter, a name field (a name in the
// folder shown, or a whole path), OK and Cancel. The toolkit's native chooser needs a desktop
// session (it warns without one); this one is made of ordinary windows.
bool fileInWindow(const FileDialogRequest& r, std::wstring& path) {
    wxString wildcard;
    for (const auto& [description, pattern] : r.filters) {
        if (!wildcard.empty()) wildcard += "|";
        wildcard += wxString(description) + "|" + wxString(pattern);
    }
    if (wildcard.empty()) wildcard = "All files (*)|*";
    const wxString title = r.caption.empty() ? wxString(r.save ? "Save As" : "Open") : wxString(r.caption);
    wxDialog d(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    const wxString folder = r.folder.empty() ? wxGetCwd() : wxString(r.folder);
    auto* files = new wxGenericFileCtrl(&d, wxID_ANY, folder, wxString(r.fileName), wildcard, r.save ? wxFC_SAVE : wxFC_OPEN,
                                        wxDefaultPosition, wxSize(560, 340));
    wxTextCtrl* name = nullptr;
    for (wxWindow* w : files->GetChildren()) {
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) name = t;
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(files, 1, wxEXPAND | wxALL, 6);
    sizer->Add(d.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    d.SetSizerAndFit(sizer);
    // The typed name (or the chosen file) as a whole path; an open dialog takes existing files only.
    const auto accept = [&]() {
        wxString typed = name ? name->GetValue() : files->GetFilename();
        typed.Trim(true).Trim(false);
        if (typed.empty()) {
            wxBell();
            return;
        }
        wxFileName chosen(typed);
        if (!chosen.IsAbsolute()) chosen.MakeAbsolute(files->GetDirectory());
        if (!r.save && !chosen.FileExists()) {
            wxGenericMessageDialog(&d, "\"" + chosen.GetFullPath() + "\" does not exist.", title, wxOK | wxICON_WARNING).ShowModal();
            return;
        }
        path = chosen.GetFullPath().ToStdWstring();
        d.EndModal(wxID_OK);
    };
    d.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { accept(); }, wxID_OK);
    files->Bind(wxEVT_FILECTRL_FILEACTIVATED, [&](wxFileCtrlEvent&) { accept(); });
    if (name) {
        // Enter on a folder's name opens the folder; on anything else it is the choice.
        name->Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent& e) {
            wxString typed = name->GetValue();
            typed.Trim(true).Trim(false);
            wxFileName at(typed);
            if (!at.IsAbsolute()) at.MakeAbsolute(files->GetDirectory());
            if (typed.empty() || wxDirExists(at.GetFullPath()) || typed.find_first_of("*?") != wxString::npos) {
                e.Skip();
                return;
            }
            accept();
        });
        name->SetFocus();
    }
    d.Centre();
    return d.ShowModal() == wxID_OK && !path.empty();
}

// A modal dialog of the window model on screen: its controls (placed by its layout when one is
// registered, else one per line) act on the model as a user's clicks do, and the window shows
// the model again after each action until the dialog's procedure ends it. Content taller or
// wider than the screen scrolls.
class ModelDialog : public wxDialog {
public:
    ModelDialog(HWND dlg, std::function<bool()> ended)
        : wxDialog(nullptr, wxID_ANY, wxString(dlg->text.empty() ? std::wstring(L"Nuvela") : dlg->text)), dlg_(dlg),
          ended_(std::move(ended)) {
        body_ = new ScrolledColumn(this);
        body_->SetScrollRate(10, 10);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(body_, 1, wxEXPAND);
        SetSizer(sizer);
        // Escape and the close box cancel as Windows does: the IDCANCEL command.
        SetEscapeId(wxID_NONE);
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
            if (e.GetKeyCode() == WXK_ESCAPE) {
                Close();
            } else {
                e.Skip();
            }
        });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            act([this] { SendMessage(dlg_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); });
            if (!done_) finish(wxID_CANCEL);
        });
        build();
        Centre();
    }

private:
    void finish(int code) {
        done_ = true;
        if (IsModal()) EndModal(code);
    }

    // Runs a user's action on the model, then ends or shows the model again.
    void act(const std::function<void()>& f) {
        if (done_) return;
        f();
        if (ended_()) {
            finish(wxID_OK);
            return;
        }
        CallAfter([this] {
            if (!done_) build();
        });
    }

    void build() {
        // Controls are placed in the content's coordinates: from its top, then the view returns.
        const wxPoint view = body_->GetViewStart();
        body_->Scroll(0, 0);
        widen_ = 1.0;
        fill();
        // Where a text would be cut, the dialog is laid out wider.
        if (const double more = shortfall(body_); more > 1.0) {
            widen_ = more * 1.02;
            fill();
        }
        body_->Scroll(view);
    }

    void fill() {
        body_->DestroyChildren();
        const std::shared_ptr<const DialogLayout> layout = dialogLayout(dlg_);
        // Controls the layout does not place go below it, one per line.
        int line = layout ? layout->height + 2 : 4;
        auto place = [&](const Window* c) -> wxRect {
            const DialogItem* at = layout ? layout->control(c->id) : nullptr;
            if (at) return toPixels(body_, at->rect, widen_);
            const int h = c->kind == ControlKind::ListBox ? 80 : 12;
            const wxRect r = toPixels(body_, {4, line, 200, h}, widen_);
            line += h + 4;
            return r;
        };
        if (layout) {
            addGroupBoxes(body_, *layout, widen_);
            for (const DialogItem& item : layout->items) {
                if (item.role == ItemRole::Label) addLabel(body_, item, widen_);
            }
        }
        bool previousRadio = false;
        const DialogItem* previousAt = nullptr;
        for (const auto& owned : dlg_->children) {
            Window* c = owned.get();
            if (!c->visible) continue;
            // The template's texts the layout does not place are its labels and group titles.
            if (layout && c->kind == ControlKind::Static && !layout->control(c->id)) continue;
            wxWindow* w = makeControl(c, layout.get(), previousRadio, previousAt);
            w->SetSize(place(c));
            w->Enable(c->enabled);
            if (!c->tooltip.empty()) w->SetToolTip(wxString(c->tooltip));
            previousRadio = c->kind == ControlKind::RadioButton;
        }
        const wxSize size = layout ? toPixels(body_, {0, 0, layout->width, std::max(layout->height, line)}, widen_).GetSize()
                                   : toPixels(body_, {0, 0, 208, line}, widen_).GetSize();
        body_->SetVirtualSize(size);
        body_->SetMinSize(shownSize(size));
        GetSizer()->SetSizeHints(this);
        Layout();
    }

    // The widget of a control, acting on the model as a user's click does. Radio buttons one
    // after the other form a group while each stands on the row or in the column of the one
    // before (previousAt: where the last one stands).
    wxWindow* makeControl(Window* c, const DialogLayout* layout, bool previousRadio, const DialogItem*& previousAt) {
        const int id = c->id;
        switch (c->kind) {
        case ControlKind::ListBox: return makeListBox(c);
        case ControlKind::CheckBox: {
            auto* b = new wxCheckBox(body_, id, wxString(c->text));
            b->SetValue(c->check != 0);
            b->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { act([this, id] { clickButton(dlg_, id); }); });
            return b;
        }
        case ControlKind::RadioButton: {
            const DialogItem* at = layout ? layout->control(id) : nullptr;
            const bool first = !previousRadio || !at || !previousAt ||
                               (at->rect.y != previousAt->rect.y && at->rect.x != previousAt->rect.x);
            previousAt = at;
            auto* b = new wxRadioButton(body_, id, wxString(c->text), wxDefaultPosition, wxDefaultSize, first ? wxRB_GROUP : 0);
            if (c->check) b->SetValue(true);
            b->Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { act([this, id] { clickButton(dlg_, id); }); });
            return b;
        }
        case ControlKind::Edit:
        case ControlKind::CustEdit: return makeEdit(c);
        case ControlKind::Static: return new wxStaticText(body_, id, wxString(c->text));
        case ControlKind::ComboBox: return makeChoice(c);
        case ControlKind::ColorSwatch: return makeSwatch(c);
        case ControlKind::Spinner: return makeSpinButton(c);
        default: {
            wxButton* b = makeTextButton(body_, id, wxString(c->text));
            b->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { act([this, id] { clickButton(dlg_, id); }); });
            return b;
        }
        }
    }

    // A list box of several selected lines or of one; a click changes the model's selection
    // only: the window is not built again.
    wxWindow* makeListBox(const Window* c) {
        const int id = c->id;
        const bool single = c->listSelection == ListSelection::Single;
        auto* lb = new wxListBox(body_, id, wxDefaultPosition, wxDefaultSize, 0, nullptr, single ? wxLB_SINGLE : wxLB_EXTENDED);
        for (size_t i = 0; i < c->items.size(); ++i) {
            lb->Append(wxString(c->items[i].first));
            if (i < c->selected.size() && c->selected[i]) lb->SetSelection(static_cast<int>(i), true);
        }
        lb->Bind(wxEVT_LISTBOX, [this, id, lb, single](wxCommandEvent&) {
            Window* model = dlg_->child(id);
            if (done_ || !model) return;
            model->selected.assign(model->items.size(), 0);
            for (unsigned i = 0; i < lb->GetCount() && i < model->items.size(); ++i) {
                if (lb->IsSelected(static_cast<int>(i))) model->selected[i] = 1;
            }
            if (single) model->selection = lb->GetSelection() == wxNOT_FOUND ? -1 : lb->GetSelection();
            SendMessage(dlg_, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(model));
        });
        return lb;
    }

    // A text field that keeps the model's text; a spinner's field gives the number typed to its
    // spinner on Enter.
    wxWindow* makeEdit(const Window* c) {
        const int id = c->id;
        const bool spinnerField = linkedToSpinner(dlg_, c);
        auto* t = new wxTextCtrl(body_, id, wxString(c->text), wxDefaultPosition, wxDefaultSize, spinnerField ? wxTE_PROCESS_ENTER : 0);
        t->Bind(wxEVT_TEXT, [this, id, t](wxCommandEvent&) {
            if (Window* model = dlg_->child(id); model && !done_) model->text = t->GetValue().ToStdWstring();
        });
        if (spinnerField) {
            t->Bind(wxEVT_TEXT_ENTER, [this, id, t](wxCommandEvent&) {
                const std::wstring text = t->GetValue().ToStdWstring();
                act([this, id, &text] { setEditText(dlg_, id, text); });
            });
        }
        return t;
    }

    // A list that shows its current item; choosing one selects it in the model.
    wxWindow* makeChoice(const Window* c) {
        const int id = c->id;
        auto* ch = new wxChoice(body_, id);
        for (const auto& entry : c->items) ch->Append(wxString(entry.first));
        if (c->selection >= 0 && c->selection < static_cast<int>(c->items.size())) ch->SetSelection(c->selection);
        ch->Bind(wxEVT_CHOICE, [this, id](wxCommandEvent& e) {
            const int index = e.GetSelection();
            act([this, id, index] { selectComboItem(dlg_, id, index); });
        });
        return ch;
    }

    // A swatch in its colour; a click asks the host's colour chooser for another.
    wxWindow* makeSwatch(Window* c) {
        const int id = c->id;
        const AColor a = customState(c).color;
        const auto channel = [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
        auto* swatch = new SwatchCtrl(body_, id, wxColour(channel(a.r), channel(a.g), channel(a.b)), wxString(c->label));
        swatch->Bind(wxEVT_COLOURPICKER_CHANGED, [this, id](wxColourPickerEvent& e) {
            Window* model = dlg_->child(id);
            if (done_ || !model || !model->enabled) return;
            const wxColour chosen = e.GetColour();
            const AColor picked(chosen.Red() / 255.f, chosen.Green() / 255.f, chosen.Blue() / 255.f, 1.f);
            act([this, id, picked] { pickColor(dlg_, id, picked); });
        });
        return swatch;
    }

    // A spinner's arrows: a press on the upper half moves its value a step up, on the lower half down.
    wxWindow* makeSpinButton(Window* c) {
        const int id = c->id;
        auto* arrows = new wxPanel(body_, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
        arrows->Bind(wxEVT_PAINT, [arrows](wxPaintEvent&) {
            wxPaintDC dc(arrows);
            const wxSize size = arrows->GetClientSize();
            const int half = size.y / 2, w = size.x;
            dc.SetBrush(wxBrush(arrows->IsEnabled() ? wxColour(60, 60, 60) : wxColour(170, 170, 170)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            const wxPoint up[] = {{w / 2, 2}, {w - 3, half - 2}, {2, half - 2}};
            const wxPoint down[] = {{2, half + 2}, {w - 3, half + 2}, {w / 2, size.y - 3}};
            dc.DrawPolygon(3, up);
            dc.DrawPolygon(3, down);
        });
        arrows->Bind(wxEVT_LEFT_DOWN, [this, id, arrows](wxMouseEvent& e) {
            Window* model = dlg_->child(id);
            if (done_ || !model || !model->enabled) return;
            const CustomControlState& state = customState(model);
            const float by = state.isInt ? 1.f : (state.scale > 0.f ? state.scale : 0.1f);
            const float to = GetISpinner(model)->GetFVal() + (e.GetY() < arrows->GetClientSize().y / 2 ? by : -by);
            act([this, id, to] { dragSpinner(dlg_, id, to); });
        });
        return arrows;
    }

    // The content's size, or as much of it as the screen holds beside the frame's title and
    // borders (with room for the scroll bar that then shows).
    wxSize shownSize(wxSize content) const {
        const int display = wxDisplay::GetFromWindow(this);
        const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
        const wxSize room(std::max(200, screen.width - 40), std::max(150, screen.height - 80));
        const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
        const bool tall = content.y > room.y, wide = content.x > room.x;
        if (tall) content.x += bar;
        if (wide) content.y += bar;
        return {std::min(content.x, room.x), std::min(content.y, room.y)};
    }

    HWND dlg_;
    std::function<bool()> ended_;
    ScrolledColumn* body_ = nullptr;
    double widen_ = 1.0; // the layout's stretch, so that no text is cut
    bool done_ = false;
};

// A window of the model on screen: what its procedure paints, at its client size; resizing
// tells the procedure (WM_SIZE), the pointer's buttons and moves reach it as messages; the
// frame goes when the model window is destroyed.
class ModelWindowFrame : public wxFrame {
public:
    explicit ModelWindowFrame(HWND window)
        : wxFrame(nullptr, wxID_ANY, wxString(window->text)), window_(window), timer_(this) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        int w = 0, h = 0;
        clientSize(window, w, h);
        SetClientSize(w > 0 ? w : 300, h > 0 ? h : 150);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
        Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            if (!alive()) return;
            const wxSize size = GetClientSize();
            setClientSize(window_, size.x, size.y);
            InvalidateRect(window_, nullptr, FALSE);
        });
        const auto forward = [this](UINT msg) {
            return [this, msg](wxMouseEvent& e) {
                e.Skip();
                if (!alive()) return;
                const WPARAM keys = e.LeftIsDown() ? MK_LBUTTON : 0;
                SendMessage(window_, msg, keys, MAKELPARAM(e.GetX(), e.GetY()));
                repaint();
            };
        };
        Bind(wxEVT_LEFT_DOWN, forward(WM_LBUTTONDOWN));
        Bind(wxEVT_LEFT_UP, forward(WM_LBUTTONUP));
        Bind(wxEVT_RIGHT_DOWN, forward(WM_RBUTTONDOWN));
        Bind(wxEVT_MOTION, forward(WM_MOUSEMOVE));
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
            // The window's owner closes it; the close box only hides it.
            Hide();
        });
        // Painting asked for by the procedure, and the end of the model window.
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!alive()) {
                timer_.Stop();
                Destroy();
                return;
            }
            repaint();
        });
        timer_.Start(40);
        const wxSize size = GetClientSize();
        setClientSize(window_, size.x, size.y);
        InvalidateRect(window_, nullptr, FALSE);
    }

private:
    bool alive() const { return IsWindow(window_) != FALSE; }
    void repaint() {
        if (alive() && window_->paintPending) {
            UpdateWindow(window_);
            Refresh(false);
        }
    }
    void paint() {
        wxPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        if (!alive() || window_->paintedWidth <= 0) return;
        const int w = window_->paintedWidth;
        const int h = static_cast<int>(window_->painted.size()) / w;
        wxImage image(w, h);
        unsigned char* rgb = image.GetData();
        for (size_t i = 0; i < window_->painted.size(); ++i) {
            const uint32_t p = window_->painted[i];
            rgb[3 * i] = static_cast<unsigned char>(p >> 16);
            rgb[3 * i + 1] = static_cast<unsigned char>(p >> 8);
            rgb[3 * i + 2] = static_cast<unsigned char>(p);
        }
        dc.DrawBitmap(wxBitmap(image), 0, 0);
        (void)size;
    }

    HWND window_;
    wxTimer timer_;
};

} // namespace

MessageAnswer WxDialogs::messageBox(const MessageBoxRequest& request) {
    return onGui([&request] { return askInWindow(request); });
}

int WxDialogs::showDialog(const DialogRequest& request) {
    return onGui([&request] { return dialogInWindow(request); });
}

bool WxDialogs::chooseFile(const FileDialogRequest& request, std::wstring& path) {
    return onGui([&request, &path] { return fileInWindow(request, path); });
}

void WxDialogs::beep(MessageIcon) {
    onGui([] { wxBell(); });
}

int WxDialogs::chooseFromList(const std::wstring& caption, const std::wstring& prompt, const std::vector<std::wstring>& entries) {
    return onGui([&] {
        wxArrayString choices;
        for (const std::wstring& e : entries) choices.Add(wxString(e));
        wxSingleChoiceDialog d(nullptr, wxString(prompt), wxString(caption), choices);
        d.SetSize(std::max(d.GetSize().x, 380), std::max(d.GetSize().y, 360));
        if (d.ShowModal() != wxID_OK) return -1;
        return d.GetSelection();
    });
}

bool WxDialogs::chooseColor(const std::wstring& caption, COLORREF& color) {
    return onGui([&] {
        wxColourData data;
        data.SetChooseFull(true);
        data.SetColour(wxColour(GetRValue(color), GetGValue(color), GetBValue(color)));
        wxColourDialog d(nullptr, &data);
        d.SetTitle(wxString(caption));
        if (d.ShowModal() != wxID_OK) return false;
        const wxColour c = d.GetColourData().GetColour();
        color = RGB(c.Red(), c.Green(), c.Blue());
        return true;
    });
}

void WxDialogs::presentModal(HWND dlg, const std::function<bool()>& ended) {
    onGui([&] {
        if (ended()) return;
        ModelDialog d(dlg, ended);
        d.ShowModal();
    });
}

void WxDialogs::presentWindow(HWND window) {
    if (!window || !guiRunning()) return;
    const auto show = [window] {
        if (!IsWindow(window)) return;
        auto* frame = new ModelWindowFrame(window);
        frame->Show();
    };
    if (wxThread::IsMain()) {
        show();
    } else {
        wxTheApp->CallAfter(show);
    }
}

WindowedDialogs::WindowedDialogs() {
    if (!guiRunning()) return;
    dialogs_ = std::make_unique<WxDialogs>();
    previousUi_ = setHostUi(dialogs_.get());
    previousDialogs_ = setHostDialogs(dialogs_.get());
}

WindowedDialogs::~WindowedDialogs() {
    if (!dialogs_) return;
    setHostDialogs(previousDialogs_);
    setHostUi(previousUi_);
}

void cancelWindowedDialogs() {
    if (!guiRunning()) return;
    wxTheApp->CallAfter([] {
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
        }
    });
}

} // namespace host
