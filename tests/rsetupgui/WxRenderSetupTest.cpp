// Render Setup shown as a wx window: one collapsible pane per rollout, each control of the
// headless model mirrored by a wx control whose events act on the model as a user would.
// Writes a PNG per rollout for review (no pixel assertions).
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/collpane.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/clrpicker.h>

#include <filesystem>

#include "RenderSetupFixture.h"
#include "api/ICore.h"
#include "misc/wx/GuiThread.h"

namespace rsetup {
namespace {

using namespace Nuvela::SettingId;

// The label a rollout's table gives a control.
std::wstring labelOf(const std::wstring& caption, int id) {
    int count = 0;
    const RolloutLayout* layouts = rolloutLayouts(count);
    for (int i = 0; i < count; ++i) {
        for (int r = 0; r < layouts[i].rowCount; ++r) {
            const ControlRow& row = layouts[i].rows[r];
            if ((row.id == id || row.spinnerId == id) && (caption.find(layouts[i].caption) != std::wstring::npos ||
                                                          caption.find(L"GI: ") != std::wstring::npos)) {
                return row.label;
            }
        }
    }
    return L"";
}

class WxRenderSetup : public wxFrame {
public:
    explicit WxRenderSetup(host::RenderSetupRollups& r) : wxFrame(nullptr, wxID_ANY, "Render Setup"), rollups_(r) {
        auto* book = new wxNotebook(this, wxID_ANY);
        column_ = new wxScrolledWindow(book, wxID_ANY);
        column_->SetScrollRate(0, 10);
        book->AddPage(column_, "Nuvela Settings");
        build();
        SetClientSize(560, 800);
    }

    void build() {
        column_->DestroyChildren();
        panes_.clear();
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        for (const auto& page : rollups_.pages()) {
            auto* pane = new wxCollapsiblePane(column_, wxID_ANY, wxString(page.title), wxDefaultPosition, wxDefaultSize,
                                               wxCP_DEFAULT_STYLE | wxCP_NO_TLW_RESIZE);
            auto* grid = new wxFlexGridSizer(2, 4, 8);
            grid->AddGrowableCol(1);
            wxWindow* body = pane->GetPane();
            bool previousRadio = false;
            for (const auto& c : page.dialog->children) {
                HWND dlg = page.dialog;
                const int id = c->id;
                const std::wstring label = labelOf(page.title, id);
                wxWindow* w = nullptr;
                switch (c->kind) {
                case host::ControlKind::CheckBox: {
                    auto* b = new wxCheckBox(body, id, wxString(label));
                    b->SetValue(c->check != 0);
                    b->Bind(wxEVT_CHECKBOX, [this, dlg, id](wxCommandEvent&) { act([&] { host::clickButton(dlg, id); }); });
                    w = b;
                    break;
                }
                case host::ControlKind::RadioButton: {
                    // Radio buttons next to each other in the model form one group.
                    auto* b = new wxRadioButton(body, id, wxString(label), wxDefaultPosition, wxDefaultSize,
                                                previousRadio ? 0 : wxRB_GROUP);
                    if (c->check) b->SetValue(true);
                    b->Bind(wxEVT_RADIOBUTTON, [this, dlg, id](wxCommandEvent&) { act([&] { host::clickButton(dlg, id); }); });
                    w = b;
                    break;
                }
                case host::ControlKind::ComboBox: {
                    auto* ch = new wxChoice(body, id);
                    for (const auto& item : c->items) ch->Append(wxString(item.first));
                    if (c->selection >= 0) ch->SetSelection(c->selection);
                    ch->Bind(wxEVT_CHOICE, [this, dlg, id](wxCommandEvent& e) {
                        const int sel = e.GetSelection();
                        act([&] { host::selectComboItem(dlg, id, sel); });
                    });
                    w = ch;
                    break;
                }
                case host::ControlKind::Spinner: {
                    ISpinnerControl* s = GetISpinner(c.get());
                    auto* sp = new wxSpinCtrlDouble(body, id, wxEmptyString, wxDefaultPosition, wxSize(140, -1), wxSP_ARROW_KEYS,
                                                    s->GetFMin(), s->GetFMax(), s->GetFVal(), 1.0);
                    sp->SetDigits(host::customState(c.get()).isInt ? 0 : 3);
                    sp->Bind(wxEVT_SPINCTRLDOUBLE, [this, dlg, id](wxSpinDoubleEvent& e) {
                        const double v = e.GetValue();
                        act([&] { host::dragSpinner(dlg, id, static_cast<float>(v)); });
                    });
                    w = sp;
                    break;
                }
                case host::ControlKind::ColorSwatch: {
                    const AColor a = GetIColorSwatch(c.get())->GetAColor();
                    w = new wxColourPickerCtrl(body, id, wxColour(static_cast<unsigned char>(a.r * 255), static_cast<unsigned char>(a.g * 255),
                                                                  static_cast<unsigned char>(a.b * 255)));
                    break;
                }
                case host::ControlKind::ListBox: {
                    auto* lb = new wxListBox(body, id, wxDefaultPosition, wxSize(-1, 60));
                    for (const auto& item : c->items) lb->Append(wxString(item.first));
                    w = lb;
                    break;
                }
                case host::ControlKind::CustEdit:
                case host::ControlKind::Edit: {
                    // Edits linked to a spinner show through the spinner.
                    bool linked = false;
                    for (const auto& o : dlg->children)
                        if (o->kind == host::ControlKind::Spinner && host::customState(o.get()).linkedEdit == c.get()) linked = true;
                    if (linked) continue;
                    auto* t = new wxTextCtrl(body, id, wxString(c->text), wxDefaultPosition, wxSize(220, -1), wxTE_PROCESS_ENTER);
                    t->Bind(wxEVT_TEXT_ENTER, [this, dlg, id, t](wxCommandEvent&) {
                        const std::wstring text = t->GetValue().ToStdWstring();
                        act([&] { host::setEditText(dlg, id, text); });
                    });
                    w = t;
                    break;
                }
                default: {
                    auto* b = new wxButton(body, id, wxString(c->text.empty() ? label : c->text));
                    b->Bind(wxEVT_BUTTON, [this, dlg, id](wxCommandEvent&) { act([&] { host::clickButton(dlg, id); }); });
                    w = b;
                }
                }
                previousRadio = c->kind == host::ControlKind::RadioButton;
                const bool ownLabel = c->kind == host::ControlKind::CheckBox || c->kind == host::ControlKind::RadioButton;
                grid->Add(new wxStaticText(body, wxID_ANY, ownLabel ? wxString() : wxString(label)), 0, wxALIGN_CENTER_VERTICAL);
                grid->Add(w, 0, wxEXPAND);
                w->Enable(c->enabled);
                if (!c->tooltip.empty()) w->SetToolTip(wxString(c->tooltip));
            }
            body->SetSizer(grid);
            pane->Collapse(!page.open);
            sizer->Add(pane, 0, wxEXPAND | wxALL, 2);
            panes_.push_back(pane);
        }
        column_->SetSizer(sizer, true);
        column_->FitInside();
        column_->Layout();
    }

    // A user's action on the model, then the window shows the model again.
    void act(const std::function<void()>& f) {
        f();
        CallAfter([this] { build(); });
    }

    // Each rollout alone, opened, as a PNG.
    void shoot(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        for (size_t i = 0; i < panes_.size(); ++i) {
            for (size_t j = 0; j < panes_.size(); ++j) panes_[j]->Show(j == i);
            panes_[i]->Expand();
            column_->Layout();
            column_->FitInside();
            Update();
            wxTheApp->Yield(true);
            const wxSize size = panes_[i]->GetSize();
            wxBitmap bmp(size.x, size.y);
            wxMemoryDC mem(bmp);
            wxClientDC dc(panes_[i]);
            mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
            mem.SelectObject(wxNullBitmap);
            bmp.SaveFile(wxString((folder / ("rollout-" + std::to_string(i) + ".png")).string()), wxBITMAP_TYPE_PNG);
        }
        for (auto* p : panes_) p->Show();
        column_->Layout();
    }

    std::vector<wxCollapsiblePane*> panes_;

private:
    host::RenderSetupRollups& rollups_;
    wxScrolledWindow* column_;
};

class WxRenderSetupTest : public RenderSetupTest {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        ICore::initLib(false);
        started_ = true;
        if (!Gui::isAvailable()) GTEST_SKIP() << "the display cannot be opened";
        RenderSetupTest::SetUp();
    }
    void TearDown() override {
        if (block) RenderSetupTest::TearDown();
        if (started_) ICore::shutdownLib();
    }
    bool started_ = false;
};

TEST_F(WxRenderSetupTest, ShowsEveryRolloutAndActsOnTheModel) {
    set(GI_PRIMARY_SOLVER, 5);
    set(GI_SECONDARY_SOLVER, 4);
    set(PluginSettingId::UI_MODE, 0);
    open();
    WxRenderSetup* frame = nullptr;
    Gui::call([&] {
        frame = new WxRenderSetup(*rollups);
        frame->Show();
    });
    Gui::call([&] { wxTheApp->Yield(true); });
    // A user ticks "Render hidden lights" in the window: the model and, on OK, the store follow.
    Gui::call([&] {
        auto* box = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowById(2496, frame));
        ASSERT_NE(box, nullptr);
        box->SetValue(true);
        wxCommandEvent e(wxEVT_CHECKBOX, 2496);
        e.SetEventObject(box);
        box->ProcessWindowEvent(e);
    });
    Gui::call([&] { wxTheApp->Yield(true); });
    dialog->AcceptParams();
    EXPECT_TRUE(get(PluginSettingId::LIGHTS_RENDER_HIDDEN).getBool());
    Gui::call([&] {
        EXPECT_EQ(frame->panes_.size(), rollups->pages().size());
        // The whole tab for the README, then each rollout on its own.
        frame->build();
        frame->Layout();
        frame->Update();
        wxTheApp->Yield(true);
        const wxSize size = frame->GetClientSize();
        wxBitmap bmp(size.x, size.y);
        wxMemoryDC mem(bmp);
        wxClientDC dc(frame);
        mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
        mem.SelectObject(wxNullBitmap);
        std::filesystem::create_directories(RSETUP_SHOT_DIR);
        bmp.SaveFile(wxString(std::string(RSETUP_SHOT_DIR) + "/render-setup.png"), wxBITMAP_TYPE_PNG);
        frame->shoot(RSETUP_SHOT_DIR);
        frame->Destroy();
    });
    EXPECT_TRUE(std::filesystem::exists(std::string(RSETUP_SHOT_DIR) + "/rollout-0.png"));
}

} // namespace
} // namespace rsetup
