#pragma once
// Dialog templates of automatic rollouts, made from the controls their parameters name.
#include <map>
#include <vector>

#include "MaxWin.h"
#include "ParamBlock2.h"

namespace Nuvela {

// Registers one template per rollout of the block: each parameter's controls (spinners with
// their edit boxes, swatches, check boxes, radio buttons, combo boxes) plus the extra controls
// listed for that rollout. An extra control with the id and kind of a parameter's control gives
// that control its caption instead of adding one.
// A rollout's own text (a label, a group's title): a static control without an id.
inline host::ControlTemplate rolloutLabel(const wchar_t* text) { return {-1, host::ControlKind::Static, text}; }
// The caption of a parameter's check box or radio button.
inline host::ControlTemplate checkBoxCaption(int id, const wchar_t* text) { return {id, host::ControlKind::CheckBox, text}; }
inline host::ControlTemplate radioCaption(int id, const wchar_t* text) { return {id, host::ControlKind::RadioButton, text}; }

void registerRolloutTemplates(HINSTANCE module, const ParamBlockDesc2& pbd,
                              const std::map<MapID, std::vector<host::ControlTemplate>>& extra);

} // namespace Nuvela
