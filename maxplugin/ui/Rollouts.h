#pragma once
// The renderer's rollouts, their factories and the rollout manager.
#include <memory>

#include "ui/AbstractTab.h"
#include "ui/RolloutLayouts.h"

namespace Nuvela {

class NuvelaRendParamDlg;

namespace Abstract {
class TabManager {
public:
    virtual ~TabManager() = default;
    virtual void refresh(int code) = 0;
};
} // namespace Abstract

enum RefreshCode {
    PRIMARY_GI_CHANGED = 12,
    SECONDARY_GI_CHANGED = 23,
    ENGINE_CHANGED = 34,
    CAMERA_CHANGED = 54,
    MAIN_CHANGED = 78,
    VFB_CHANGED = 89,
    EXPOSURE_CHANGED = 91,
};

// A rollout whose controls come from its table: bound settings are shown and committed by the
// framework; subclasses add their own controls' behaviour.
class TableTab : public Abstract::Tab {
public:
    TableTab(MaxSettings& settings, NuvelaRendParamDlg* dialog, int key, const String& caption = String());
    void init() override;
    void onCommand(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void commitControls() override;
    const RolloutLayout& layout() const { return layout_; }
    MapButton* mapButton(int controlId) const;

protected:
    void refresh(int code);
    HWND control(int id) const { return GetDlgItem(window, id); }
    void enableControl(int id, bool enabled) { EnableWindow(control(id), enabled); }
    int settingInt(int id) const;
    bool settingBool(int id) const;

    NuvelaRendParamDlg* dialog;
    const RolloutLayout& layout_;
    std::map<int, std::unique_ptr<MapButton>> mapButtons_; // by control id
    std::map<int, bool> swatchBound_;
};

int giRolloutKey(int solver);
int engineRolloutKey(int renderer);
int samplingRolloutKey(int renderer);
std::unique_ptr<Abstract::Tab> createRollout(int key, MaxSettings& settings, NuvelaRendParamDlg* dialog, bool primary = true);

// The rollout manager: which rollouts the dialog shows, kept in step with the engine and GI
// solver settings through the refresh codes.
class DebugTabManager : public Abstract::TabManager {
public:
    DebugTabManager(NuvelaRendParamDlg& dialog, bool hideDevelopment, bool interactive);
    void refresh(int code) override;
    int primaryGiKey = -1, secondaryGiKey = -1, engineKey = -1, samplingKey = -1;
    const bool hideDevelopment;

private:
    void rebuildGiRollouts();
    void updateEnabled(int key);
    NuvelaRendParamDlg& dialog_;
};

// The shutter speed tooltip: the blur duration in frames and degrees at fps.
std::wstring shutterTooltip(float fps, float shutterSpeed);

// The release lists of the main rollout hold fewer items than a development build's.
void setDevelopmentLists(bool all);

} // namespace Nuvela
