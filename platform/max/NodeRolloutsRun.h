#pragma once
// A node's rollouts for the command-line host: those of its object and of its modifiers (the
// command panel) and of its material (the material editor), in one column, shown in a window,
// or listed with scripted user actions; then OK (the scene written back) or Cancel.
#include <memory>
#include <string>
#include <vector>

#include "RenderSetupRun.h"

namespace host {

// The rollouts of the scene's environment map, as the material editor shows them, in the
// rollups while this lives (none without an environment map or one without rollouts); its map
// buttons open what their slots hold below, as a node's do. Its parameter blocks are kept in
// opened, for a Cancel to put them back.
class EnvironmentMapRollouts {
public:
    EnvironmentMapRollouts(RenderSetupRollups& rollups, ParamBlockSnapshot& opened);
    ~EnvironmentMapRollouts();
    EnvironmentMapRollouts(const EnvironmentMapRollouts&) = delete;
    EnvironmentMapRollouts& operator=(const EnvironmentMapRollouts&) = delete;

private:
    struct Shown;
    std::unique_ptr<Shown> shown_;
};

// Opens the rollouts of the node named node and lets the user act on them: in window when one
// is given, else headless with the actions applied in order and then OK (ok) or Cancel. The
// rollouts come in the order object, modifiers (top of the stack first), material; each
// is captioned as it shows itself, but a caption that two of them share is preceded by the
// class name of its owner, numbered from the second owner of a class on ("NuvelaCamMod: ...",
// "NuvelaCamMod 2: ..."). On OK the scene is written to sceneOut
// whole or not at all; on Cancel or a failure every parameter is put back as it was and
// nothing is written. report (when given) gets the rollouts as describeRollups lists them.
// Answers Ok when written, Cancel, or Failed with the reason (an unknown node, a node without
// anything to edit, an action on a rollout or control it lacks, a value out of range).
SetupChoice runNodeRollouts(const std::wstring& node, const std::vector<SetupAction>& actions, bool ok, const std::wstring& sceneOut,
                            std::wstring* report, std::wstring* why, const RenderSetupWindow& window = {});

} // namespace host
