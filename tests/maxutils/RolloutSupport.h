#pragma once
// The rollouts of a new object of a utility plug-in class, opened as the host opens them: a
// material's or map's in the material editor, a shadow's in the light's panel, the others'
// through the class's BeginEditParams. Closed again with the object.
#include <vector>

#include "MaxHost.h"
#include "ParamMap2.h"
#include "PluginTemplate.h"

namespace utilstest {

class OpenRollouts {
public:
    explicit OpenRollouts(Nuvela::ClassDescCommon& cd) : cd_(cd) {
        made_ = host::create<ReferenceTarget>(cd.SuperClassID(), cd.ClassID());
        if (!made_) return;
        if (auto* object = dynamic_cast<MtlBase*>(made_)) {
            editor_ = dynamic_cast<IAutoMParamDlg*>(object->CreateParamDlg(host::materialEditor(), nullptr));
            for (int i = 0; editor_ && i < editor_->NumMaps(); ++i)
                if (HWND w = editor_->GetMap(i)->GetHWnd()) rollouts.push_back(w);
        } else if (auto* shadow = dynamic_cast<ShadowType*>(made_)) {
            shadowDlg_ = shadow->CreateShadowParamDlg(GetCOREInterface());
            for (const auto& child : host::commandPanel()->children) rollouts.push_back(child.get());
        } else {
            cd.BeginEditParams(nullptr, made_, 0, nullptr);
            began_ = true;
            ParamBlockDesc2* pbd = cd.GetParamBlockDescByID(0);
            for (const auto& r : pbd ? pbd->rollouts : std::vector<ParamBlockDesc2::Rollout>{})
                if (IParamMap2* map = cd.GetParamMap(pbd, r.map_id); map && map->GetHWnd()) rollouts.push_back(map->GetHWnd());
        }
    }
    ~OpenRollouts() {
        if (editor_) editor_->DeleteThis();
        if (shadowDlg_) shadowDlg_->DeleteThis();
        if (began_) cd_.EndEditParams(nullptr, made_, 0, nullptr);
        if (made_) made_->DeleteThis();
    }
    OpenRollouts(const OpenRollouts&) = delete;
    OpenRollouts& operator=(const OpenRollouts&) = delete;

    ReferenceTarget* object() const { return made_; }
    // The rollout made from a dialog template; null when none is open.
    HWND rollout(int dialog) const {
        for (HWND w : rollouts)
            if (w->dialogId == dialog) return w;
        return nullptr;
    }

    std::vector<HWND> rollouts;

private:
    Nuvela::ClassDescCommon& cd_;
    ReferenceTarget* made_ = nullptr;
    IAutoMParamDlg* editor_ = nullptr;
    ShadowParamDlg* shadowDlg_ = nullptr;
    bool began_ = false;
};

} // namespace utilstest
