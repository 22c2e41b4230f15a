/*
 * Keeps the set of rollouts shown in the host's dialog in step with the settings. A rebuild
 * removes the rollouts one by one, then reads the mode settings and creates a new manager for
 * them; addRollout takes ownership of a tab and registers its page. The open flags outlive the
 * dialog: removeRollout records them and addRollout reads them back, so a rebuilt rollout returns
 * open or closed as it was.
 */
#include "ui/NuvelaRendParamDlg.h"

#include <array>

#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "core/MaxEnvironment.h"
#include "maxApi/NuvelaMax.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"
#include "ui/RolloutServices.h"

namespace Nuvela {

namespace {

std::array<bool, RolloutKey::COUNT>& openFlags() {
    static std::array<bool, RolloutKey::COUNT> flags = [] {
        std::array<bool, RolloutKey::COUNT> f {};
        f[RolloutKey::MAIN] = f[RolloutKey::POSTPROCESS] = f[RolloutKey::DEVEL] = f[RolloutKey::INTERACTIVE] = true;
        return f;
    }();
    return flags;
}

} // namespace

bool NuvelaRendParamDlg::isOpen(int key) {
    // The range test comes first, so a key such as -1 answers false without indexing the array.
    return key >= 0 && key < RolloutKey::COUNT && openFlags()[static_cast<size_t>(key)];
}

void NuvelaRendParamDlg::resetOpenFlags() {
    auto& f = openFlags();
    f.fill(false);
    // The same four keys as in the initializer of openFlags; a change to the defaults has to be
    // made in both places.
    f[RolloutKey::MAIN] = f[RolloutKey::POSTPROCESS] = f[RolloutKey::DEVEL] = f[RolloutKey::INTERACTIVE] = true;
}

NuvelaRendParamDlg::NuvelaRendParamDlg(IRendParams* ir, int prog, MaxSettings& settings, NuvelaMax* renderer)
    : ir_(ir), settings_(settings), renderer_(renderer) {
    openFlags();
    if (prog != 1) {
        rebuildRollouts(false);
    }
    if (renderer_) {
        renderer_->currentParamDialog = this;
    }
}

NuvelaRendParamDlg::~NuvelaRendParamDlg() {
    while (!shown_.empty()) {
        removeRollout(shown_.begin()->first, true);
    }
    manager_.reset();
    // Another dialog may have registered itself since, and its pointer must stay.
    if (renderer_ && renderer_->currentParamDialog == this) {
        renderer_->currentParamDialog = nullptr;
    }
}

void NuvelaRendParamDlg::acceptParams() {
    if (renderer_ && renderer_->suspendDialogAccept) {
        return;
    }
    for (auto& [key, tab] : shown_) {
        tab->commitAll();
    }
}

Abstract::Tab* NuvelaRendParamDlg::rollout(int key) const {
    auto it = shown_.find(key);
    return it == shown_.end() ? nullptr : it->second.get();
}

void NuvelaRendParamDlg::addRollout(std::unique_ptr<Abstract::Tab> tab, int category) {
    Abstract::Tab* t = tab.get();
    const int key = t->key;
    t->listErrors = &listErrors_;
    const std::wstring title = t->title.toWide();
    shown_[key] = std::move(tab);
    PluginState* state = pluginState();
    const HINSTANCE module = state ? state->moduleHandle : nullptr;
    ir_->AddTabRollupPage(Class_ID(ROLLOUT_PAGE_ID, static_cast<ULONG>(key)), module, t->dialogId, &Abstract::Tab::dialogProc,
                          title.c_str(), reinterpret_cast<LPARAM>(t), isOpen(key) ? 0 : APPENDROLL_CLOSED_PAGE, category);
}

void NuvelaRendParamDlg::removeRollout(int key, bool commit) {
    auto it = shown_.find(key);
    if (it == shown_.end()) {
        return;
    }
    Abstract::Tab* t = it->second.get();
    for (int i = 0; i < ir_->GetNumPanels(); ++i) {
        if (ir_->GetPanelDlg(i) == t->window) {
            openFlags()[static_cast<size_t>(key)] = ir_->IsPanelOpen(i) != FALSE;
            break;
        }
    }
    if (commit) {
        // The controls are read here, so this has to precede the deletion of the page. The tab is
        // erased last because the page was given a pointer to it.
        t->commitAll();
    }
    ir_->DeleteTabRollupPage(Class_ID(ROLLOUT_PAGE_ID, static_cast<ULONG>(key)), t->window);
    shown_.erase(key);
}

void NuvelaRendParamDlg::rebuildRollouts(bool commit) {
    while (!shown_.empty()) {
        removeRollout(shown_.begin()->first, commit);
    }
    manager_.reset();
    const bool interactive = settings_.get(PluginSettingId::IS_INTERACTIVE).getBool();
    const int mode = settings_.get(PluginSettingId::UI_MODE).getInt();
    if (mode < 0 || mode > 2) {
        throw makeStopException("settings\\NuvelaRendParamDlg", 53);
    }
    // Mode 0 passes false, modes 1 and 2 pass true. manager() still answers null while this
    // constructor runs, since the pointer is assigned only afterwards.
    manager_ = std::make_unique<DebugTabManager>(*this, mode != 0, interactive);
}

} // namespace Nuvela
