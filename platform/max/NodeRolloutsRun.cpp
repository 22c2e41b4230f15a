#include "NodeRolloutsRun.h"

#include <algorithm>
#include <map>

#include "CustomControls.h"
#include "GraphicsWindow.h"
#include "INode.h"
#include "Interface.h"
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
// command panel, the material's in the material editor, each a page of the rollups. A map
// button pressed in the material editor opens the rollouts of the map (or material) its slot
// holds below the others, as the editor goes to it; for an empty slot the browser chooses one.
class NodeRollouts {
public:
    // The rollouts of a map or material alone, as the material editor shows them (the scene's
    // environment map).
    NodeRollouts(MtlBase* edited, RenderSetupRollups& rollups, ParamBlockSnapshot& opened, int category)
        : rollups_(rollups), opened_(opened), category_(category) {
        if (edited) openInEditor(edited);
        addPages(0);
        answerEditorButtons();
    }
    NodeRollouts(INode* node, RenderSetupRollups& rollups, ParamBlockSnapshot& opened) : rollups_(rollups), opened_(opened) {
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
        if (Mtl* mtl = node->GetMtl()) openInEditor(mtl);
        addPages(0);
        answerEditorButtons();
    }
    ~NodeRollouts() {
        if (IsWindow(editor_)) editor_->handler = editorHandler_;
        for (const Shown& s : shown_) rollups_.removeDialogPage(s.map->GetHWnd());
        for (auto d = editorDialogs_.rbegin(); d != editorDialogs_.rend(); ++d) (*d)->DeleteThis();
        for (auto a = panel_.rbegin(); a != panel_.rend(); ++a) (*a)->EndEditParams(nullptr, 0, nullptr);
    }
    NodeRollouts(const NodeRollouts&) = delete;
    NodeRollouts& operator=(const NodeRollouts&) = delete;

private:
    struct Shown {
        Animatable* owner;
        IParamMap2* map;
    };
    // The editor answers its map buttons while the rollouts are open.
    void answerEditorButtons() {
        editor_ = materialEditor();
        editorHandler_ = editor_->handler;
        editor_->handler = [this](HWND, UINT msg, WPARAM w, LPARAM l) -> INT_PTR {
            if (msg == MEDIT_TEXMAP_BUTTON_MSG || msg == MEDIT_SUBMTL_BUTTON_MSG) slotButton(msg == MEDIT_TEXMAP_BUTTON_MSG, w, l);
            return 0;
        };
    }
    // The maps that opened since before, in the order they opened.
    void collect(Animatable* owner, const std::vector<IParamMap2*>& before) {
        for (IParamMap2* m : openParamMaps()) {
            if (std::find(before.begin(), before.end(), m) == before.end() && m->GetHWnd()) shown_.push_back({owner, m});
        }
    }
    // A material or map in the material editor; false when it shows no rollout. One without
    // rollouts of its own (a blend, a multi-material, a map of the host) has nothing to press
    // for what it holds: its sub-materials and maps open in its place, each once.
    bool openInEditor(MtlBase* m) {
        opened_.keep(m);
        const std::vector<IParamMap2*> before = openParamMaps();
        const size_t had = shown_.size();
        if (ParamDlg* dlg = m->CreateParamDlg(materialEditor(), nullptr)) editorDialogs_.push_back(dlg);
        inEditor_.push_back(m);
        collect(m, before);
        if (shown_.size() > had) return true;
        auto* mtl = dynamic_cast<Mtl*>(m);
        for (int i = 0; mtl && i < mtl->NumSubMtls(); ++i) openHeld(mtl->GetSubMtl(i));
        for (int i = 0; i < m->NumSubTexmaps(); ++i) openHeld(m->GetSubTexmap(i));
        return shown_.size() > had;
    }
    void openHeld(MtlBase* held) {
        if (held && std::find(inEditor_.begin(), inEditor_.end(), held) == inEditor_.end()) openInEditor(held);
    }
    // Pages for the rollouts shown from first on. A caption that two rollouts share is told
    // apart by the owner's class, and by the owner's number among those of its class from the
    // second on ("NuvelaCamMod 2").
    void addPages(size_t first) {
        std::map<std::wstring, int> uses, ofClass;
        std::map<Animatable*, std::wstring> owners;
        for (const Shown& s : shown_) {
            ++uses[s.map->title()];
            if (owners.count(s.owner)) continue;
            const std::wstring name = classNameOf(s.owner);
            const int k = ++ofClass[name];
            owners[s.owner] = k > 1 ? name + L" " + std::to_wstring(k) : name;
        }
        for (size_t i = first; i < shown_.size(); ++i) {
            const Shown& s = shown_[i];
            const std::wstring& caption = s.map->title();
            // The pages shown already keep their captions.
            const bool taken = first > 0 && rollups_.page(caption) != nullptr;
            const std::wstring title = uses[caption] > 1 && (first == 0 || taken) ? owners[s.owner] + L": " + caption : caption;
            rollups_.addDialogPage(s.owner->ClassID(), s.map->GetHWnd(), title, category_, s.map->open());
        }
    }
    // A map button of owner's slot was pressed (texmap or sub-material).
    void slotButton(bool texmap, WPARAM slot, LPARAM from) {
        // Only an owner whose rollouts are shown, named by the pointer it posted.
        MtlBase* owner = nullptr;
        for (MtlBase* m : inEditor_) {
            if (reinterpret_cast<LPARAM>(m) == from || reinterpret_cast<LPARAM>(dynamic_cast<void*>(m)) == from) owner = m;
        }
        if (!owner) return;
        const int i = static_cast<int>(slot);
        auto* mtl = dynamic_cast<Mtl*>(owner);
        const int count = texmap ? owner->NumSubTexmaps() : mtl ? mtl->NumSubMtls() : 0;
        if (i < 0 || i >= count) return;
        MtlBase* held = texmap ? static_cast<MtlBase*>(owner->GetSubTexmap(i)) : mtl->GetSubMtl(i);
        const std::wstring slotName = texmap ? owner->GetSubTexmapSlotName(i) : mtl->GetSubMtlSlotName(i);
        if (!held) {
            // An empty slot: the browser offers what it can hold (without a display it is
            // cancelled and says so); the choice goes into the slot and opens.
            BOOL fresh = FALSE, cancel = FALSE;
            MtlBase* choice = DoMaterialBrowseDlg(materialEditor(), texmap ? 14 : 13, fresh, cancel);
            if (cancel || !choice) return;
            if (texmap) {
                auto* map = dynamic_cast<Texmap*>(choice);
                if (!map) return;
                map->InitSlotType(MAPSLOT_TEXTURE);
                owner->SetSubTexmap(i, map);
                held = owner->GetSubTexmap(i);
            } else {
                auto* sub = dynamic_cast<Mtl*>(choice);
                if (!sub) return;
                mtl->SetSubMtl(i, sub);
                held = mtl->GetSubMtl(i);
            }
            if (held != choice) {
                rollups_.refuse(L"the slot \"" + slotName + L"\" of " + classNameOf(owner) + L" does not take " + classNameOf(choice));
                return;
            }
        }
        // Open already: its rollouts are in the column.
        if (std::find(inEditor_.begin(), inEditor_.end(), held) != inEditor_.end()) return;
        const size_t first = shown_.size();
        if (!openInEditor(held)) {
            rollups_.refuse(L"the " + std::wstring(texmap ? L"map" : L"material") + L" in the slot \"" + slotName + L"\" of " +
                            classNameOf(owner) + L" (" + classNameOf(held) + L") has no rollouts");
            return;
        }
        addPages(first);
    }

    RenderSetupRollups& rollups_;
    ParamBlockSnapshot& opened_;
    std::vector<Animatable*> panel_;
    std::vector<ParamDlg*> editorDialogs_;
    std::vector<MtlBase*> inEditor_;
    std::vector<Shown> shown_;
    HWND editor_ = nullptr;
    MessageHandler editorHandler_;
    // Where the pages go among the rollups' others.
    int category_ = 0;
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

struct EnvironmentMapRollouts::Shown {
    // Below Render Setup's rollouts and its render elements'.
    static constexpr int CATEGORY = 2000000;
    Shown(MtlBase* map, RenderSetupRollups& rollups, ParamBlockSnapshot& opened) : rollouts(map, rollups, opened, CATEGORY) {}
    NodeRollouts rollouts;
};

EnvironmentMapRollouts::EnvironmentMapRollouts(RenderSetupRollups& rollups, ParamBlockSnapshot& opened) {
    if (Texmap* map = GetCOREInterface()->GetEnvironmentMap()) shown_ = std::make_unique<Shown>(map, rollups, opened);
}

EnvironmentMapRollouts::~EnvironmentMapRollouts() = default;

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
        // The node's views redraw whenever the host idles, before the rollouts repaint: what
        // its object shows once drawn (a light's IES file state) reaches them.
        host::Viewport view;
        rollups.setIdle([node, &view] {
            view.recorder().clear();
            const TimeValue t = GetCOREInterface()->GetTime();
            if (Object* object = node->IsHidden() ? nullptr : node->EvalWorldState(t).obj) object->Display(t, node, &view, 0);
        });
        // In the window each action is checked against the rollouts as they are when it plays
        // (a map's opened by an earlier action).
        rollups.setActionCheck([](const RenderSetupRollups& r, const std::wstring& rollout, int control, const std::wstring& value, bool hasValue) {
            SetupAction a;
            a.rollout = rollout;
            a.control = control;
            a.value = value;
            a.hasValue = hasValue;
            return spinnerValueProblem(r, a);
        });
        NodeRollouts shown(node, rollups, opened);
        if (rollups.pages().empty()) {
            *why = nothingToEdit(node, shownBy);
            return SetupChoice::Failed;
        }
        // The rollouts show: their first paints are delivered.
        rollups.settle();
        // Headless each action is played in turn; in the window it is checked against the
        // limits of the rollouts as they open, and played there.
        for (const SetupAction& a : actions) {
            std::wstring problem = spinnerValueProblem(rollups, a);
            bool played = problem.empty() && (window || applySetupAction(rollups, a, shownBy, &problem));
            if (played && !window) {
                rollups.settle();
                problem = rollups.takeRefusal();
                played = problem.empty();
            }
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
