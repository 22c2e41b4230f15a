#pragma once
// Modal dialogs over the window model. A modal dialog runs until its procedure calls
// EndDialog. Nobody sits at a headless host's screen, so what the user does while a dialog is
// open comes from scripts: each modal dialog takes the next queued script and runs it on the
// open dialog. A dialog still open after its script (or without one) is cancelled as with
// Escape: it gets the IDCANCEL command, and answers IDCANCEL if it still does not end. A host
// with a display (HostDialogs.h) shows a dialog that has no script to the user instead.
#include <functional>

#include "MaxWin.h"

// Ends the modal dialog with a result; FALSE when dlg is not a running modal dialog.
BOOL EndDialog(HWND dlg, INT_PTR result);

namespace host {

using ModalScript = std::function<void(HWND dlg)>;
void queueModalScript(ModalScript script);
void clearModalScripts();

// Creates the dialog (WM_INITDIALOG), lets the user act on it, destroys it and answers the
// result given to EndDialog.
INT_PTR runModalDialog(HINSTANCE hInst, int dialogId, HWND parent, MessageHandler handler, LPARAM initParam);

} // namespace host
