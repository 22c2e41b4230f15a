#pragma once
// What a host with a display shows to the person at the screen besides message boxes and file
// dialogs (those go through Nuvela::Win::HostUi): a choice from a list (the material/map
// browser), a colour chooser, and the window model's modal dialogs. A host program installs a
// windowed implementation when it has a display; without one each stays headless: queued
// answers first (tests), else cancelled, and the log says why.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MaxWin.h"

namespace host {

class HostDialogs {
public:
    virtual ~HostDialogs() = default;
    // Answers the index of the chosen entry, or -1 when cancelled.
    virtual int chooseFromList(const std::wstring& caption, const std::wstring& prompt,
                               const std::vector<std::wstring>& entries) = 0;
    // Answers false when cancelled; otherwise color holds the choice.
    virtual bool chooseColor(const std::wstring& caption, COLORREF& color) = 0;
    // Shows a running modal dialog of the window model to the user until ended() answers true
    // (its procedure called EndDialog) or the user closes it (Escape, the close box).
    virtual void presentModal(HWND dlg, const std::function<bool()>& ended) = 0;
    // Shows a window of the model on screen (not modal) until it is destroyed: its painted
    // pixels, its title and client size; the pointer's messages go to its procedure.
    virtual void presentWindow(HWND window) = 0;
};

// The installed implementation, null on a headless host.
HostDialogs* hostDialogs();
// Installs an implementation (null for none) and answers the previous one. The caller keeps
// ownership and keeps it alive until it is replaced.
HostDialogs* setHostDialogs(HostDialogs* dialogs);

// Shows the window on screen when a display exists (HostDialogs::presentWindow); else nothing.
void presentWindow(HWND window);

// The colour chooser's scripted answers: the next chooser takes the next queued answer (a
// colour, or nullopt for Cancel) before any window.
void queueColorChoice(std::optional<COLORREF> answer);
void clearColorChoices();

} // namespace host

// The host's colour chooser, owned by owner, titled title, starting at *color. Confirmed, *color
// holds the choice and the answer is TRUE; cancelled (or headless without a queued answer),
// *color is kept and the answer is FALSE.
BOOL HSVDlg_Do(HWND owner, COLORREF* color, const MCHAR* title);
