#include "NodeRolloutsRun.h"

#include <algorithm>
#include <map>

#include "CustomControls.h"
#include "INode.h"
#include "Modifier.h"
#include "Mtl.h"
#include "ParamMap2.h"
#include "RendParams.h"
#include "SelectByName.h"

namespace host {
namespace {

std::wstring classNameOf(Animatable* a) {
    MSTR name;
    a->GetClassName(name);
    return name;
}

// The rollouts of one node, open while this lives: the object's and the modifiers' in the
// command panel, the material's in the material editor, each a page of the rollups.
class NodeRollouts {
public:
    NodeRollouts(INode* node, RenderSetupRollups& rollups, ParamBlockSnapshot& opened) : rollups_(rollups) {
        Object* object = node->GetObjectRef();
        std::vector<Animatable*> stack;
        if (auto* derived = dynamic_cast<IDerivedObject*>(object)) {
            object = derived->GetObjRef();
            for (int i = 0; i < derived->NumModifiers(); ++i) {
                if (Modifier* m = derived->GetModifier(i)) stack.push_back(m);
            }
        }
        if (object) stack.insert(stack.begin(), object);
        for (Animatable* a : stack) {
            opened.keep(dynamic_cast<ReferenceMaker*>(a));
            const std::vector<IParamMap2*> before = openParamMaps();
            a->BeginEditParams(nullptr, 0, nullptr);
            panel_.push_back(a);
            collect(a, before);
        }
        if (Mtl* mtl = node->GetMtl()) {
            opened.keep(mtl);
            const std::vector<IParamMap2*> before = openParamMaps();
            mtlDialog_ = mtl->CreateParamDlg(materialEditor(), nullptr);
            collect(mtl, before);
        }
        // A caption that two rollouts share is told apart by the owner's class, and by the
        // owner's number among those of its class from the second on ("NuvelaCamMod 2").
        std::map<std::wstring, int> uses, ofClass;
        std::map<Animatable*, std::wstring> owners;
        for (const Shown& s : shown_) {
            ++uses[s.map->title()];
            if (owners.count(s.owner)) continue;
            const std::wstring name = classNameOf(s.owner);
            const int k = ++ofClass[name];
            owners[s.owner] = k > 1 ? name + L" " + std::to_wstring(k) : name;
        }
        for (const Shown& s : shown_) {
            const std::wstring& caption = s.map->title();
            const std::wstring title = uses[caption] > 1 ? owners[s.owner] + L": " + caption : caption;
            rollups_.addDialogPage(s.owner->ClassID(), s.map->GetHWnd(), title, 0, s.map->open());
        }
    }
    ~NodeRollouts() {
        for (const Shown& s : shown_) rollups_.removeDialogPage(s.map->GetHWnd());
        if (mtlDialog_) mtlDialog_->DeleteThis();
        for (auto a = panel_.rbegin(); a != panel_.rend(); ++a) (*a)->EndEditParams(nullptr, 0, nullptr);
    }
    NodeRollouts(const NodeRollouts&) = delete;
    NodeRollouts& operator=(const NodeRollouts&) = delete;

private:
    struct Shown {
        Animatable* owner;
        IParamMap2* map;
    };
    // The maps that opened since before, in the order they opened.
    void collect(Animatable* owner, const std::vector<IParamMap2*>& before) {
        for (IParamMap2* m : openParamMaps()) {
            if (std::find(before.begin(), before.end(), m) == before.end() && m->GetHWnd()) shown_.push_back({owner, m});
        }
    }

    RenderSetupRollups& rollups_;
    std::vector<Animatable*> panel_;
    ParamDlg* mtlDialog_ = nullptr;
    std::vector<Shown> shown_;
};

// Why the node shows no rollout.
std::wstring nothingToEdit(INode* node, const std::wstring& shownBy) {
    Object* object = node->GetObjectRef();
    if (auto* derived = dynamic_cast<IDerivedObject*>(object)) object = derived->GetObjRef();
    if (!object && !node->GetMtl()) return shownBy + L" has no object and no material to edit";
    const std::wstring what = object ? L"its object (" + classNameOf(object) + L") has no rollouts" : L"it has no object";
    const std::wstring mtl = node->GetMtl() ? L"its material (" + classNameOf(node->GetMtl()) + L") has no rollouts" : L"it has no material";
    return shownBy + L" has nothing to edit: " + what + L", " + mtl;
}

} // namespace

SetupChoice runNodeRollouts(const std::wstring& name, const std::vector<SetupAction>& actions, bool ok, const std::wstring& sceneOut,
                            std::wstring* report, std::wstring* why, const RenderSetupWindow& window) {
    INode* node = findNodeByName(name);
    if (!node) {
        *why = L"no node named \"" + name + L"\" in the scene";
        return SetupChoice::Failed;
    }
    // The reasons follow the node's name.
    const std::wstring shownBy = L"the node";
    ParamBlockSnapshot opened;
    SetupChoice choice = ok ? SetupChoice::Ok : SetupChoice::Cancel;
    {
        RenderSetupRollups rollups;
        NodeRollouts shown(node, rollups, opened);
        if (rollups.pages().empty()) {
            *why = nothingToEdit(node, shownBy);
            return SetupChoice::Failed;
        }
        // Headless each action is played in turn; in the window it is checked against the
        // limits of the rollouts as they open, and played there.
        for (const SetupAction& a : actions) {
            std::wstring problem = spinnerValueProblem(rollups, a);
            const bool played = problem.empty() && (window || applySetupAction(rollups, a, shownBy, &problem));
            if (!played) {
                *why = problem;
                choice = SetupChoice::Failed;
                break;
            }
        }
        if (window && choice != SetupChoice::Failed) choice = window(rollups, why);
        if (report) *report = describeRollups(rollups);
    }
    if (choice != SetupChoice::Ok) {
        opened.restore();
        return choice;
    }
    return saveSceneReplacing(sceneOut, why) ? SetupChoice::Ok : SetupChoice::Failed;
}

} // namespace host
