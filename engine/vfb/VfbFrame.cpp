/*
 * Assembles the frame buffer window and carries commands between its controls and the host's
 * callbacks. startRender hands in a frame buffer and callbacks, which are held as plain pointers
 * until detach clears them, so handlers check them before use. renderEnded only updates the panels
 * and switches the buttons, and the picture stays available for viewing and copying. The selected
 * channel is -1 for beauty, -2 for alpha and the pass index from 0 up; the combo box lists these
 * as positions 0, 1 and 2 onwards.
 */
#include "vfb/VfbFrame.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "components/frameBuffer/FrameBuffer.h"
#include "base/Exception.h"
#include "vfb/CustomButton.h"
#include "vfb/DrawPane.h"
#include "vfb/VfbIcons.h"
#include "vfb/VfbPanels.h"

namespace Nuvela {

namespace {

wxString toWx(const String& s) { return wxString(s.toWide()); }

// Clamped to [0, 1], times 255, nearest integer (ties to even).
unsigned char toByte(float v) {
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<unsigned char>(_mm_cvtss_si32(_mm_set_ss(v * 255.0f)));
}

} // namespace

// Floating on the parent is only possible with one, so those styles are added just when a parent
// is given.
VfbFrame::VfbFrame(wxWindow* parent, const IWxVfb::EnviroConfig& config, ICore* core)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxCLIP_CHILDREN |
                  (parent ? wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT : 0)),
      config_(config), core_(core), iconTimer_(this, ID_ICON_TIMER) {
    SetDoubleBuffered(true);

    auto* toolbar = new wxBoxSizer(wxHORIZONTAL);
    struct ButtonSpec {
        int id;
        const char* label;
        VfbIcon icon;
    };
    // These buttons get no disabled picture, as only Stop and Render are switched off and on here.
    const ButtonSpec left[] = {{ID_SAVE, "Save", VfbIcon::SAVE},        {ID_TO_HOST, ">Max", VfbIcon::TO_HOST},
                               {ID_COPY, "Copy", VfbIcon::COPY},        {ID_REFRESH, "Refresh", VfbIcon::REFRESH},
                               {ID_ERASE, "Erase", VfbIcon::ERASE},     {ID_STATS, "Stats", VfbIcon::STATS}};
    for (const ButtonSpec& b : left) {
        auto* button = new CustomButton(this, config_, b.id, b.label, vfbButtonIcon(b.icon, false), wxImage());
        // At least 73 pixels, and wide enough for the icon and the whole label.
        button->SetMinSize(wxSize(std::max(73, button->GetBestSize().x), -1));
        toolbar->Add(button, 0, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 1);
        buttons_[b.id] = button;
    }
    combo_ = new wxComboBox(this, ID_CHANNEL, wxEmptyString, wxDefaultPosition, wxSize(200, -1), 0, nullptr,
                            wxCB_READONLY);
    toolbar->Add(combo_, 0, wxALL, 1);
    toolbar->AddStretchSpacer();
    const ButtonSpec right[] = {{ID_STOP, "Stop", VfbIcon::STOP}, {ID_RENDER, "Render", VfbIcon::RENDER}};
    for (const ButtonSpec& b : right) {
        auto* button = new CustomButton(this, config_, b.id, b.label, vfbButtonIcon(b.icon, false),
                                        vfbButtonIcon(b.icon, true));
        button->SetMinSize(wxSize(std::max(73, button->GetBestSize().x), -1));
        toolbar->Add(button, 0, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 1);
        buttons_[b.id] = button;
    }

    notebook_ = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxSize(200, 530), wxAUI_NB_TOP | wxBORDER_NONE);
    // The notebook takes ownership of the art object.
    notebook_->SetArtProvider(new MyNotebookStyle(config_));
    notebook_->GetAuiManager().GetArtProvider()->SetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE, 0);
    stats_ = new StatsWindow(notebook_, core_, rendering_);
    dr_ = new DrStats(notebook_, core_);
    notebook_->AddPage(stats_, "Stats", true);
    notebook_->AddPage(dr_, "DR", false);
    notebook_->Show();

    pane_ = new DrawPane(this);

    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(pane_, 1, wxEXPAND);
    content->Add(notebook_, 0, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(toolbar, 0, wxEXPAND);
    outer->Add(content, 1, wxEXPAND);
    SetSizerAndFit(outer);

    Bind(wxEVT_SIZE, &VfbFrame::onSize, this);
    Bind(wxEVT_BUTTON, &VfbFrame::onButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &VfbFrame::onClose, this);
    Bind(wxEVT_COMBOBOX, &VfbFrame::onCombo, this, ID_CHANNEL);
    Bind(wxEVT_TIMER, &VfbFrame::onIconTimer, this, ID_ICON_TIMER);
    // Wheel events that a child does not handle travel up to the frame, so the wheel zooms the
    // image from there as well.
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { pane_->onWheel(e); });
    Bind(wxEVT_MENU, &VfbFrame::onMenu, this);

    { wxIcon icon; icon.CopyFromBitmap(wxBitmap(vfbWindowIcon(0))); SetIcon(icon); }
    // Has to come after all controls are made, because it walks the existing children.
    applyTheme(this);
}

VfbFrame::~VfbFrame() { iconTimer_.Stop(); }

// Timers stop before the pointers are cleared, so no tick works on a frame buffer that the caller
// is about to release. Afterwards the buttons that need the host do nothing.
void VfbFrame::detach() {
    iconTimer_.Stop();
    if (pane_) pane_->closeProbe();
    if (stats_) stats_->timer().Stop();
    if (dr_) dr_->timer().Stop();
    frameBuffer_ = nullptr;
    callbacks_ = nullptr;
}

// Ids outside 0 to 11 answer null instead of reading past the table.
CustomButton* VfbFrame::button(int id) const { return id >= 0 && id < 12 ? buttons_[id] : nullptr; }

void VfbFrame::applyTheme(wxWindow* window) {
    // Key events are not passed from a child to its parent, so each window is bound to have the
    // shortcuts work wherever the focus is.
    window->Bind(wxEVT_KEY_UP, &VfbFrame::onKeyUp, this);
    window->SetBackgroundColour(vfbColour(config_.backgroundColour));
    window->SetForegroundColour(vfbColour(config_.textColour));
    for (wxWindow* child : window->GetChildren()) applyTheme(child);
}

void VfbFrame::setZoomTitle(int up, int down) { SetTitle(wxString::Format("Nuvela wx Frame Buffer (%d:%d)", up, down)); }

void VfbFrame::startRender(FrameBuffer* frameBuffer, Abstract::VfbCallbacks* callbacks, const wxSize& available) {
    Freeze();
    stats_->resetRateHistory();
    buttons_[ID_STOP]->setDisabled(false);
    buttons_[ID_RENDER]->setDisabled(true);
    frameBuffer_ = frameBuffer;
    callbacks_ = callbacks;
    // Buttons of actions the host does not offer are hidden (a stand-alone tool has no host).
    const struct {
        int id;
        Abstract::VfbCallbacks::HostAction action;
    } hostButtons[] = {{ID_SAVE, Abstract::VfbCallbacks::SAVE},
                       {ID_TO_HOST, Abstract::VfbCallbacks::COPY_TO_HOST},
                       {ID_RENDER, Abstract::VfbCallbacks::RENDER}};
    // Without callbacks all three buttons are hidden.
    for (const auto& b : hostButtons) buttons_[b.id]->Show(callbacks_ && callbacks_->offers(b.action));
    GetSizer()->Layout();
    combo_->Clear();
    combo_->Append("BEAUTY");
    combo_->Append("Alpha");
    const int passes = frameBuffer_ ? frameBuffer_->passCount() : 0;
    // Pass n is read from record n + 1.
    for (int n = 0; n < passes; ++n) combo_->Append(toWx(frameBuffer_->record(n + 1).name));
    // A selection beyond the new pass count moves to the last pass: pass 5 becomes 2 when there
    // are three passes. With no passes it becomes -1, beauty, while alpha at -2 is kept.
    channel_ = std::min(channel_, passes - 1);
    combo_->SetSelection(channel_ == -1 ? 0 : channel_ == -2 ? 1 : channel_ + 2);
    // The frame is resized only when the image size changed, so a size chosen by the user lasts
    // over further renders.
    if (pane_->fitZoom(available)) Fit();
    rendering_ = true;
    iconTimer_.Start(ICON_PERIOD_MS);
    Thaw();
}

void VfbFrame::renderEnded() {
    // The panels take their final values while rendering_ is still true. The icon timer is left
    // running, and onIconTimer ends it.
    dr_->update();
    stats_->update();
    rendering_ = false;
    buttons_[ID_STOP]->setDisabled(true);
    buttons_[ID_RENDER]->setDisabled(false);
}

void VfbFrame::selectChannel(int channel) {
    channel_ = channel;
    // Setting the selection from code sends no combo box event, so onCombo does not run and the
    // repaint is requested here.
    combo_->SetSelection(channel == -1 ? 0 : channel == -2 ? 1 : channel + 2);
    Refresh(true);
}

void VfbFrame::onIconTimer(wxTimerEvent&) {
    iconIndex_ = (iconIndex_ + 1) % VFB_WINDOW_ICON_COUNT;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(vfbWindowIcon(iconIndex_)));
    SetIcon(icon);
    // After the render the animation runs on to the last icon of its cycle, so it always stops on
    // the same picture.
    if (iconIndex_ == VFB_WINDOW_ICON_COUNT - 1 && !rendering_) iconTimer_.Stop();
}

void VfbFrame::onButton(wxCommandEvent& event) {
    switch (event.GetId()) {
    case ID_SAVE:
        if (callbacks_) callbacks_->save(channel_);
        break;
    case ID_TO_HOST:
        if (callbacks_) callbacks_->copyToHost(channel_);
        break;
    case ID_COPY: copyToClipboard(); break;
    case ID_REFRESH: Refresh(true); break;
    case ID_ERASE: erase(); break;
    case ID_STATS: toggleStats(); break;
    case ID_STOP:
        if (callbacks_) callbacks_->stop();
        break;
    case ID_RENDER:
        if (callbacks_) callbacks_->render();
        break;
    default: NUVELA_STOP("misc/vfb/VfbFrame", 254);
    }
}

void VfbFrame::erase() {
    wxMessageDialog ask(this, "Really clear the VFB?", "Confirmation",
                        wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION | wxSTAY_ON_TOP | wxCENTRE);
    // The buffer is checked after the dialog because the modal loop handles other events, and
    // detach may have cleared the pointer meanwhile.
    if (ask.ShowModal() != wxID_OK || !frameBuffer_) return;
    const Pixel size = frameBuffer_->getSize();
    const int region[4] = {0, 0, size.x, size.y};
    frameBuffer_->clearRegion(region, false);
    Refresh(true);
}

void VfbFrame::toggleStats() {
    // Measured before the panel is hidden, as the frame shrinks by this width.
    const int w = notebook_->GetSize().x;
    Freeze();
    wxSize size = GetSize();
    const bool hiding = notebook_->IsShown();
    if (hiding) {
        GetSizer()->Hide(notebook_, true);
        size.x -= w;
    } else {
        GetSizer()->Show(notebook_, true, true);
        // Back by what hiding took (less than the panel when the toolbar kept the width).
        size.x += statsShrink_;
    }
    // The smallest frame follows the visible controls.
    SetMinSize(wxDefaultSize);
    // The frame's sizer gives a client size, which is converted because the minimum applies to the
    // whole window with its borders and title.
    SetMinSize(ClientToWindowSize(GetSizer()->GetMinSize()));
    size.x = std::max(size.x, GetMinSize().x);
    // GetSize still gives the old width here. With a frame of 1000, a panel of 200 and a toolbar
    // needing 900, the frame goes to 900 and 100 is remembered; showing the panel again then
    // returns to 1000, not 1100.
    if (hiding) statsShrink_ = GetSize().x - size.x;
    SetSize(size);
    GetSizer()->Layout();
    Thaw();
}

void VfbFrame::copyToClipboard() {
    // The clipboard must be open before data is set, and another program may be holding it. Once
    // opened, it is closed at the end even if there was no image to copy.
    if (!wxTheClipboard->Open()) {
        wxMessageDialog warn(this, "Cannot copy to clipboard!\nReport this please.", "Nuvela warning",
                             wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
        warn.ShowModal();
        return;
    }
    if (frameBuffer_) {
        const Pixel size = frameBuffer_->getSize();
        if (size.x > 0 && size.y > 0) {
            wxImage image(size.x, size.y);
            std::vector<Rgb> row(static_cast<std::size_t>(size.x));
            unsigned char* data = image.GetData();
            for (int y = 0; y < size.y; ++y) {
                // wxImage stores the top row first, so row y comes from frame buffer row size.y -
                // 1 - y. No alpha is asked for.
                frameBuffer_->readPixels(Pixel(0, size.y - 1 - y), size.x, channel_, true, true, row.data(), nullptr);
                unsigned char* out = data + static_cast<std::size_t>(y) * size.x * 3;
                for (int x = 0; x < size.x; ++x) {
                    out[x * 3] = toByte(row[x].r);
                    out[x * 3 + 1] = toByte(row[x].g);
                    out[x * 3 + 2] = toByte(row[x].b);
                }
            }
            // Makes red and blue of the first pixel differ by one step when they are equal: 128
            // becomes 127, and 0 becomes 1 since it cannot go lower. Other pixels are left as they
            // are.
            if (data[0] == data[2]) data[0] = data[0] == 0 ? 1 : data[0] - 1;
            // The clipboard takes ownership of the data object, so it is not deleted here.
            wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
            // Keeps the image on the clipboard after the program ends.
            wxTheClipboard->Flush();
        }
    }
    wxTheClipboard->Close();
}

void VfbFrame::onKeyUp(wxKeyEvent& event) {
    if (event.GetKeyCode() == 'C' && event.ControlDown())
        copyToClipboard();
    else if (event.GetKeyCode() == WXK_ESCAPE && callbacks_)
        callbacks_->stop();
    // Passes the key on, so the control with the focus still handles it.
    event.Skip();
}

void VfbFrame::onClose(wxCloseEvent& event) {
    if (callbacks_) callbacks_->onClose();
    // The window is hidden, not destroyed: the event is not skipped, so the default handling that
    // would destroy the frame does not run, and the veto tells the sender that the window stays.
    Hide();
    if (event.CanVeto()) event.Veto();
}

void VfbFrame::onCombo(wxCommandEvent&) {
    const int k = combo_->GetSelection();
    // The reverse of the mapping in selectChannel: position 0 gives -1, 1 gives -2 and 4 gives
    // pass 2.
    const int channel = k == 0 ? -1 : k == 1 ? -2 : k - 2;
    if (channel == channel_) return;
    channel_ = channel;
    Refresh(true);
}

void VfbFrame::onMenu(wxCommandEvent& event) {
    if (callbacks_) callbacks_->onMenu(event.GetId(), event.IsChecked());
}

void VfbFrame::onSize(wxSizeEvent& event) {
    // Lets the frame's own handler lay out the controls. The full repaint is needed because the
    // centred image origin depends on the size.
    event.Skip();
    Refresh();
}

} // namespace Nuvela
