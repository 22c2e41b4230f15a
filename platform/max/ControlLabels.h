#pragma once
// Captions a window shows beside the controls of a dialog template that have no text of their
// own (spinners, lists, swatches), registered with the template.
#include <string>
#include <utility>
#include <vector>

#include "MaxWin.h"

namespace host {

void registerControlLabels(HINSTANCE hInst, int dialogId, std::vector<std::pair<int, std::wstring>> labels);
// The caption of control id of a dialog made from a template; empty when none.
std::wstring controlLabel(HWND dialog, int id);

} // namespace host
