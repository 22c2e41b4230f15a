#pragma once
// The renderer's parameter dialog in Render Setup: builds the rollouts through the rollout
// manager, remembers which were open, and commits them when the host accepts.
#include <map>
#include <memory>

#include "Render.h"
#include "RendParams.h"
#include "ui/Rollouts.h"

namespace Nuvela {

class NuvelaMax;

inline constexpr ULONG ROLLOUT_PAGE_ID = 0x609abcf;

class NuvelaRendParamDlg : public RendParamDlg {
public:
    // prog 1: the dialog of a running render, without rollouts.
    NuvelaRendParamDlg(IRendParams* ir, int prog, MaxSettings& settings, NuvelaMax* renderer);
    ~NuvelaRendParamDlg() override;
    NuvelaRendParamDlg(const NuvelaRendParamDlg&) = delete;
    NuvelaRendParamDlg& operator=(const NuvelaRendParamDlg&) = delete;

    void AcceptParams() override { acceptParams(); }
    void RejectParams() override { rebuildRollouts(false); }
    void DeleteThis() override { delete this; }

    void acceptParams();
    void addRollout(std::unique_ptr<Abstract::Tab> tab, int category);
    void removeRollout(int key, bool commit);
    void rebuildRollouts(bool commit);

    Abstract::Tab* rollout(int key) const;
    const std::map<int, std::unique_ptr<Abstract::Tab>>& rollouts() const { return shown_; }
    DebugTabManager* manager() const { return manager_.get(); }
    MaxSettings& settings() const { return settings_; }
    NuvelaMax* renderer() const { return renderer_; }
    IRendParams* rendParams() const { return ir_; }
    // The renderer is going away before the dialog.
    void detachRenderer() { renderer_ = nullptr; }

    // Open flags of the rollout keys, shared by the process.
    static bool isOpen(int key);
    static void resetOpenFlags();

private:
    IRendParams* ir_;
    MaxSettings& settings_;
    NuvelaMax* renderer_;
    std::unique_ptr<DebugTabManager> manager_;
    // Before the rollouts, whose lists refer to it.
    Abstract::Tab::ListErrors listErrors_;
    std::map<int, std::unique_ptr<Abstract::Tab>> shown_;
};

} // namespace Nuvela
