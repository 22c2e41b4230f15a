#pragma once
// Render Setup for the command-line host: opens the production renderer's parameter dialog on
// the renderer's tab, lets scripted user actions act on its rollouts, then OK or Cancel.
#include <functional>
#include <string>
#include <vector>

#include "Ref.h"

class IParamBlock2;
class Renderer;

namespace host {

class RenderSetupRollups;
class Window;

// How Render Setup closed.
enum class SetupChoice { Ok, Cancel, Failed };

// "ROLLOUT/CONTROL=VALUE": in the rollout with that caption, the control with that id gets
// the value as a user would give it: a check box or radio button 1 or 0, a list the text of an
// item, a spinner a number, an edit a text, a colour swatch R,G,B (each 0 to 1); a button is
// pressed (no value), as is a colour swatch (its colour chooser opens).
struct SetupAction {
    std::wstring rollout;
    int control = 0;
    std::wstring value;
    bool hasValue = false;
};
bool parseSetupAction(const std::wstring& text, SetupAction& action, std::wstring* why);
// The colour of a colour swatch's action ("R,G,B", each from 0 to 1); false with the reason
// when its value is not one.
bool swatchColorOf(const SetupAction& action, AColor& color, std::wstring* why);

// One text line per rollout (caption, open or closed) and per control (id, kind, text,
// enabled); what a user would see.
std::wstring describeRenderSetup(Renderer* renderer);
std::wstring describeRollups(const RenderSetupRollups& rollups);

// Why a spinner's action, or that of the edit field that shows a spinner's value, is refused:
// not a number (a whole number for an integer spinner) or outside the spinner's limits. Empty
// when the value is taken, or the action is not one of those controls' (applying it tells).
std::wstring spinnerValueProblem(const RenderSetupRollups& rollups, const SetupAction& action);

// Why a list's action is refused: the item it names, and the items the list has ("list 2502 has
// no item "VCM"; its items are "Progressive", "Bidir/VCM", "Bucket"").
std::wstring noSuchListItem(const Window* list, const SetupAction& action);

// Plays one action on the rollups as a user would; false with the reason, which names the
// dialog as shownBy ("Render Setup").
bool applySetupAction(RenderSetupRollups& rollups, const SetupAction& action, const std::wstring& shownBy, std::wstring* why);

// The parameter blocks of the objects given, as they were when kept; restore puts them back
// (a dialog's rollouts store their values as the user works, so Cancel needs them).
class ParamBlockSnapshot {
public:
    void keep(ReferenceMaker* owner);
    void restore();

private:
    struct Block {
        ReferenceMaker* owner;
        int ref;
        IParamBlock2* copy;
    };
    ReferenceHolder hold_;
    std::vector<Block> blocks_;
};

// Writes the scene to sceneOut whole or not at all (a temporary file beside it, then renamed
// over it); false with the reason. A sceneOut that the scene was read from and that another
// program changed since is left as it is (sceneFileUnchanged).
bool saveSceneReplacing(const std::wstring& sceneOut, std::wstring* why);

// Shows the rollups to a user and answers how the window closed (Failed with the reason).
using RenderSetupWindow = std::function<SetupChoice(RenderSetupRollups& rollups, std::wstring* why)>;

// Shows Render Setup for renderer: in window when one is given, else headless with the actions
// applied in order and then OK (ok) or Cancel. On OK the scene is written to sceneOut whole or
// not at all (temporary file, then rename). Answers Ok when written, Cancel, or Failed with the
// reason; nothing is written but on Ok.
SetupChoice runRenderSetup(Renderer* renderer, const std::vector<SetupAction>& actions, bool ok, const std::wstring& sceneOut,
                           std::wstring* report, std::wstring* why, const RenderSetupWindow& window = {});

} // namespace host
