#pragma once
// The standard messages of the window model's built-in controls: texts and check marks, the
// lines of drop-down lists and list boxes, and a list box's selected lines.
#include "MaxWin.h"

namespace host {

// Handles msg when the control h takes it (result: its answer); false for other messages.
bool controlMessage(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT& result);

} // namespace host
